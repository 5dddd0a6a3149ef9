#include "client/room_list/room_record_builder.hpp"

#include <algorithm>

#include "client/room_info_order.hpp"
#include "client/room_list/latest_preview.hpp"
#include "client/text_utils/text_utils.hpp"

namespace morvane_sdk_ffi::client::room_list {

namespace {

using nlohmann::json;

std::string string_or_empty(const json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Synced, unredacted state only: an invite's stripped state or a redacted
// event says nothing here.
std::optional<json> synced_content(const matrix::Room& room, const char* type) {
  auto event = room.get_state_event(type, "");
  if (!event.ok() || !*event || (*event)->form != matrix::StateEventForm::Full) return std::nullopt;
  return (*event)->content();
}

// The text/html body of the topic's text block, in either of its two shapes:
// a list of representations, or an object holding that list under "m.text".
std::string topic_html(const matrix::Room& room) {
  auto content = synced_content(room, "m.room.topic");
  if (!content || !content->is_object()) return {};
  auto block = content->find("m.topic");
  if (block == content->end()) return {};
  const json* list = &*block;
  if (block->is_object()) {
    auto text = block->find("m.text");
    if (text == block->end()) return {};
    list = &*text;
  }
  if (!list->is_array()) return {};
  for (const auto& item : *list) {
    if (string_or_empty(item, "mimetype") == "text/html") return string_or_empty(item, "body");
  }
  return {};
}

void read_tags(const matrix::Room& room, morvane_ffi::RoomInfo& out) {
  auto tags = room.account_data("m.tag");
  if (!tags.ok() || !*tags || !(*tags)->is_object()) return;
  auto map = (*tags)->find("tags");
  if (map == (*tags)->end() || !map->is_object()) return;
  out.is_favourite = map->contains("m.favourite");
  out.is_low_priority = map->contains("m.lowpriority");
}

// The children a space names with at least one via server, sorted bytewise
// and joined with U+0001. Redacted child events name nobody.
std::string space_child_ids(const matrix::Room& room) {
  auto events = room.get_state_events("m.space.child");
  if (!events.ok()) return {};
  std::vector<std::string> ids;
  for (const auto& [state_key, event] : *events) {
    if (event.form == matrix::StateEventForm::Redacted) continue;
    auto content = event.content();
    auto via = content.find("via");
    if (via == content.end() || !via->is_array() || via->empty()) continue;
    ids.push_back(state_key);
  }
  std::sort(ids.begin(), ids.end());
  std::string out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i != 0) out += '\x01';
    out += ids[i];
  }
  return out;
}

std::string history_visibility_word(const std::optional<std::string>& value) {
  if (value && (*value == "invited" || *value == "joined" || *value == "shared" || *value == "world_readable"))
    return *value;
  return "shared";
}

// The record carries only the rules the application knows; any other is empty.
std::string join_rule_word(const std::optional<std::string>& value) {
  if (!value) return {};
  for (const char* known : {"invite", "knock", "private", "restricted", "knock_restricted", "public"}) {
    if (*value == known) return *value;
  }
  return {};
}

std::uint64_t non_negative(std::optional<std::int64_t> value) {
  return value && *value > 0 ? static_cast<std::uint64_t>(*value) : 0;
}

}  // namespace

std::string localpart(const std::string& user_id) {
  std::string_view text = user_id;
  if (!text.empty() && text.front() == '@') text.remove_prefix(1);
  return std::string(text.substr(0, text.find(':')));
}

std::string member_display_name_local(const matrix::Room& room, const std::string& user_id) {
  auto member = room.member(user_id);
  if (member && member->display_name) return *member->display_name;
  return localpart(user_id);
}

