#include <utility>

#include "client/client_ffi.hpp"
#include "client/verification_adoption.hpp"
#include "matrix/base/event_handlers.hpp"
#include "matrix/base/sync_events.hpp"

namespace morvane_sdk_ffi::client {

namespace {

// What both handlers keep: the adoption's shared state and the executor its
// tasks run on. The sync calls handlers one at a time and they must return
// quickly, so each adoption runs as a task of its own.
struct AdoptionContext {
  asio::any_io_executor executor;
  std::weak_ptr<matrix::Client> client;
  std::shared_ptr<SendHandler> handler;
  std::shared_ptr<verification::FlowRegistry> flows;
  std::shared_ptr<verification::VerificationTasks> tasks;
  sync::VerificationAdoptionHooks hooks;
};

void adopt(const AdoptionContext& ctx, const matrix::VerificationRequestEvent& request) {
  auto client = ctx.client.lock();
  if (!client) return;
  matrix::spawn(ctx.executor, sync::adopt_incoming_verification_request(request.flow_id, request.sender,
                                                                        request.from_device, std::move(client),
                                                                        ctx.handler, ctx.flows, ctx.tasks, ctx.hooks));
}

// A request this very device sent comes back only through a server that
// echoes it; it is not the user's to answer.
bool sent_by_this_device(const AdoptionContext& ctx, const matrix::VerificationRequestEvent& request) {
  auto client = ctx.client.lock();
  auto session = client ? client->session() : std::nullopt;
  return session && request.sender == session->user_id && request.from_device == session->device_id;
}

}  // namespace

void ClientFfi::register_verification_request_handler(const std::shared_ptr<matrix::Client>& client,
                                                      const std::shared_ptr<SendHandler>& handler) {
  if (!client) return;
  {
    // The pre-sync and the main sync both ask; the second finds them installed.
    std::lock_guard lock(registrations_mutex_);
    if (verification_handlers_registered_) return;
    verification_handlers_registered_ = true;
  }
  // A weak client: the handlers live inside the client's own registry.
  auto ctx = std::make_shared<AdoptionContext>(AdoptionContext{runtime().executor(), client, handler,
                                                               verification_flows_, verification_tasks_,
                                                               verification_hooks_});
  auto to_device = client->event_handlers().add_to_device_handler(
      matrix::kVerificationRequestType, [ctx](const matrix::ToDeviceEvent& event) {
        auto request = matrix::read_to_device_verification_request(event);
        if (request && !sent_by_this_device(*ctx, *request)) adopt(*ctx, *request);
      });
  auto in_room = client->event_handlers().add_room_verification_request_handler(
      [ctx](const matrix::VerificationRequestEvent& request) { adopt(*ctx, request); });
  std::lock_guard lock(registrations_mutex_);
  handler_registrations_.push_back(std::move(to_device));
  handler_registrations_.push_back(std::move(in_room));
}

std::vector<matrix::EventHandlerHandle> ClientFfi::take_handler_registrations() {
  std::lock_guard lock(registrations_mutex_);
  verification_handlers_registered_ = false;
  return std::exchange(handler_registrations_, {});
}

}  // namespace morvane_sdk_ffi::client
