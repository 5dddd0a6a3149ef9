#pragma once

#include <optional>
#include <string>

namespace matrix::testing {

// The URL of the local test homeserver, from MORVANE_TEST_HOMESERVER.
std::optional<std::string> homeserver_url();

// True under scripts/test and CI, where a missing homeserver is a failure
// rather than a reason to skip.
bool homeserver_required();

// A name no other test run has used: prefix + time + counter + random.
std::string unique_name(const std::string& prefix);

}  // namespace matrix::testing

// Skips the test when no homeserver is configured and none is required; fails
// it when one is required but missing.
#define MORVANE_REQUIRE_HOMESERVER(url_var)                                                    \
  std::string url_var;                                                                         \
  do {                                                                                         \
    auto morvane_hs_ = ::matrix::testing::homeserver_url();                                    \
    if (!morvane_hs_) {                                                                        \
      if (::matrix::testing::homeserver_required())                                            \
        FAIL() << "MORVANE_TEST_HOMESERVER is not set; run through scripts/test";              \
      GTEST_SKIP() << "no test homeserver: set MORVANE_TEST_HOMESERVER (scripts/homeserver url)"; \
    }                                                                                          \
    url_var = *morvane_hs_;                                                                    \
  } while (0)
