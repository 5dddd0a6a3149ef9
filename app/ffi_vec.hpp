#pragma once

#include <vector>

namespace morvane {

// Converts a whole engine vector into application twins with from_ffi, in
// order. Instantiated beside each record's converters (ffi_vec_impl.hpp), so
// callers link against the instances listed with the twins.
template <class Twin, class Ffi>
std::vector<Twin> ffi_vec(const std::vector<Ffi>& records);

}  // namespace morvane
