// Verification operations of the engine object: requesting, accepting,
// starting and confirming the SAS, and cancelling.

#include "client/client_ffi.hpp"
#include "client/op_result.hpp"
#include "client/verification_sas_support.hpp"
#include "matrix/crypto/encryption_sync.hpp"

namespace morvane_sdk_ffi::client {

namespace mv = matrix::crypto::verification;
using verification::FlowEntry;
using verification::FlowRegistry;
using verification::SasCache;
using verification::VerificationTasks;

namespace {

struct FlowContext {
  std::shared_ptr<matrix::Client> client;
  std::shared_ptr<SendHandler> handler;
  std::shared_ptr<FlowRegistry> flows;
  std::shared_ptr<SasCache> sas_cache;
  std::shared_ptr<VerificationTasks> tasks;
};

std::optional<std::string> registered_user(FlowRegistry& flows, const std::string& flow_id) {
  std::lock_guard lock(flows.mutex);
  auto found = flows.flows.find(flow_id);
  if (found == flows.flows.end()) return std::nullopt;
  return found->second;
}

asio::awaitable<matrix::Result<std::string>> request_body(std::optional<std::string> target, FlowContext ctx) {
  std::string user_id;
  if (target) {
    if (auto bad = verification::user_id_error(*target)) co_return matrix::Error::invalid_argument(*bad);
    user_id = *target;
  } else {
    auto own = ctx.client->user_id();
    if (!own) co_return matrix::Error::invalid_argument("not logged in");
    user_id = *own;
  }
  auto encryption = ctx.client->encryption();
  if (!encryption) co_return matrix::Error::invalid_argument("no cross-signing identity for this user");
  // The user's devices are their identity as far as this device can tell.
  matrix::Status refreshed = co_await encryption->refresh_devices_for_verification(user_id);
  if (!refreshed.ok()) co_return std::move(refreshed).error();
  auto requested = encryption->verification().request_verification(user_id);
  if (!requested.ok()) co_return matrix::Error::invalid_argument("no cross-signing identity for this user");
  auto request = std::move(requested->first);
  matrix::Status sent = co_await verification::send_verification(ctx.client, std::move(requested->second));
  if (!sent.ok()) {
    // The other side never heard of it; end it here too.
    static_cast<void>(request.cancel(mv::kCancelUser));
    co_return std::move(sent).error();
  }
  std::string flow_id = request.flow_id();
  {
    std::lock_guard lock(ctx.flows->mutex);
    ctx.flows->flows.insert_or_assign(flow_id, request.other_user_id());
  }
  auto executor = co_await asio::this_coro::executor;
  auto watcher = matrix::spawn(executor, verification::watch_verification_request(
                                             flow_id, request, FlowEntry(flow_id, ctx.flows), ctx.handler,
                                             ctx.sas_cache, ctx.tasks));
  {
    std::lock_guard lock(ctx.tasks->mutex);
    ctx.tasks->tasks.push_back(std::move(watcher));
  }
  co_return flow_id;
}

asio::awaitable<matrix::Status> accept_body(std::string user_id, std::string flow_id,
                                            std::shared_ptr<matrix::Client> client) {
  if (auto bad = verification::user_id_error(user_id)) co_return matrix::Error::invalid_argument(*bad);
  auto request = co_await verification::lookup_verification_request_with_retry(client, user_id, flow_id);
  if (!request) co_return matrix::Error::invalid_argument("verification request not found");
  auto ready = request->accept();
  if (!ready) co_return matrix::Status{};
  matrix::Status sent = co_await verification::send_verification(client, std::move(*ready));
  co_return sent;
}

asio::awaitable<matrix::Status> cancel_body(std::string user_id, std::string flow_id,
                                            std::shared_ptr<matrix::Client> client) {
  if (auto bad = verification::user_id_error(user_id)) co_return matrix::Error::invalid_argument(*bad);
  auto* machine = verification::verification_machine(*client);
  if (!machine) co_return matrix::Status{};
  std::optional<mv::OutgoingVerificationMessage> cancel;
  if (auto sas = machine->get_sas(user_id, flow_id)) {
    cancel = sas->cancel(mv::kCancelUser);
  } else if (auto request = machine->get_request(user_id, flow_id)) {
    cancel = request->cancel(mv::kCancelUser);
  }
  if (!cancel) co_return matrix::Status{};
  matrix::Status sent = co_await verification::send_verification(client, std::move(*cancel));
  co_return sent;
}

asio::awaitable<matrix::Status> start_body(std::string user_id, std::string flow_id, FlowContext ctx) {
  if (auto bad = verification::user_id_error(user_id)) co_return matrix::Error::invalid_argument(*bad);
  auto request = co_await verification::lookup_verification_request_with_retry(ctx.client, user_id, flow_id);
  if (!request) co_return matrix::Error::invalid_argument("verification request not found");
  auto started = request->start_sas();
  std::optional<mv::SasVerification> sas;
  std::optional<matrix::Error> failure;
  if (started.ok() && started->has_value()) {
    auto [handle, message] = std::move(**started);
    matrix::Status sent = co_await verification::send_verification(ctx.client, std::move(message));
    if (!sent.ok()) {
      static_cast<void>(handle.cancel(mv::kCancelUser));
      co_return std::move(sent).error();
    }
    sas = std::move(handle);
  } else {
    if (!started.ok()) failure = std::move(started).error();
    // The flow may have a SAS already, one the other side started.
    sas = co_await verification::lookup_sas_with_retry(ctx.client, user_id, flow_id);
    if (!sas) {
      if (failure) co_return std::move(*failure);
      co_return matrix::Error::invalid_argument("SAS not supported");
    }
  }
  auto executor = co_await asio::this_coro::executor;
  auto watcher = matrix::spawn(executor, verification::watch_sas(flow_id, FlowEntry(flow_id, ctx.flows),
                                                                 std::move(*sas), ctx.handler, ctx.sas_cache));
  verification::track_task(*ctx.tasks, std::move(watcher));
  co_return matrix::Status{};
}

asio::awaitable<matrix::Status> confirm_body(std::string user_id, std::string flow_id,
                                             std::shared_ptr<matrix::Client> client) {
  if (auto bad = verification::user_id_error(user_id)) co_return matrix::Error::invalid_argument(*bad);
  auto sas = co_await verification::lookup_sas_with_retry(client, user_id, flow_id);
  if (!sas) co_return matrix::Error::invalid_argument("verification not found");
  auto messages = sas->confirm();
  if (!messages.ok()) co_return std::move(messages).error();
  matrix::Status outcome;
  for (auto& message : *messages) {
    matrix::Status sent = co_await verification::send_verification(client, std::move(message));
    if (!sent.ok() && outcome.ok()) outcome = std::move(sent);
  }
  co_return outcome;
}

morvane_ffi::OpResult result_of(const matrix::Status& status) {
  if (!status.ok()) return err(status.error().message);
  return ok();
}

}  // namespace

morvane_ffi::OpResult ClientFfi::request_self_verification() const { return request_verification_of(std::nullopt); }

morvane_ffi::OpResult ClientFfi::request_user_verification(std::string_view user_id) const {
  if (user_id.empty()) return err("empty user id");
  return request_verification_of(std::string(user_id));
}

morvane_ffi::OpResult ClientFfi::request_verification_of(std::optional<std::string> user_id) const {
  auto signed_in = client();
  if (!signed_in) return err("not logged in");
  auto handler = handler_slot();
  if (!handler) return err("not syncing");
  FlowContext ctx{std::move(signed_in), std::move(handler), verification_flows_, sas_cache_, verification_tasks_};
  auto guard = in_flight_guard("verification request");
  auto flow_id = runtime().block_on(request_body(std::move(user_id), std::move(ctx)));
  if (!flow_id.ok()) return err(flow_id.error().message);
  return ok(*flow_id);
}

morvane_ffi::OpResult ClientFfi::accept_verification(std::string_view flow_id) const {
  auto signed_in = client();
  if (!signed_in) return err("not logged in");
  auto user = registered_user(*verification_flows_, std::string(flow_id));
  if (!user) return err("no pending verification request for this flow_id");
  auto guard = in_flight_guard("verification accept");
  return result_of(runtime().block_on(accept_body(std::move(*user), std::string(flow_id), std::move(signed_in))));
}

morvane_ffi::OpResult ClientFfi::cancel_verification(std::string_view flow_id) const {
  auto signed_in = client();
  if (!signed_in) return err("not logged in");
  auto user = registered_user(*verification_flows_, std::string(flow_id));
  if (!user) return err("no active verification for this flow_id");
  auto guard = in_flight_guard("verification cancel");
  return result_of(runtime().block_on(cancel_body(std::move(*user), std::string(flow_id), std::move(signed_in))));
}

morvane_ffi::OpResult ClientFfi::start_sas(std::string_view flow_id) const {
  auto signed_in = client();
  if (!signed_in) return err("not logged in");
  auto user = registered_user(*verification_flows_, std::string(flow_id));
  if (!user) return err("no pending verification request for this flow_id");
  auto handler = handler_slot();
  if (!handler) return err("not syncing");
  FlowContext ctx{std::move(signed_in), std::move(handler), verification_flows_, sas_cache_, verification_tasks_};
  auto guard = in_flight_guard("verification start");
  return result_of(runtime().block_on(start_body(std::move(*user), std::string(flow_id), std::move(ctx))));
}

morvane_ffi::VerificationSas ClientFfi::get_sas(std::string_view flow_id) const {
  std::lock_guard lock(sas_cache_->mutex);
  auto found = sas_cache_->entries.find(std::string(flow_id));
  if (found == sas_cache_->entries.end()) return {};
  return found->second;
}

morvane_ffi::OpResult ClientFfi::confirm_sas(std::string_view flow_id) const {
  auto signed_in = client();
  if (!signed_in) return err("not logged in");
  auto user = registered_user(*verification_flows_, std::string(flow_id));
  if (!user) return err("no active SAS for this flow_id");
  auto guard = in_flight_guard("verification confirm");
  return result_of(runtime().block_on(confirm_body(std::move(*user), std::string(flow_id), std::move(signed_in))));
}

}  // namespace morvane_sdk_ffi::client
