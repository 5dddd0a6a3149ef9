#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "client/data_dir.hpp"

namespace morvane_sdk_ffi::client {
namespace {

namespace fs = std::filesystem;

EnvLookup fake_env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "morvane-data-dir-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

TEST(CleanUserName, KeepsAsciiLettersDigitsAndDashAndCuts) {
  struct Case {
    std::string_view raw, expected;
  } cases[] = {
      {"alice", "alice"},
      {"Bob-42", "Bob-42"},
      {"a b\xC3\xA9", "a_b_"},                 // space and one two-byte letter
      {"\xF0\x9F\x98\x80x", "_x"},             // a four-byte character counts once
      {"../etc", "___etc"},
      {"0123456789012345678901234567890123456789", "01234567890123456789012345678901"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_user_name(c.raw), c.expected) << c.raw;
}

TEST(DefaultDataBase, XdgDataHomeWinsThenHome) {
  const fs::path tmp = "/nonexistent-tmp";
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    fs::path expected;
  } cases[] = {
      {"XDG_DATA_HOME only", {{"XDG_DATA_HOME", "/x/data"}}, "/x/data"},
      {"XDG_DATA_HOME over HOME", {{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/a"}}, "/x/data"},
      {"HOME only", {{"HOME", "/home/a"}}, "/home/a/.local/share"},
      {"empty XDG_DATA_HOME is ignored", {{"XDG_DATA_HOME", ""}, {"HOME", "/home/a"}}, "/home/a/.local/share"},
      {"relative XDG_DATA_HOME is ignored", {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/a"}},
       "/home/a/.local/share"},
  };
  for (const auto& c : cases) {
    auto base = default_data_base(fake_env(c.env), tmp);
    ASSERT_TRUE(base) << c.name;
    EXPECT_EQ(*base, c.expected) << c.name;
    EXPECT_EQ(store_root(*base), c.expected / "morvane" / "matrix-store") << c.name;
  }
}

TEST_F(TempDir, WithoutXdgAndHomeAPrivateTempFolderIsCreated) {
  auto base = default_data_base(fake_env({{"USER", "al ice"}}), root_);
  ASSERT_TRUE(base);
  EXPECT_EQ(*base, root_ / "morvane-al_ice");
  EXPECT_EQ(mode_of(*base), 0700u);
}

TEST_F(TempDir, UserNameFallsBackToUsernameThenUser) {
  EXPECT_EQ(private_temp_base(fake_env({{"USERNAME", "carol"}}), root_), root_ / "morvane-carol");
  EXPECT_EQ(private_temp_base(fake_env({}), root_), root_ / "morvane-user");
  // Not UTF-8: skipped for the next variable.
  EXPECT_EQ(private_temp_base(fake_env({{"USER", "\xFF"}, {"USERNAME", "dave"}}), root_), root_ / "morvane-dave");
}

TEST_F(TempDir, AnExistingPrivateFolderOfOursIsUsedAgain) {
  ASSERT_EQ(::mkdir((root_ / "morvane-erin").c_str(), 0700), 0);
  EXPECT_EQ(private_temp_base(fake_env({{"USER", "erin"}}), root_), root_ / "morvane-erin");
  // The ownership probe leaves nothing behind.
  EXPECT_TRUE(fs::is_empty(root_ / "morvane-erin"));
}

void expect_fallback(const fs::path& root, const std::string& user) {
  auto base = private_temp_base(fake_env({{"USER", user}}), root);
  ASSERT_TRUE(base);
  const std::string prefix = "morvane-" + user + "-" + std::to_string(::getpid()) + "-";
  EXPECT_EQ(base->parent_path(), root);
  EXPECT_EQ(base->filename().string().rfind(prefix, 0), 0u) << *base;
  EXPECT_TRUE(fs::is_directory(*base));
  EXPECT_FALSE(fs::is_symlink(*base));
  EXPECT_EQ(mode_of(*base), 0700u);
}

TEST_F(TempDir, AFolderOpenToOthersIsRefused) {
  ASSERT_EQ(::mkdir((root_ / "morvane-frank").c_str(), 0700), 0);
  ASSERT_EQ(::chmod((root_ / "morvane-frank").c_str(), 0755), 0);
  expect_fallback(root_, "frank");
}

TEST_F(TempDir, ASymlinkIsRefused) {
  const fs::path target = root_ / "elsewhere";
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  fs::create_directory_symlink(target, root_ / "morvane-grace");
  expect_fallback(root_, "grace");
  EXPECT_TRUE(fs::is_empty(target));
}

TEST_F(TempDir, AFolderOwnedByAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  const fs::path foreign = root_ / "morvane-heidi";
  ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  expect_fallback(root_, "heidi");
}

TEST_F(TempDir, CreatePrivateDirsMakesEveryNewLevelOwnerOnly) {
  ASSERT_EQ(::mkdir((root_ / "existing").c_str(), 0755), 0);
  const fs::path deep = root_ / "existing" / "morvane" / "matrix-store";
  ASSERT_TRUE(create_private_dirs(deep));
  EXPECT_EQ(mode_of(root_ / "existing"), 0755u);  // left as it was
  EXPECT_EQ(mode_of(root_ / "existing" / "morvane"), 0700u);
  EXPECT_EQ(mode_of(deep), 0700u);
  EXPECT_TRUE(create_private_dirs(deep));  // again: nothing to do
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
