#include "matrix/timeline/content_parsers.hpp"

#include "matrix/core/json_fields.hpp"

namespace matrix {

using namespace json_fields;

Result<StickerContent> sticker_from_json(const nlohmann::json& content) {
  if (!content.is_object()) return Error::parse("content is not an object");
  auto body = string_member(content, "body");
  if (!body) return Error::parse("missing or invalid body");
  auto source = media_source_from_json(content);
  if (!source) return Error::parse("missing or invalid url/file");
  MediaInfo info;
  if (const auto* value = object_member(content, "info")) info = MediaInfo::from_json(*value);
  return StickerContent{std::move(*body), std::move(info), std::move(*source)};
}

Result<CallInvite> call_invite_from_json(const nlohmann::json& content) {
  auto call_id = string_member(content, "call_id");
  if (!call_id) return Error::parse("missing or invalid call_id");
  CallInvite invite;
  invite.call_id = std::move(*call_id);
  invite.lifetime_ms = unsigned_member(content, "lifetime").value_or(0);
  if (const auto* version = member(content, "version")) {
    if (version->is_string()) {
      invite.version = version->get<std::string>();
    } else if (auto number = as_unsigned(*version)) {
      invite.version = std::to_string(*number);
    }
  }
  if (const auto* offer = object_member(content, "offer")) {
    auto sdp = string_member(*offer, "sdp");
    invite.has_video = sdp && sdp->find("m=video") != std::string::npos;
  }
  return invite;
}

bool is_rtc_notification_type(std::string_view t) {
  return t == "org.matrix.msc4075.rtc.notification" || t == "m.rtc.notification";
}

Result<RtcNotification> rtc_notification_from_json(std::string_view event_type, const nlohmann::json& content) {
  if (!content.is_object()) return Error::parse("content is not an object");
  RtcNotification n;
  n.event_type = std::string(event_type);
  n.notification_type = string_member(content, "notification_type").value_or("");
  n.call_intent = string_member(content, "m.call.intent");
  n.sender_ts = unsigned_member(content, "sender_ts").value_or(0);
  n.lifetime_ms = unsigned_member(content, "lifetime").value_or(0);
  if (const auto* mentions = object_member(content, "m.mentions")) {
    n.mentions_room = bool_member(*mentions, "room").value_or(false);
  }
  return n;
}

bool is_beacon_info_type(std::string_view t) { return t == "org.matrix.msc3672.beacon_info" || t == "m.beacon_info"; }
bool is_beacon_type(std::string_view t) { return t == "org.matrix.msc3672.beacon" || t == "m.beacon"; }

namespace {

std::optional<std::uint64_t> location_ts(const nlohmann::json& content) {
  auto ts = unsigned_member(content, "org.matrix.msc3488.ts");
  if (!ts) ts = unsigned_member(content, "m.ts");
  return ts;
}

}  // namespace

Result<BeaconInfo> beacon_info_from_json(const nlohmann::json& content, std::uint64_t origin_ts) {
  auto live = bool_member(content, "live");
  auto timeout = unsigned_member(content, "timeout");
  if (!live || !timeout) return Error::parse("missing or invalid live/timeout");
  BeaconInfo info;
  info.description = string_member(content, "description");
  info.live = *live;
  info.timeout_ms = *timeout;
  info.start_ts_ms = location_ts(content).value_or(origin_ts);
  const auto* asset = object_member(content, "org.matrix.msc3488.asset");
  if (!asset) asset = object_member(content, "m.asset");
  info.asset_type = (asset ? string_member(*asset, "type") : std::nullopt).value_or("m.self");
  return info;
}

Result<Beacon> beacon_from_json(const nlohmann::json& content, std::uint64_t origin_ts) {
  const auto* location = object_member(content, "org.matrix.msc3488.location");
  if (!location) location = object_member(content, "m.location");
  auto uri = location ? string_member(*location, "uri") : std::nullopt;
  if (!uri) return Error::parse("missing or invalid location uri");
  Beacon beacon;
  beacon.geo_uri = std::move(*uri);
  beacon.description = string_member(*location, "description");
  beacon.timestamp_ms = location_ts(content).value_or(origin_ts);
  return beacon;
}

namespace {

Result<ServerAclValues> acl_values(const nlohmann::json& content) {
  ServerAclValues values;
  if (member(content, "allow")) {
    auto allow = strings_member(content, "allow");
    if (!allow) return Error::parse("invalid allow");
    values.allow = std::move(*allow);
  }
  if (member(content, "deny")) {
    auto deny = strings_member(content, "deny");
    if (!deny) return Error::parse("invalid deny");
    values.deny = std::move(*deny);
  }
  if (member(content, "allow_ip_literals")) {
    auto flag = bool_member(content, "allow_ip_literals");
    if (!flag) return Error::parse("invalid allow_ip_literals");
    values.allow_ip_literals = *flag;
  }
  return values;
}

}  // namespace

Result<StateDetails> state_details_from_json(std::string_view event_type, const nlohmann::json& content,
                                             const std::optional<nlohmann::json>& prev_content) {
  if (!content.is_object()) return Error::parse("content is not an object");
  const nlohmann::json* previous = prev_content && prev_content->is_object() ? &*prev_content : nullptr;

  if (event_type == "m.room.name") {
    auto name = string_member(content, "name");
    if (!name) return Error::parse("missing or invalid name");
    return StateDetails{RoomNameState{std::move(*name), previous ? string_member(*previous, "name") : std::nullopt}};
  }
  if (event_type == "m.room.topic") {
    auto topic = string_member(content, "topic");
    if (!topic) return Error::parse("missing or invalid topic");
    return StateDetails{RoomTopicState{std::move(*topic)}};
  }
  if (event_type == "m.room.pinned_events") {
    auto pinned = strings_member(content, "pinned");
    if (!pinned) return Error::parse("missing or invalid pinned");
    PinnedEventsState state{std::move(*pinned), std::nullopt};
    // A previous list that cannot be read counts as an empty one.
    if (previous) state.previous = strings_member(*previous, "pinned").value_or(std::vector<std::string>{});
    return StateDetails{std::move(state)};
  }
  if (event_type == "m.room.server_acl") {
    auto current = acl_values(content);
    if (!current) return std::move(current).error();
    ServerAclState state{std::move(*current), std::nullopt};
    if (previous) {
      auto old = acl_values(*previous);
      if (old) state.previous = std::move(*old);
    }
    return StateDetails{std::move(state)};
  }
  if (event_type == "m.room.tombstone") {
    auto room = string_member(content, "replacement_room");
    if (!room) return Error::parse("missing or invalid replacement_room");
    return StateDetails{TombstoneState{string_member(content, "body").value_or(""), std::move(*room)}};
  }
  return StateDetails{std::monostate{}};
}

}  // namespace matrix
