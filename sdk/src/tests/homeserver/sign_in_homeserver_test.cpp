#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/session_persist_queue.hpp"
#include "client/client_ffi.hpp"
#include "client/session_envelope.hpp"
#include "matrix/api/api_client.hpp"
#include "matrix/testing/test_homeserver.hpp"
#include "morvane_ffi/client_ffi.hpp"
#include "tests/homeserver/engine_test_support.hpp"

using namespace std::chrono_literals;

namespace morvane_sdk_ffi::client {
namespace {

using testing::engine_of;

std::filesystem::path account_folder(const std::string& name) {
  return std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "hs-accounts" / name;
}

// A user registered on the local homeserver, with a password the tests use
// to sign in on an engine object.
struct TestAccount {
  std::string user_id;
  std::string localpart;
  std::string password;
};

TestAccount register_account(const std::string& url, const std::string& prefix) {
  matrix::Runtime rt;
  auto http = std::make_shared<matrix::http::HttpClient>(rt.executor());
  matrix::ApiClient api(http, url);
  TestAccount account{"", matrix::testing::unique_name(prefix), "pw-" + matrix::testing::unique_name("secret")};
  auto session = rt.block_on(api.register_user(account.localpart, account.password, "registration"));
  EXPECT_TRUE(session.ok()) << (session.ok() ? "" : session.error().full_text());
  if (session.ok()) account.user_id = session->user_id;
  return account;
}

TEST(SignInHomeserver, PasswordSignInExportsASessionThatRestoresOnANewEngine) {
  MORVANE_REQUIRE_HOMESERVER(url);
  const auto account = register_account(url, "signin");
  const auto folder = account_folder(account.localpart);

  std::string exported;
  std::vector<std::uint8_t> key;
  std::string device;
  {
    auto box = morvane_ffi::client_create("warn", "");
    box->set_data_dir(folder.string());
    auto r = box->login_password(url, account.localpart, account.password);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(box->user_id(), account.user_id);
    device = box->device_id();
    EXPECT_FALSE(device.empty());
    exported = box->export_session();
    key = box->store_key();
    ASSERT_EQ(key.size(), 32u);
  }
  auto envelope = session::SessionEnvelope::parse(exported);
  ASSERT_TRUE(envelope.ok());
  EXPECT_TRUE(std::get<session::NativeFields>(envelope->fields).refresh_token.has_value());

  auto box = morvane_ffi::client_create("warn", "");
  box->set_data_dir(folder.string());
  box->set_store_key(key);
  auto restored = box->restore_session(exported);
  ASSERT_TRUE(restored.ok) << restored.message;
  EXPECT_EQ(box->user_id(), account.user_id);
  EXPECT_EQ(box->device_id(), device);
  auto& engine = engine_of(box);
  auto who = engine.runtime().block_on(engine.client()->api().whoami());
  ASSERT_TRUE(who.ok()) << who.error().full_text();
  EXPECT_EQ(who->user_id, account.user_id);
  EXPECT_EQ(who->device_id, device);
}

TEST(SignInHomeserver, AWrongPasswordIsRefusedWithoutShowingThePassword) {
  MORVANE_REQUIRE_HOMESERVER(url);
  const auto account = register_account(url, "wrongpw");
  auto box = morvane_ffi::client_create("trace", "");
  box->set_data_dir(account_folder(account.localpart).string());
  const std::string wrong = "not-" + account.password;
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  auto r = box->login_password(url, account.localpart, wrong);
  const auto out = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message.rfind("invalid credentials or unsupported login flow: ", 0), 0u) << r.message;
  EXPECT_NE(r.message.find("M_FORBIDDEN"), std::string::npos) << r.message;
  EXPECT_EQ(r.message.find(wrong), std::string::npos);
  EXPECT_EQ(out.find(wrong), std::string::npos);
  EXPECT_EQ(box->user_id(), "");
}

TEST(SignInHomeserver, AnExpiredAccessTokenIsRenewedAndTheNewSessionQueuedForStorage) {
  MORVANE_REQUIRE_HOMESERVER(url);
  const auto account = register_account(url, "refresh");
  const auto folder = account_folder(account.localpart);

  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> written;
  morvane::session_persist_queue().set_writer([&](const std::string& user, const std::string& json) {
    if (user != account.user_id) return;
    std::lock_guard lock(mutex);
    written.push_back(json);
    cv.notify_all();
  });
  struct WriterReset {
    ~WriterReset() { morvane::session_persist_queue().set_writer({}); }
  } reset_writer;

  std::string exported;
  std::vector<std::uint8_t> key;
  {
    auto signer = morvane_ffi::client_create("warn", "");
    signer->set_data_dir(folder.string());
    ASSERT_TRUE(signer->login_password(url, account.localpart, account.password).ok);
    exported = signer->export_session();
    key = signer->store_key();
  }
  auto box = morvane_ffi::client_create("warn", "");
  box->set_data_dir(folder.string());
  box->set_store_key(key);
  ASSERT_TRUE(box->restore_session(exported).ok);

  // The test homeserver gives refreshable access tokens ten seconds.
  std::this_thread::sleep_for(11s);
  auto& engine = engine_of(box);
  auto who = engine.runtime().block_on(engine.client()->api().whoami());
  ASSERT_TRUE(who.ok()) << who.error().full_text();

  std::unique_lock lock(mutex);
  ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return !written.empty(); }));
  auto saved = session::SessionEnvelope::parse(written.back());
  ASSERT_TRUE(saved.ok());
  auto before = session::SessionEnvelope::parse(exported);
  const auto& now = std::get<session::NativeFields>(saved->fields);
  const auto& then = std::get<session::NativeFields>(before->fields);
  EXPECT_NE(now.access_token, then.access_token);
  EXPECT_EQ(now.device_id, then.device_id);
  EXPECT_EQ(box->export_session(), written.back());
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
