#include "matrix/api/json_reader.hpp"
#include "matrix/sync/sliding_sync_types.hpp"

namespace matrix {
namespace {

SlidingSyncRoom read_room(JsonReader& r) {
  SlidingSyncRoom room;
  room.name = r.nullable_string("name");
  room.avatar = r.nullable_string("avatar");
  if (r.has("heroes")) {
    std::vector<SlidingSyncHero> heroes;
    for (auto& h : r.elements("heroes")) {
      SlidingSyncHero hero;
      hero.user_id = h.required_string("user_id");
      hero.displayname = h.string("displayname");
      hero.avatar_url = h.string("avatar_url");
      heroes.push_back(std::move(hero));
    }
    room.heroes = std::move(heroes);
  }
  room.initial = r.flag("initial");
  // Servers before the rename send the unstable name.
  room.expanded_timeline = r.has("expanded_timeline") ? r.flag("expanded_timeline") : r.flag("unstable_expanded_timeline");
  room.required_state = r.objects("required_state");
  room.timeline = r.objects("timeline");
  room.prev_batch = r.string("prev_batch");
  room.limited = r.flag("limited");
  room.num_live = r.integer("num_live");
  room.bump_stamp = r.integer("bump_stamp");
  room.joined_count = r.integer("joined_count");
  room.invited_count = r.integer("invited_count");
  room.notification_count = r.integer("notification_count");
  room.highlight_count = r.integer("highlight_count");
  // Synapse still calls it invite_state.
  if (r.has("stripped_state"))
    room.stripped_state = r.objects("stripped_state");
  else if (r.has("invite_state"))
    room.stripped_state = r.objects("invite_state");
  room.is_dm = r.boolean("is_dm");
  room.timestamp = r.integer("timestamp");
  room.membership = r.string("membership");
  return room;
}

EphemeralExtension read_ephemeral(JsonReader& r) {
  EphemeralExtension out;
  for (auto& [room_id, event] : r.children("rooms")) out.rooms.emplace(room_id, event.take());
  return out;
}

SlidingSyncExtensions read_extensions(JsonReader& r) {
  SlidingSyncExtensions out;
  if (auto td = r.child("to_device")) {
    ToDeviceExtension ext;
    ext.next_batch = td->required_string("next_batch");
    ext.events = td->objects("events");
    out.to_device = std::move(ext);
  }
  if (auto e2ee = r.child("e2ee")) {
    E2eeExtension ext;
    if (auto lists = e2ee->child("device_lists")) {
      ext.device_lists_changed = lists->strings("changed");
      ext.device_lists_left = lists->strings("left");
    }
    ext.device_one_time_keys_count = e2ee->integer_map("device_one_time_keys_count");
    ext.device_unused_fallback_key_types = e2ee->optional_strings("device_unused_fallback_key_types");
    out.e2ee = std::move(ext);
  }
  if (auto ad = r.child("account_data")) {
    AccountDataExtension ext;
    ext.global = ad->objects("global");
    if (ad->has("rooms")) {
      JsonReader rooms = *ad->child("rooms");
      for (const auto& [room_id, events] : rooms.json().items()) {
        (void)events;
        ext.rooms.emplace(room_id, rooms.objects(room_id));
      }
    }
    out.account_data = std::move(ext);
  }
  if (auto receipts = r.child("receipts")) out.receipts = read_ephemeral(*receipts);
  if (auto typing = r.child("typing")) out.typing = read_ephemeral(*typing);
  return out;
}

Result<SlidingSyncResponse> read_response(JsonReader& r) {
  SlidingSyncResponse out;
  out.pos = r.required_string("pos");
  for (auto& [name, list] : r.children("lists")) {
    SlidingSyncListResult result;
    if (!list.has("count")) list.fail("count", "missing");
    result.count = list.integer("count").value_or(0);
    out.lists.emplace(name, result);
  }
  for (auto& [room_id, room] : r.children("rooms")) out.rooms.emplace(room_id, read_room(room));
  if (auto extensions = r.child("extensions")) out.extensions = read_extensions(*extensions);
  if (r.failed()) return r.error();
  return out;
}

}  // namespace

Result<SlidingSyncResponse> parse_sliding_sync_response(const nlohmann::json& body) {
  JsonReader r(body, "");
  return read_response(r);
}

Result<SlidingSyncResponse> parse_sliding_sync_response(nlohmann::json&& body) {
  auto r = JsonReader::consuming(body, "");
  return read_response(r);
}

Result<SlidingSyncResponse> parse_sliding_sync_response(std::string_view text) {
  auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return Error::parse("sliding sync: malformed JSON");
  return parse_sliding_sync_response(std::move(json));
}

}  // namespace matrix
