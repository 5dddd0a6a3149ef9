#include "client/room_list/invite_knock_records.hpp"

#include "client/room_list/room_record_builder.hpp"
#include "client/text_utils/text_utils.hpp"

namespace morvane_sdk_ffi::client::room_list {

namespace {

// What our own member event says of when and why: a full event gives its
// time and reason, a redacted one only its time, stripped state only the
// reason.
void read_membership(const matrix::RawStateEvent& event, std::uint64_t& timestamp_ms, std::string& reason) {
  if (event.form != matrix::StateEventForm::Stripped) {
    auto ts = event.origin_server_ts();
    timestamp_ms = ts && *ts > 0 ? static_cast<std::uint64_t>(*ts) : 0;
  }
  if (event.form == matrix::StateEventForm::Redacted) return;
  auto content = event.content();
  auto it = content.find("reason");
  if (it != content.end() && it->is_string()) reason = it->get<std::string>();
}

}  // namespace

std::vector<morvane_ffi::InviteInfo> invite_records(matrix::Client& client) {
  std::vector<morvane_ffi::InviteInfo> out;
  for (const auto& room : client.base().invited_rooms()) {
    if (!room) continue;
    const auto info = room->info();
    morvane_ffi::InviteInfo invite;
    invite.room_id = room->room_id();
    invite.room_name = text_utils::strip_bidi_overrides(info.display_name.text);
    invite.avatar_url = info.avatar_url.value_or("");
    invite.topic = info.topic.value_or("");
    invite.is_direct = info.is_direct();
    auto details = room->invite_details();
    if (details.ok()) {
      invite.inviter_id = details->inviter_id;
      if (details->inviter && details->inviter->display_name) {
        invite.inviter_name = text_utils::strip_bidi_overrides(*details->inviter->display_name);
      } else {
        invite.inviter_name = localpart(details->inviter_id);
      }
      if (details->inviter) invite.inviter_avatar_url = details->inviter->avatar_url.value_or("");
      read_membership(details->own_member.event, invite.invited_at_ms, invite.reason);
    }
    out.push_back(std::move(invite));
  }
  return out;
}

std::vector<morvane_ffi::KnockedRoomInfo> knocked_room_records(matrix::Client& client) {
  std::vector<morvane_ffi::KnockedRoomInfo> out;
  for (const auto& room : client.base().knocked_rooms()) {
    if (!room) continue;
    const auto info = room->info();
    morvane_ffi::KnockedRoomInfo knock;
    knock.room_id = room->room_id();
    knock.room_name = text_utils::strip_bidi_overrides(info.display_name.text);
    knock.avatar_url = info.avatar_url.value_or("");
    knock.topic = info.topic.value_or("");
    const auto own = room->own_user_id();
    if (!own.empty()) {
      if (auto member = room->member(own)) read_membership(member->event, knock.knocked_at_ms, knock.reason);
    }
    out.push_back(std::move(knock));
  }
  return out;
}

asio::awaitable<std::vector<morvane_ffi::InviteInfo>> build_invite_infos(std::shared_ptr<matrix::Client> client) {
  co_return invite_records(*client);
}

asio::awaitable<std::vector<morvane_ffi::KnockedRoomInfo>> build_knocked_room_infos(
    std::shared_ptr<matrix::Client> client) {
  co_return knocked_room_records(*client);
}

}  // namespace morvane_sdk_ffi::client::room_list
