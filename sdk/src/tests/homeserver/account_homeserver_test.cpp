#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/testing/null_event_handler.hpp"
#include "client/client_ffi.hpp"
#include "matrix/api/account_data.hpp"
#include "matrix/api/api_client.hpp"
#include "matrix/api/presence.hpp"
#include "matrix/testing/eventually.hpp"
#include "matrix/testing/test_homeserver.hpp"
#include "morvane_ffi/client_ffi.hpp"
#include "morvane_ffi/event_handler_bridge.hpp"
#include "tests/homeserver/engine_test_support.hpp"

using namespace std::chrono_literals;

namespace morvane_sdk_ffi::client {
namespace {

using matrix::testing::eventually;
using testing::engine_of;

struct Account {
  std::string localpart;
  std::string password;
};

// A new user with no device left over from its registration.
Account register_account(const std::string& url, const char* prefix) {
  matrix::Runtime rt;
  auto http = std::make_shared<matrix::http::HttpClient>(rt.executor());
  matrix::ApiClient api(http, url);
  Account account{matrix::testing::unique_name(prefix), "pw-" + matrix::testing::unique_name("secret")};
  auto registered = rt.block_on(api.register_user(account.localpart, account.password, "registration"));
  EXPECT_TRUE(registered.ok()) << (registered.ok() ? "" : registered.error().full_text());
  auto logged_out = rt.block_on(api.logout());
  EXPECT_TRUE(logged_out.ok()) << (logged_out.ok() ? "" : logged_out.error().full_text());
  return account;
}

// One more device of `account`, on an engine object of its own.
morvane_ffi::ClientFfiBox sign_in(const std::string& url, const Account& account, const std::string& folder) {
  auto box = morvane_ffi::client_create("warn", "");
  box->set_data_dir(
      (std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "hs-account" / account.localpart / folder).string());
  auto signed_in = box->login_password(url, account.localpart, account.password);
  EXPECT_TRUE(signed_in.ok) << signed_in.message;
  return box;
}

TEST(AccountHomeserver, SetPresenceIsWhatTheServerThenReports) {
  MORVANE_REQUIRE_HOMESERVER(url);
  const auto account = register_account(url, "presence");
  auto box = sign_in(url, account, "one");
  auto& engine = engine_of(box);
  const auto user = box->user_id();
  ASSERT_FALSE(user.empty());

  const struct {
    std::uint8_t code;
    matrix::PresenceState state;
  } cases[] = {{2, matrix::PresenceState::Unavailable},
               {1, matrix::PresenceState::Online},
               {3, matrix::PresenceState::Offline}};
  for (const auto& c : cases) {
    const auto result = box->set_presence(c.code);
    ASSERT_TRUE(result.ok) << result.message;
    auto status = engine.runtime().block_on(engine.client()->get_presence(user));
    ASSERT_TRUE(status.ok()) << status.error().full_text();
    EXPECT_EQ(status->presence, c.state) << status->presence_text;
  }
  EXPECT_EQ(box->set_presence(0).message, "invalid presence state 0");
}

TEST(AccountHomeserver, ListDevicesShowsBothDevicesWithThisOneFirst) {
  MORVANE_REQUIRE_HOMESERVER(url);
  const auto account = register_account(url, "devices");
  auto first = sign_in(url, account, "one");
  auto second = sign_in(url, account, "two");
  // Each device lists itself first.
  auto devices = first->list_devices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].device_id, first->device_id());
  EXPECT_TRUE(devices[0].is_current);
  EXPECT_EQ(devices[1].device_id, second->device_id());
  EXPECT_FALSE(devices[1].is_current);

  devices = second->list_devices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].device_id, second->device_id());
  EXPECT_TRUE(devices[0].is_current);
}

TEST(AccountHomeserver, PrefsSavedOnOneDeviceAreLoadedOnAnother) {
  MORVANE_REQUIRE_HOMESERVER(url);
  const auto account = register_account(url, "prefs");
  auto writer = sign_in(url, account, "one");
  auto& writer_engine = engine_of(writer);
  ASSERT_EQ(writer->load_prefs(), "{}");

  writer->save_prefs(R"({"open_rooms":["!a:localhost"], "last_room":"!a:localhost"})");
  const std::string saved = R"({"last_room":"!a:localhost","open_rooms":["!a:localhost"]})";
  // The save runs in the background; the server has it once the write is done.
  ASSERT_TRUE(eventually(
      [&] {
        auto stored = writer_engine.runtime().block_on(matrix::get_global_account_data(
            writer_engine.client()->api(), writer->user_id(), "im.kestal.morvane"));
        return stored.ok() && stored->has_value() && (*stored)->dump() == saved;
      },
      30s));

  // The other device learns it through its sync.
  morvane::testing::NullEventHandler handler;
  auto reader = sign_in(url, account, "two");
  reader->start_sync(std::make_unique<morvane_ffi::EventHandlerBridge>(
      std::make_shared<morvane_ffi::HandlerSlot>(&handler)));
  EXPECT_TRUE(eventually([&] { return reader->load_prefs() == saved; }, 60s)) << reader->load_prefs();
  reader.reset();
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
