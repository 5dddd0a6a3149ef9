// The tasks that follow one verification flow and tell the application.

#include <asio/this_coro.hpp>

#include "client/verification_sas_support.hpp"

namespace morvane_sdk_ffi::client::verification {

namespace mv = matrix::crypto::verification;

namespace {

// Callbacks go to the holder the task started with, one at a time.
template <class F>
void report(const std::shared_ptr<SendHandler>& handler, F&& call) {
  if (!handler) return;
  std::lock_guard lock(handler->mutex);
  if (handler->bridge) call(*handler->bridge);
}

// The next state of a stream; after falling behind, the current one.
template <class State, class Handle>
asio::awaitable<std::optional<State>> next_state(typename matrix::Broadcast<State>::Receiver& updates,
                                                 const Handle& handle) {
  auto item = co_await updates.receive();
  if (!item) co_return std::nullopt;
  if (auto* state = std::get_if<State>(&*item)) co_return *state;
  co_return handle.state();
}

}  // namespace

asio::awaitable<void> watch_verification_request(std::string flow_id, mv::VerificationRequest request,
                                                 FlowEntry entry, std::shared_ptr<SendHandler> handler,
                                                 std::shared_ptr<SasCache> sas_cache,
                                                 std::shared_ptr<VerificationTasks> tasks) {
  const std::string other_user = request.other_user_id();
  const bool we_started = request.we_started();
  std::optional<FlowEntry> owned(std::move(entry));
  // Subscribed before the first look, so no change falls in between.
  auto updates = request.subscribe();
  std::optional<mv::RequestState> state = request.state();
  std::optional<mv::RequestPhase> handled;
  while (state) {
    if (state->phase != handled) {
      handled = state->phase;
      switch (state->phase) {
        case mv::RequestPhase::Created:
        case mv::RequestPhase::Requested:
          break;
        case mv::RequestPhase::Ready:
          if (we_started) {
            report(handler, [&](const morvane_ffi::EventHandlerBridge& bridge) {
              bridge.on_verification_request(flow_id, other_user, state->other_device_id, false);
            });
          }
          break;
        case mv::RequestPhase::Transitioned: {
          auto sas = request.sas();
          if (sas) {
            auto executor = co_await asio::this_coro::executor;
            auto task = matrix::spawn(executor, watch_sas(flow_id, std::move(owned), std::move(*sas), handler, sas_cache));
            owned.reset();
            track_task(*tasks, std::move(task));
          }
          co_return;
        }
        case mv::RequestPhase::Done:
          report(handler, [&](const morvane_ffi::EventHandlerBridge& bridge) { bridge.on_verification_done(flow_id); });
          co_return;
        case mv::RequestPhase::Cancelled:
          report(handler, [&](const morvane_ffi::EventHandlerBridge& bridge) {
            bridge.on_verification_cancelled(flow_id, state->cancel_code);
          });
          co_return;
      }
    }
    state = co_await next_state<mv::RequestState>(updates, request);
  }
}

asio::awaitable<void> watch_sas(std::string flow_id, std::optional<FlowEntry> entry, mv::SasVerification sas,
                                std::shared_ptr<SendHandler> handler, std::shared_ptr<SasCache> sas_cache) {
  auto updates = sas.subscribe();
  std::optional<mv::SasState> state = sas.state();
  std::optional<mv::SasPhase> handled;
  while (state) {
    // Strings are reported each time they arrive; other states once.
    if (state->phase != handled || state->phase == mv::SasPhase::KeysExchanged) {
      handled = state->phase;
      switch (state->phase) {
        case mv::SasPhase::KeysExchanged: {
          std::optional<EmojiPairs> emoji;
          if (state->emoji) {
            emoji.emplace();
            for (const auto& e : *state->emoji) emoji->emplace_back(e.symbol, e.description);
          }
          auto record = sas_payload(emoji, state->decimals);
          {
            std::lock_guard lock(sas_cache->mutex);
            sas_cache->entries.insert_or_assign(flow_id, record);
          }
          report(handler, [&](const morvane_ffi::EventHandlerBridge& bridge) { bridge.on_sas_ready(flow_id, record); });
          break;
        }
        case mv::SasPhase::Done:
        case mv::SasPhase::Cancelled: {
          const bool done = state->phase == mv::SasPhase::Done;
          report(handler, [&](const morvane_ffi::EventHandlerBridge& bridge) {
            if (done) {
              bridge.on_verification_done(flow_id);
            } else {
              bridge.on_verification_cancelled(flow_id, state->cancel_code);
            }
          });
          {
            std::lock_guard lock(sas_cache->mutex);
            sas_cache->entries.erase(flow_id);
          }
          co_return;
        }
        default:
          break;
      }
    }
    state = co_await next_state<mv::SasState>(updates, sas);
  }
  (void)entry;
}

}  // namespace morvane_sdk_ffi::client::verification
