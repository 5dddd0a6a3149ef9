#pragma once

// The body of ffi_vec. Include it only after the from_ffi overloads it is
// instantiated for: name lookup inside the template sees the declarations
// that precede it.

#include "app/ffi_vec.hpp"

namespace morvane {

template <class Twin, class Ffi>
std::vector<Twin> ffi_vec(const std::vector<Ffi>& records) {
  std::vector<Twin> out;
  out.reserve(records.size());
  for (const auto& record : records) out.push_back(from_ffi(record));
  return out;
}

}  // namespace morvane
