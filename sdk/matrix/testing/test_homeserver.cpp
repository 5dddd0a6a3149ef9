#include "matrix/testing/test_homeserver.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>

#include <fmt/format.h>

namespace matrix::testing {

std::optional<std::string> homeserver_url() {
  const char* url = std::getenv("MORVANE_TEST_HOMESERVER");
  if (!url || !*url) return std::nullopt;
  std::string s(url);
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

bool homeserver_required() {
  const char* req = std::getenv("MORVANE_REQUIRE_HOMESERVER");
  const char* ci = std::getenv("CI");
  return (req && std::string(req) == "1") || (ci && *ci);
}

std::string unique_name(const std::string& prefix) {
  static std::atomic<unsigned> counter{0};
  static const unsigned salt = std::random_device{}();
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  return fmt::format("{}-{}-{}-{}-{:x}", prefix, now, ::getpid(), counter++, salt & 0xffff);
}

}  // namespace matrix::testing
