#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>

#include "app/event_handler.hpp"
#include "app/testing/null_event_handler.hpp"
#include "client/client_ffi.hpp"
#include "matrix/api/api_client.hpp"
#include "matrix/testing/test_homeserver.hpp"
#include "morvane_ffi/client_ffi.hpp"
#include "morvane_ffi/event_handler_bridge.hpp"
#include "tests/homeserver/engine_test_support.hpp"

using namespace std::chrono_literals;

namespace morvane_sdk_ffi::client {
namespace {

using testing::engine_of;

// An engine object signed in with a fresh account on the local homeserver.
morvane_ffi::ClientFfiBox signed_in_engine(const std::string& url) {
  matrix::Runtime rt;
  auto http = std::make_shared<matrix::http::HttpClient>(rt.executor());
  matrix::ApiClient api(http, url);
  const auto localpart = matrix::testing::unique_name("probe");
  const auto password = "pw-" + matrix::testing::unique_name("secret");
  auto registered = rt.block_on(api.register_user(localpart, password, "registration"));
  EXPECT_TRUE(registered.ok()) << (registered.ok() ? "" : registered.error().full_text());

  auto box = morvane_ffi::client_create("warn", "");
  box->set_data_dir((std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "hs-accounts" / localpart).string());
  auto signed_in = box->login_password(url, localpart, password);
  EXPECT_TRUE(signed_in.ok) << signed_in.message;
  return box;
}

class ReadyHandler : public morvane::testing::NullEventHandler {
 public:
  void on_server_info_ready(std::uint64_t request_id, const morvane::ServerInfo& info) override {
    std::lock_guard lock(mutex_);
    id_ = request_id;
    info_ = info;
    cv_.notify_all();
  }
  std::optional<std::pair<std::uint64_t, morvane::ServerInfo>> wait() {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, 60s, [&] { return id_.has_value(); })) return std::nullopt;
    return std::make_pair(*id_, info_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<std::uint64_t> id_;
  morvane::ServerInfo info_;
};

TEST(ServerInfoHomeserver, TheLocalHomeserverReportsVersionsFlowsSoftwareAndUploadLimit) {
  MORVANE_REQUIRE_HOMESERVER(url);
  // Outlives the engine object, which reports to it until it is destroyed.
  ReadyHandler handler;
  auto box = signed_in_engine(url + "/");
  ASSERT_NE(box->user_id(), "");

  const auto info = box->get_server_info();
  EXPECT_TRUE(info.ok);
  std::string base = url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  EXPECT_EQ(info.homeserver_url, base);

  ASSERT_FALSE(info.versions.empty());
  EXPECT_TRUE(std::is_sorted(info.versions.begin(), info.versions.end(), [](const auto& a, const auto& b) {
    return a.major != b.major ? a.major < b.major : a.minor < b.minor;
  }));
  EXPECT_EQ(info.versions.front(), (morvane_ffi::SpecVersionFfi{1, 1}));
  EXPECT_NE(std::find(info.login_flows.begin(), info.login_flows.end(), "password"), info.login_flows.end());
  EXPECT_EQ(info.server_name, "Synapse");
  EXPECT_FALSE(info.server_version.empty());
  EXPECT_GT(info.max_upload_size, 0u);
  EXPECT_TRUE(info.can_change_password);
  EXPECT_FALSE(info.default_room_version.empty());
  EXPECT_EQ(box->in_flight_count(), 0u);
  EXPECT_EQ(engine_of(box).probe_cells()->server_url_previews(), info.url_previews);

  // The background variant answers the same through the handler.
  box->attach_event_handler(std::make_unique<morvane_ffi::EventHandlerBridge>(
      std::make_shared<morvane_ffi::HandlerSlot>(&handler)));
  box->get_server_info_async(9001);
  const auto answer = handler.wait();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->first, 9001u);
  EXPECT_EQ(answer->second, morvane::from_ffi(info));
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
