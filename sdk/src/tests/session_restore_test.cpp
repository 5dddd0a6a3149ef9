#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/session_persist_queue.hpp"
#include "app/testing/null_event_handler.hpp"
#include "client/client_ffi.hpp"
#include "client/data_dir.hpp"
#include "client/session_envelope.hpp"
#include "matrix/testing/endpoints.hpp"
#include "matrix/testing/fault_server.hpp"
#include "morvane_ffi/client_ffi.hpp"
#include "morvane_ffi/event_handler_bridge.hpp"

using namespace std::chrono_literals;

namespace morvane_sdk_ffi::client {
namespace {

using matrix::testing::CannedResponse;
using matrix::testing::FaultServer;
using nlohmann::json;

constexpr const char* kVersions = matrix::testing::kVersionsPath;
constexpr const char* kLogin = matrix::testing::kLoginPath;
constexpr const char* kWhoami = matrix::testing::kWhoamiPath;
constexpr const char* kRefresh = matrix::testing::kRefreshPath;
const json kWithSss = matrix::testing::versions_answer(true);

ClientFfi& engine_of(morvane_ffi::ClientFfiBox& box) { return static_cast<ClientFfi&>(*box); }

std::string native_envelope(const std::string& homeserver, const std::string& device) {
  session::NativeFields f{homeserver, "@alice:hs.example", device, "access-" + device, "refresh-" + device};
  return session::SessionEnvelope{f}.to_json().value();
}

std::vector<std::uint8_t> key_bytes(std::uint8_t fill) { return std::vector<std::uint8_t>(32, fill); }

// An account folder of its own under the test's private data home.
std::filesystem::path account_folder(const std::string& name) {
  return std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "accounts" / (name + "-" + std::to_string(::getpid()));
}

// Collects what reaches the process-wide session queue.
class QueueWatch {
 public:
  QueueWatch() {
    morvane::session_persist_queue().set_writer([this](const std::string& user, const std::string& json) {
      std::lock_guard lock(mutex_);
      written_.emplace_back(user, json);
      cv_.notify_all();
    });
  }
  ~QueueWatch() { morvane::session_persist_queue().set_writer({}); }

  std::vector<std::pair<std::string, std::string>> wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, 10s, [&] { return written_.size() >= n; });
    return written_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, std::string>> written_;
};

class SessionRestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = account_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    box->set_data_dir(folder.string());
  }
  void TearDown() override {
    box.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  FaultServer server;
  std::filesystem::path folder;
  morvane_ffi::ClientFfiBox box = morvane_ffi::client_create("warn", "");
};

TEST_F(SessionRestoreTest, DataDirIsCreatedPrivateAndAnEmptyPathChangesNothing) {
  struct stat st{};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  box->set_data_dir("");
  EXPECT_EQ(engine_of(box).data_dir(), folder);
}

TEST_F(SessionRestoreTest, StoreKeyIsEmptyUntilSet) {
  EXPECT_TRUE(box->store_key().empty());
  box->set_store_key(key_bytes(5));
  EXPECT_EQ(box->store_key(), key_bytes(5));
}

TEST_F(SessionRestoreTest, AnEnvelopeThatDoesNotParseIsRefused) {
  auto r = box->restore_session("{not json");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message.rfind("parse session JSON: ", 0), 0u) << r.message;
}

TEST_F(SessionRestoreTest, WithoutAStoreKeyTheStoresStayClosed) {
  auto r = box->restore_session(native_envelope(server.url(), "DEV1"));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("no store key"), std::string::npos) << r.message;
  EXPECT_EQ(box->user_id(), "");
  EXPECT_TRUE(server.all_requests().empty());
}

