#pragma once

// An engine object signed in with a memory-only client on a fault server,
// and a callback object that records what the account operations report.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/testing/null_event_handler.hpp"
#include "client/client_ffi.hpp"
#include "matrix/testing/eventually.hpp"
#include "matrix/testing/fault_server.hpp"
#include "morvane_ffi/client_ffi.hpp"
#include "morvane_ffi/event_handler_bridge.hpp"

namespace morvane_sdk_ffi::client::testing {

class AccountRecorder : public morvane::testing::NullEventHandler {
 public:
  using Error = std::tuple<std::string, std::string, bool>;

  void on_sync_error(const std::string& code, const std::string& message, bool soft_logout) override {
    std::lock_guard lock(mutex_);
    errors_.emplace_back(code, message, soft_logout);
  }
  void on_media_preview_config_ready(std::uint64_t request_id, const std::string& config_json) override {
    std::lock_guard lock(mutex_);
    media_answers_.emplace_back(request_id, config_json);
  }
  void on_inflight_changed(std::uint32_t count) override {
    std::lock_guard lock(mutex_);
    inflight_.push_back(count);
  }

  std::vector<Error> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }
  std::vector<std::pair<std::uint64_t, std::string>> media_answers() {
    std::lock_guard lock(mutex_);
    return media_answers_;
  }
  std::vector<std::uint32_t> inflight() {
    std::lock_guard lock(mutex_);
    return inflight_;
  }

 private:
  std::mutex mutex_;
  std::vector<Error> errors_;
  std::vector<std::pair<std::uint64_t, std::string>> media_answers_;
  std::vector<std::uint32_t> inflight_;
};

inline constexpr const char* kAccountUser = "@alice:hs.example";
inline constexpr const char* kAccountDevice = "DEV";

struct AccountEngine {
  // Signed in on `homeserver` unless it is empty.
  explicit AccountEngine(const std::string& homeserver) {
    box = morvane_ffi::client_create("warn", "");
    if (homeserver.empty()) return;
    matrix::ClientBuilder builder;
    builder.server_name_or_homeserver_url(homeserver).http_client(engine().http_client());
    auto built = engine().runtime().block_on(builder.build());
    if (!built.ok()) return;
    client = *built;
    client->api().set_session(matrix::Session{homeserver, kAccountUser, kAccountDevice, "syt_token_x", std::nullopt});
    engine().install_client(client);
    slot = std::make_shared<morvane_ffi::HandlerSlot>(&recorder);
    box->attach_event_handler(std::make_unique<morvane_ffi::EventHandlerBridge>(slot));
  }
  ~AccountEngine() {
    client.reset();
    box.reset();
  }

  ClientFfi& engine() { return static_cast<ClientFfi&>(*box); }

  // What a sync answer would bring: global account data of `type`.
  void store_account_data(const std::string& type, nlohmann::json content) {
    matrix::SlidingSyncResponse response;
    matrix::AccountDataExtension data;
    data.global.push_back({{"type", type}, {"content", std::move(content)}});
    response.extensions.account_data = std::move(data);
    client->base().process_response(response, false, kAccountUser);
  }

  // Every task the engine started has ended.
  bool settled() {
    return matrix::testing::eventually([&] { return box->in_flight_count() == 0; });
  }

  AccountRecorder recorder;
  std::shared_ptr<morvane_ffi::HandlerSlot> slot;
  morvane_ffi::ClientFfiBox box;
  std::shared_ptr<matrix::Client> client;
};

inline std::string account_data_path(const std::string& type) {
  return std::string("/_matrix/client/v3/user/") + kAccountUser + "/account_data/" + type;
}

}  // namespace morvane_sdk_ffi::client::testing