BuiltRoom build_room_record(const matrix::Client& client, const matrix::Room& room) {
  const matrix::RoomInfo info = room.info();
  BuiltRoom built;
  auto& r = built.record;
  r.room_id = room.room_id();
  // Names are shown in lists beside other names: no text may reorder them.
  r.display_name = text_utils::strip_bidi_overrides(info.display_name.text);

  r.is_space = info.is_space;
  const auto messages = info.unread.messages;
  r.unread_count = messages;
  r.notification_count = std::min(info.unread.notifications, messages);
  r.mention_count = std::min(info.unread.mentions, messages);
  r.last_activity_ms = non_negative(info.latest_event.timestamp_ms());

  read_tags(room, r);
  r.topic = info.topic.value_or("");
  r.topic_html = topic_html(room);
  if (auto language = synced_content(room, kRoomLanguageEvent)) r.language = string_or_empty(*language, "language");
  if (r.is_space) r.space_child_ids = space_child_ids(room);

  const auto preview = latest_event_preview(info.latest_event);
  r.latest_event_kind = preview.kind;
  r.latest_event_body = preview.text;
  r.latest_event_sticker_url = preview.sticker_source;
  r.latest_event_image_url = preview.image_source;
  const auto own_user = client.user_id();
  if (!preview.kind.empty() && own_user) {
    auto sender = latest_event_sender(info.latest_event);
    if (sender && *sender != *own_user)
      r.latest_event_sender_name = text_utils::strip_bidi_overrides(member_display_name_local(room, *sender));
  }

  r.is_encrypted = info.is_encrypted();
  r.history_visibility = history_visibility_word(info.history_visibility);
  r.join_rule = join_rule_word(info.join_rule);
  r.guest_access = info.guest_access == "can_join";
  r.is_direct = info.is_direct();
  r.avatar_url = info.avatar_url.value_or("");

  if (info.predecessor) r.predecessor_room_id = info.predecessor->room_id;
  built.tombstoned = info.is_tombstoned();
  if (info.tombstone) {
    r.successor_room_id = info.tombstone->successor_room_id;
    r.successor_reason = info.tombstone->reason;
    if (!r.successor_room_id.empty()) {
      auto successor = client.get_room(r.successor_room_id);
      r.successor_joined = successor && successor->state() == matrix::RoomState::Joined;
    }
  }
  // A replaced room asks for no attention; its conversation goes on elsewhere.
  if (!r.successor_room_id.empty()) {
    r.notification_count = 0;
    r.mention_count = 0;
    r.unread_count = 0;
  }
  r.canonical_alias = info.canonical_alias.value_or("");
  return built;
}

bool listed_in_room_list(const BuiltRoom& built) {
  if (!built.tombstoned) return true;
  return !built.record.successor_room_id.empty() && !built.record.successor_joined;
}

asio::awaitable<morvane_ffi::RoomInfo> build_room_info_unfiltered(std::shared_ptr<matrix::Client> client,
                                                                  std::shared_ptr<matrix::Room> room,
                                                                  std::shared_ptr<backfill::AppCacheSlot> app_cache) {
  // The store is for the bridge information, which is filled elsewhere.
  (void)app_cache;
  co_return build_room_record(*client, *room).record;
}

asio::awaitable<std::optional<morvane_ffi::RoomInfo>> build_room_info(std::shared_ptr<matrix::Client> client,
                                                                     std::shared_ptr<matrix::Room> room,
                                                                     std::shared_ptr<backfill::AppCacheSlot> app_cache) {
  (void)app_cache;
  auto built = build_room_record(*client, *room);
  std::optional<morvane_ffi::RoomInfo> out;
  if (listed_in_room_list(built)) out = std::move(built.record);
  co_return out;
}

asio::awaitable<std::vector<morvane_ffi::RoomInfo>> build_room_infos(std::shared_ptr<matrix::Client> client,
                                                                     std::shared_ptr<backfill::AppCacheSlot> app_cache) {
  std::vector<morvane_ffi::RoomInfo> out;
  for (const auto& room : client->joined_rooms()) {
    auto record = co_await build_room_info(client, room, app_cache);
    if (record) out.push_back(std::move(*record));
  }
  sort_room_infos(out);
  co_return out;
}

}  // namespace morvane_sdk_ffi::client::room_list
