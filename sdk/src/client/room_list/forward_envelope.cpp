#include "client/room_list/forward_envelope.hpp"

#include <limits>

namespace morvane_sdk_ffi::client::msc4553 {

namespace {

using nlohmann::json;

bool content_passes(const json& content, std::string_view event_type) {
  if (!content.is_object()) return false;
  auto is_string = [&](const char* key) {
    auto it = content.find(key);
    return it != content.end() && it->is_string();
  };
  if (event_type == "m.room.message") return is_string("msgtype") && is_string("body");
  if (event_type == "m.sticker") {
    auto file = content.find("file");
    return is_string("body") && (is_string("url") || (file != content.end() && file->is_object()));
  }
  return false;
}

std::optional<std::string> string_member(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::optional<Envelope> parse(const json& content, std::string_view event_type) {
  if (!content.is_object()) return std::nullopt;
  const json* envelope = nullptr;
  for (auto key : {kForwardKey, kForwardKeyLegacy}) {
    auto it = content.find(std::string(key));
    if (it != content.end() && it->is_object()) {
      envelope = &*it;
      break;
    }
  }
  if (!envelope) return std::nullopt;
  Envelope out;
  if (auto inner = envelope->find("content"); inner != envelope->end() && content_passes(*inner, event_type))
    out.content = *inner;
  out.sender = string_member(*envelope, "sender");
  out.room_id = string_member(*envelope, "room_id");
  out.event_id = string_member(*envelope, "event_id");
  if (auto ts = envelope->find("origin_server_ts"); ts != envelope->end()) {
    if (ts->is_number_integer() && !(ts->is_number_unsigned() &&
                                     ts->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())))
      out.origin_server_ts = ts->get<std::int64_t>();
  }
  return out;
}

std::optional<json> display_event(const json& event) {
  if (!event.is_object()) return std::nullopt;
  auto type = event.find("type");
  auto content = event.find("content");
  if (type == event.end() || !type->is_string() || content == event.end()) return std::nullopt;
  auto envelope = parse(*content, type->get<std::string>());
  if (!envelope || !envelope->content) return std::nullopt;
  json shown = event;
  shown["content"] = without_relations(std::move(*envelope->content));
  return shown;
}

json without_relations(json value) {
  if (value.is_object()) {
    value.erase("m.relates_to");
    value.erase("m.mentions");
  }
  return value;
}

bool mentions_forward_key(std::string_view raw) {
  return raw.find(kForwardKey) != std::string_view::npos || raw.find(kForwardKeyLegacy) != std::string_view::npos;
}

}  // namespace morvane_sdk_ffi::client::msc4553
