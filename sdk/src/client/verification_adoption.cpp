#include "client/verification_adoption.hpp"

#include <asio/this_coro.hpp>

#include "client/logging.hpp"
#include "matrix/core/log.hpp"
#include "matrix/runtime/time.hpp"

namespace morvane_sdk_ffi::client::sync {

VerificationAdoptionHooks library_adoption_hooks(std::shared_ptr<verification::SasCache> sas_cache) {
  VerificationAdoptionHooks hooks;
  hooks.find_request = [](matrix::Client& client, const std::string& sender, const std::string& flow_id) {
    auto* machine = verification::verification_machine(client);
    return machine && machine->get_request(sender, flow_id).has_value();
  };
  hooks.start_watcher = [sas_cache](asio::any_io_executor executor, verification::FlowEntry entry,
                                    const AdoptedRequest& adopted) -> matrix::JoinHandle<void> {
    auto* machine = adopted.client ? verification::verification_machine(*adopted.client) : nullptr;
    auto request = machine ? machine->get_request(adopted.sender, adopted.flow_id) : std::nullopt;
    // Shown a moment ago; gone only when the machine forgot it meanwhile.
    if (!request) return {};
    return matrix::spawn(executor, verification::watch_verification_request(adopted.flow_id, std::move(*request),
                                                                            std::move(entry), adopted.handler,
                                                                            sas_cache, adopted.tasks));
  };
  return hooks;
}

asio::awaitable<void> adopt_incoming_verification_request(std::string flow_id, std::string sender,
                                                          std::string from_device,
                                                          std::shared_ptr<matrix::Client> client,
                                                          std::shared_ptr<SendHandler> handler,
                                                          std::shared_ptr<verification::FlowRegistry> flows,
                                                          std::shared_ptr<verification::VerificationTasks> tasks,
                                                          VerificationAdoptionHooks hooks) {
  auto log = matrix::log::get(kEngineLogTarget);
  // The library may not have taken the request in yet when its event reaches
  // us; give it about three seconds.
  bool found = false;
  auto wait = kVerificationFirstWait;
  for (int attempt = 0; attempt < kVerificationLookupAttempts && !found; ++attempt) {
    co_await matrix::sleep_for(wait);
    found = client && hooks.find_request && hooks.find_request(*client, sender, flow_id);
    wait *= 2;
  }
  if (!found) {
    log->warn("verification request {} from {} not visible after retries; dropped", flow_id, sender);
    co_return;
  }

  const auto refusal = verification::register_incoming_flow(*flows, flow_id, sender);
  if (refusal) {
    log->warn("ignoring verification request {} from {}: {}", flow_id, sender, verification::refusal_name(*refusal));
    co_return;
  }

  if (handler) {
    std::lock_guard lock(handler->mutex);
    if (handler->bridge) handler->bridge->on_verification_request(flow_id, sender, from_device, true);
  }
  verification::FlowEntry entry(flow_id, flows);
  auto executor = co_await asio::this_coro::executor;
  matrix::JoinHandle<void> watcher;
  if (hooks.start_watcher)
    watcher = hooks.start_watcher(executor, std::move(entry), AdoptedRequest{flow_id, sender, client, handler, tasks});
  if (watcher.valid()) {
    std::lock_guard lock(tasks->mutex);
    tasks->tasks.push_back(std::move(watcher));
  }
}

}  // namespace morvane_sdk_ffi::client::sync
