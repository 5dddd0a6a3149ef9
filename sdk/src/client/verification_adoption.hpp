#pragma once

// Adoption of verification requests that another device or user sends us:
// wait until the library shows the request, admit it under the flow limits,
// tell the application once, and start the task that follows it.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "client/send_handler.hpp"
#include "client/verification_flows.hpp"
#include "client/verification_sas_support.hpp"
#include "matrix/client/client.hpp"
#include "matrix/runtime/spawn.hpp"

namespace morvane_sdk_ffi::client::sync {

inline constexpr int kVerificationLookupAttempts = 6;
inline constexpr std::chrono::milliseconds kVerificationFirstWait{50};

// An admitted request, as its watcher needs it.
struct AdoptedRequest {
  std::string flow_id;
  std::string sender;
  std::shared_ptr<matrix::Client> client;
  std::shared_ptr<SendHandler> handler;
  std::shared_ptr<verification::VerificationTasks> tasks;
};

// What the adoption needs of the encryption side.
struct VerificationAdoptionHooks {
  // Whether the library shows the request of (sender, flow id) yet.
  std::function<bool(matrix::Client& client, const std::string& sender, const std::string& flow_id)> find_request;
  // Starts the task that follows an admitted request; the task owns `entry`.
  std::function<matrix::JoinHandle<void>(asio::any_io_executor executor, verification::FlowEntry entry,
                                         const AdoptedRequest& request)>
      start_watcher;
};

// The library's own answers: a request is visible once the verification
// machine holds it (the sync hands each answer to the machine before the
// event handlers run), and an admitted request is followed by
// watch_verification_request, which keeps the strings it shows in `sas_cache`.
VerificationAdoptionHooks library_adoption_hooks(
    std::shared_ptr<verification::SasCache> sas_cache = std::make_shared<verification::SasCache>());

// Waits 50, 100, … 1600 ms before its six look-ups, then admits, reports
// on_verification_request(flow_id, sender, from_device, true) under the
// holder's mutex and appends the watcher to `tasks`. A request that never
// shows up or is refused is logged and dropped.
asio::awaitable<void> adopt_incoming_verification_request(std::string flow_id, std::string sender,
                                                          std::string from_device,
                                                          std::shared_ptr<matrix::Client> client,
                                                          std::shared_ptr<SendHandler> handler,
                                                          std::shared_ptr<verification::FlowRegistry> flows,
                                                          std::shared_ptr<verification::VerificationTasks> tasks,
                                                          VerificationAdoptionHooks hooks);

}  // namespace morvane_sdk_ffi::client::sync