TEST_F(SessionRestoreTest, RestoreInstallsTheSessionWithoutContactingTheServerAndReplacesAnEarlierOne) {
  box->set_store_key(key_bytes(1));
  auto first = box->restore_session(native_envelope(server.url(), "DEV1"));
  ASSERT_TRUE(first.ok) << first.message;
  EXPECT_EQ(first.message, "");
  EXPECT_EQ(box->user_id(), "@alice:hs.example");
  EXPECT_EQ(box->device_id(), "DEV1");
  EXPECT_TRUE(server.all_requests().empty());

  // The same account restored again (a reload): a new client replaces the first.
  const auto before = engine_of(box).client();
  auto again = box->restore_session(native_envelope(server.url(), "DEV1"));
  ASSERT_TRUE(again.ok) << again.message;
  const auto again_client = engine_of(box).client();
  EXPECT_NE(again_client, before);
  EXPECT_EQ(box->device_id(), "DEV1");

  // A restore that fails leaves the installed client alone.
  box->set_store_key(key_bytes(2));
  auto wrong_key = box->restore_session(native_envelope(server.url(), "DEV1"));
  EXPECT_FALSE(wrong_key.ok);
  EXPECT_NE(wrong_key.message.find("store key does not match"), std::string::npos) << wrong_key.message;
  EXPECT_EQ(engine_of(box).client(), again_client);
}

TEST_F(SessionRestoreTest, DestroyingTheEngineClosesTheStores) {
  box->set_store_key(key_bytes(1));
  ASSERT_TRUE(box->restore_session(native_envelope(server.url(), "DEV1")).ok);
  auto wal_files = [&] {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      n += entry.path().string().ends_with("-wal") ? 1 : 0;
    return n;
  };
  // The media store wrote its default policy, so its journal is open.
  EXPECT_GT(wal_files(), 0);
  box.reset();
  EXPECT_EQ(wal_files(), 0);
}

TEST_F(SessionRestoreTest, AHandlerAttachedBeforeRestoreIsDroppedAndOneAfterIsKept) {
  morvane::testing::NullEventHandler handler;
  auto slot = std::make_shared<morvane_ffi::HandlerSlot>(&handler);
  box->attach_event_handler(std::make_unique<morvane_ffi::EventHandlerBridge>(slot));
  EXPECT_EQ(slot.use_count(), 1);

  box->set_store_key(key_bytes(1));
  ASSERT_TRUE(box->restore_session(native_envelope(server.url(), "DEV1")).ok);
  box->attach_event_handler(std::make_unique<morvane_ffi::EventHandlerBridge>(slot));
  EXPECT_EQ(slot.use_count(), 2);
  // As the application does before its handler goes away.
  slot->detach();
}

TEST_F(SessionRestoreTest, RefreshedTokensAreHandedToTheSessionQueue) {
  QueueWatch queue;
  box->set_store_key(key_bytes(1));
  ASSERT_TRUE(box->restore_session(native_envelope(server.url(), "DEV1")).ok);
  server.on_sequence(kWhoami, {CannedResponse::matrix_error(401, "M_UNKNOWN_TOKEN", "expired"),
                               CannedResponse::json(200, {{"user_id", "@alice:hs.example"}})});
  server.on(kRefresh, CannedResponse::json(200, {{"access_token", "new-access"}, {"refresh_token", "new-refresh"}}));

  auto client = engine_of(box).client();
  ASSERT_TRUE(engine_of(box).runtime().block_on(client->api().whoami()).ok());

  auto written = queue.wait_for(1);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].first, "@alice:hs.example");
  auto saved = session::SessionEnvelope::parse(written[0].second);
  ASSERT_TRUE(saved.ok());
  const auto& fields = std::get<session::NativeFields>(saved->fields);
  EXPECT_EQ(fields.access_token, "new-access");
  EXPECT_EQ(fields.refresh_token, "new-refresh");
  EXPECT_EQ(fields.device_id, "DEV1");
}

