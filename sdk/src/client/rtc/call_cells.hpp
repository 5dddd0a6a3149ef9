#pragma once

// What the engine object keeps for calls between operations: whether its
// call-event sink is registered, and the pending call teardown.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/rtc/pending_teardown.hpp"
#include "client/rtc/sink.hpp"
#include "client/send_handler.hpp"
#include "matrix/base/event_handlers.hpp"
#include "matrix/client/client.hpp"

namespace morvane_sdk_ffi::client::rtc {

struct CallCells {
  std::atomic<bool> sink_registered{false};
  rtc_ffi::PendingTeardown pending_teardown;
  // The sink this engine object registered last, and under which user id.
  std::mutex mutex;
  std::string sink_user_id;
  std::weak_ptr<RtcEventSink> sink;
};

// A sync start's call-event sink, over `holder`, under `user_id` (empty for
// a client without one).
void register_sync_sink(CallCells& cells, const std::string& user_id, std::shared_ptr<SendHandler> holder);
// At logout: forgets the account's sink when one was registered.
void release_sync_sink(CallCells& cells, const std::optional<std::string>& user_id);
// When the engine object goes: forgets its sink unless another engine object
// of the same user has replaced it since, so the registry never keeps the
// application's callback object past its engine.
void drop_own_sink(CallCells& cells);

// The call handlers of a sync start, in registration order: the sticky
// events' feed, the legacy invitation handler, the two ring handlers.
std::vector<matrix::EventHandlerHandle> register_call_handlers(const std::shared_ptr<matrix::Client>& client);

}  // namespace morvane_sdk_ffi::client::rtc
