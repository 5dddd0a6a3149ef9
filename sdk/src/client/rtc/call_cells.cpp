#include "client/rtc/call_cells.hpp"

#include <utility>

#include "client/rtc/session_handlers.hpp"
#include "client/rtc/sink.hpp"
#include "client/rtc/sticky.hpp"

namespace morvane_sdk_ffi::client::rtc {

void register_sync_sink(CallCells& cells, const std::string& user_id, std::shared_ptr<SendHandler> holder) {
  auto sink = make_bridge_sink(std::move(holder));
  {
    std::lock_guard lock(cells.mutex);
    cells.sink_user_id = user_id;
    cells.sink = sink;
  }
  register_sink(user_id, std::move(sink));
  cells.sink_registered.store(true);
}

void drop_own_sink(CallCells& cells) {
  std::string user_id;
  std::shared_ptr<RtcEventSink> ours;
  {
    std::lock_guard lock(cells.mutex);
    user_id = cells.sink_user_id;
    ours = cells.sink.lock();
  }
  if (ours) unregister_sink_if(user_id, ours);
}

void release_sync_sink(CallCells& cells, const std::optional<std::string>& user_id) {
  if (cells.sink_registered.exchange(false) && user_id) unregister_sink(*user_id);
}

std::vector<matrix::EventHandlerHandle> register_call_handlers(const std::shared_ptr<matrix::Client>& client) {
  // The sticky feed comes first, so a ring that is also a sticky event is
  // already in the store when the ring handler asks who owns it.
  auto handles = sticky::store_for(client->user_id().value_or(""))->attach(client->event_handlers());
  handles.push_back(session::register_msc3401_invitation_handler(client));
  for (auto& handle : session::register_rtc_notification_handler(client)) handles.push_back(std::move(handle));
  return handles;
}

}  // namespace morvane_sdk_ffi::client::rtc
