// Engine objects create their default data directory on construction; tests
// give them a private XDG_DATA_HOME instead of the real one.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Death-test children inherit the parent's folder through this variable and
// leave its removal to the parent.
constexpr const char* kInherited = "MORVANE_SDK_TEST_DATA_HOME";

class PrivateDataHome : public ::testing::Environment {
 public:
  void SetUp() override {
    if (const char* inherited = std::getenv(kInherited)) {
      ::setenv("XDG_DATA_HOME", inherited, 1);
      return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "morvane-sdk-tests-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    owned_ = pattern;
    ::setenv(kInherited, pattern.c_str(), 1);
    ::setenv("XDG_DATA_HOME", pattern.c_str(), 1);
  }
  void TearDown() override {
    if (owned_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(owned_, ec);
  }

 private:
  std::filesystem::path owned_;
};

[[maybe_unused]] auto* const kDataHome = ::testing::AddGlobalTestEnvironment(new PrivateDataHome);

}  // namespace
