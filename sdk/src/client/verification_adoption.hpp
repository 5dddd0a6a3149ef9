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
#include "matrix/client/client.hpp"
#include "matrix/runtime/spawn.hpp"

namespace morvane_sdk_ffi::client::sync {

inline constexpr int kVerificationLookupAttempts = 6;
inline constexpr std::chrono::milliseconds kVerificationFirstWait{50};
// How long a request may stay open before it lapses on both sides.
inline constexpr std::chrono::minutes kVerificationRequestLifetime{10};

// What the adoption needs of the encryption side.
struct VerificationAdoptionHooks {
  // Whether the library shows the request of (sender, flow id) yet.
  std::function<bool(matrix::Client& client, const std::string& sender, const std::string& flow_id)> find_request;
  // Starts the task that follows an admitted request; the task owns `entry`.
  std::function<matrix::JoinHandle<void>(asio::any_io_executor executor, verification::FlowEntry entry)>
      start_watcher;
};

// The library's own answers: a request is visible once the client has its
// crypto machine (the sync hands each answer to the machine before the event
// handlers run), and an admitted request is kept until it lapses.
VerificationAdoptionHooks library_adoption_hooks();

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
