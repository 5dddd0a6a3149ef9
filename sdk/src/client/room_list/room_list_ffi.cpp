// The blocking room-list queries of the engine object. They run the same
// builders as the room-list job, on the runtime, while the calling
// application thread waits.

#include "client/client_ffi.hpp"
#include "client/room_list/invite_knock_records.hpp"
#include "client/room_list/room_record_builder.hpp"
#include "matrix/api/room_id.hpp"

namespace morvane_sdk_ffi::client {

std::vector<morvane_ffi::RoomInfo> ClientFfi::room_info_by_id(std::string_view room_id) const {
  auto signed_in = client();
  if (!signed_in) return {};
  auto id = matrix::parse_room_id(room_id);
  if (!id.ok()) return {};
  auto room = signed_in->get_room(*id);
  if (!room || room->state() != matrix::RoomState::Joined) return {};
  auto built = runtime().block_on(room_list::build_room_info_unfiltered(signed_in, room, app_cache_db()));
  if (!built.ok()) return {};
  return {std::move(*built)};
}

std::vector<morvane_ffi::InviteInfo> ClientFfi::list_invites() const {
  auto signed_in = client();
  if (!signed_in) return {};
  auto invites = runtime().block_on(room_list::build_invite_infos(signed_in));
  if (!invites.ok()) return {};
  return std::move(*invites);
}

std::vector<morvane_ffi::KnockedRoomInfo> ClientFfi::list_my_knocks() const {
  auto signed_in = client();
  if (!signed_in) return {};
  auto knocks = runtime().block_on(room_list::build_knocked_room_infos(signed_in));
  if (!knocks.ok()) return {};
  return std::move(*knocks);
}

}  // namespace morvane_sdk_ffi::client
