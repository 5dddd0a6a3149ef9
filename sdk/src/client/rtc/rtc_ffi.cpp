#include <string>

#include "client/client_ffi.hpp"
#include "client/rtc/invites.hpp"
#include "matrix/api/room_id.hpp"

namespace morvane_sdk_ffi::client {

void ClientFfi::rtc_decline_invite_async(std::string_view room_id, std::string_view event_id) const {
  auto c = client();
  if (!c || event_id.empty()) return;
  auto room = matrix::parse_room_id(room_id);
  if (!room.ok()) return;
  rtc::invites::queue_decline(runtime().executor(), std::move(c), *room, std::string(event_id));
}

}  // namespace morvane_sdk_ffi::client
