#include "client/ffi_fault.hpp"

#include <cstdio>
#include <cstdlib>

namespace morvane_sdk_ffi::client {

void engine_fault(std::string_view function, std::string_view what) noexcept {
  std::fprintf(stderr, "[morvane] engine fault in %.*s: %.*s\n", static_cast<int>(function.size()), function.data(),
               static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace morvane_sdk_ffi::client