TEST(SessionServer, AnOAuthSessionIsBuiltForTheServerOfItsUserIdPortIncluded) {
  session::OAuthFields oauth{"client", "@alice:example.org:8448", "DEV", "a", std::nullopt};
  EXPECT_EQ(session::server_of(session::SessionEnvelope{oauth}), "example.org:8448");
  session::NativeFields native{"https://hs.example/", "@alice:example.org", "DEV", "a", std::nullopt};
  EXPECT_EQ(session::server_of(session::SessionEnvelope{native}), "https://hs.example/");
}

class PasswordSignInTest : public SessionRestoreTest {};

TEST_F(PasswordSignInTest, FailedAttemptsKeepTheGeneratedKeyAndStartFromAnEmptyFolder) {
  server.on(kVersions, CannedResponse::json(200, kWithSss));
  server.on(kLogin, CannedResponse::matrix_error(403, "M_FORBIDDEN", "Invalid password"));
  auto first = box->login_password(server.url(), "alice", "wrong");
  EXPECT_FALSE(first.ok);
  const auto key = box->store_key();
  ASSERT_EQ(key.size(), 32u);
  EXPECT_TRUE(std::filesystem::exists(folder / "state.db"));
  std::ofstream(folder / "leftover") << "x";

  auto second = box->login_password(server.url(), "alice", "wrong");
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.message.rfind("invalid credentials or unsupported login flow: ", 0), 0u) << second.message;
  EXPECT_EQ(box->store_key(), key);
  EXPECT_FALSE(std::filesystem::exists(folder / "leftover"));
  EXPECT_EQ(box->user_id(), "");
}

TEST_F(PasswordSignInTest, SuccessInstallsTheClientAndAKeySetByTheApplicationIsKept) {
  box->set_store_key(key_bytes(9));
  server.on(kVersions, CannedResponse::json(200, kWithSss));
  server.on(kLogin, CannedResponse::json(200, {{"user_id", "@alice:hs.example"},
                                               {"device_id", "NEWDEV"},
                                               {"access_token", "at"},
                                               {"refresh_token", "rt"}}));
  auto r = box->login_password(server.url(), "@alice:hs.example", "pw");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(box->store_key(), key_bytes(9));
  EXPECT_EQ(box->device_id(), "NEWDEV");
  auto exported = session::SessionEnvelope::parse(box->export_session());
  ASSERT_TRUE(exported.ok());
  EXPECT_EQ(std::get<session::NativeFields>(exported->fields).refresh_token, "rt");

  // With a client installed its folder is in use: a later attempt does not
  // empty it, and its failure leaves the client in place.
  std::ofstream(folder / "keep") << "x";
  server.on(kLogin, CannedResponse::matrix_error(403, "M_FORBIDDEN", "Invalid password"));
  EXPECT_FALSE(box->login_password(server.url(), "alice", "wrong").ok);
  EXPECT_TRUE(std::filesystem::exists(folder / "keep"));
  EXPECT_EQ(box->device_id(), "NEWDEV");
}

TEST(AccountFolder, OnlyAFolderOfOneAccountIsEverDeleted) {
  const auto base = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / ("folders-" + std::to_string(::getpid()));
  const auto shared = base / "morvane" / "matrix-store";
  const auto account = shared / "alice";
  const auto home = base / "home";
  EnvLookup env = [&](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "HOME") return home.string();
    return std::nullopt;
  };
  struct Case {
    std::filesystem::path path;
    bool deleted;
  };
  const Case cases[] = {
      {"", false},          {"relative/dir", false}, {"/", false},         {shared, false},
      {shared / ".", false}, {base / "morvane", false}, {home, false},     {home.parent_path(), false},
      {account, true},
  };
  for (const auto& c : cases) {
    std::filesystem::create_directories(account);
    std::filesystem::create_directories(home);
    EXPECT_EQ(remove_account_folder(c.path, shared, env), c.deleted) << c.path;
    EXPECT_EQ(std::filesystem::exists(account), !c.deleted) << c.path;
  }
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
