#include "oauth/store_key.hpp"

#include <cstdio>
#include <cstdlib>

#include <openssl/rand.h>

namespace morvane_sdk_ffi::oauth {

StoreKey generate_store_key() {
  StoreKey key{};
  // A weak key would silently weaken every store, so a broken random source
  // is an engine fault rather than a fallback.
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    std::fputs("[morvane] engine fault in generate_store_key: no random source\n", stderr);
    std::abort();
  }
  return key;
}

}  // namespace morvane_sdk_ffi::oauth
