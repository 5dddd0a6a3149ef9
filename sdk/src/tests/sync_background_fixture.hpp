#pragma once

// A signed-in engine object on a fault server, with a callback object that
// records presence and verification reports.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/testing/null_event_handler.hpp"
#include "client/client_ffi.hpp"
#include "matrix/testing/eventually.hpp"
#include "matrix/testing/fault_server.hpp"
#include "morvane_ffi/client_ffi.hpp"
#include "morvane_ffi/event_handler_bridge.hpp"

namespace morvane_sdk_ffi::client::testing {

class ReportRecorder : public morvane::testing::NullEventHandler {
 public:
  struct Request {
    std::string flow_id, user_id, device_id;
    bool incoming = false;
    friend bool operator==(const Request&, const Request&) = default;
  };

  void on_presence_changed(const std::string& user_id, morvane::PresenceState presence) override {
    std::lock_guard lock(mutex_);
    presence_.emplace_back(user_id, presence);
  }
  void on_verification_request(const std::string& flow_id, const std::string& user_id, const std::string& device_id,
                               bool incoming) override {
    std::lock_guard lock(mutex_);
    requests_.push_back({flow_id, user_id, device_id, incoming});
  }

  std::vector<std::pair<std::string, morvane::PresenceState>> presence() {
    std::lock_guard lock(mutex_);
    return presence_;
  }
  std::vector<Request> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, morvane::PresenceState>> presence_;
  std::vector<Request> requests_;
};

using matrix::testing::eventually;

struct SignedInEngine {
  explicit SignedInEngine(const std::string& homeserver, const std::string& data_dir = {}) {
    box = morvane_ffi::client_create("warn", "");
    if (!data_dir.empty()) box->set_data_dir(data_dir);
    matrix::ClientBuilder builder;
    builder.server_name_or_homeserver_url(homeserver).http_client(engine().http_client());
    auto built = engine().runtime().block_on(builder.build());
    if (!built.ok()) return;
    client = *built;
    client->api().set_session(matrix::Session{homeserver, "@alice:hs.example", "DEV", "syt_token_x", "syr_token_x"});
    engine().install_client(client);
    slot = std::make_shared<morvane_ffi::HandlerSlot>(&recorder);
    box->attach_event_handler(std::make_unique<morvane_ffi::EventHandlerBridge>(slot));
  }
  ~SignedInEngine() {
    client.reset();
    box.reset();
  }

  ClientFfi& engine() { return static_cast<ClientFfi&>(*box); }

  ReportRecorder recorder;
  std::shared_ptr<morvane_ffi::HandlerSlot> slot;
  morvane_ffi::ClientFfiBox box;
  std::shared_ptr<matrix::Client> client;
};

}  // namespace morvane_sdk_ffi::client::testing
