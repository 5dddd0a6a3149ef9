#include "matrix/timeline/redaction.hpp"

#include <array>
#include <string_view>

namespace matrix {

namespace {

bool kept_content_key(std::string_view type, std::string_view key) {
  if (type == "m.room.create") return true;
  if (type == "m.room.member") {
    return key == "membership" || key == "join_authorised_via_users_server" || key == "third_party_invite";
  }
  if (type == "m.room.join_rules") return key == "join_rule" || key == "allow";
  if (type == "m.room.history_visibility") return key == "history_visibility";
  if (type == "m.room.redaction") return key == "redacts";
  if (type == "m.room.power_levels") {
    static constexpr std::array<std::string_view, 9> kKept = {"ban",   "events", "events_default", "invite",
                                                              "kick",  "redact", "state_default",  "users",
                                                              "users_default"};
    for (auto k : kKept) {
      if (k == key) return true;
    }
  }
  return false;
}

bool kept_top_level_key(std::string_view key) {
  static constexpr std::array<std::string_view, 8> kKept = {"event_id", "type",    "room_id",          "sender",
                                                            "state_key", "content", "origin_server_ts", "redacts"};
  for (auto k : kKept) {
    if (k == key) return true;
  }
  return false;
}

}  // namespace

nlohmann::json redacted_event(const nlohmann::json& original, const nlohmann::json& redaction) {
  nlohmann::json out = nlohmann::json::object();
  if (!original.is_object()) return out;
  std::string_view type;
  if (auto it = original.find("type"); it != original.end() && it->is_string()) {
    type = it->get_ref<const std::string&>();
  }
  for (const auto& [key, value] : original.items()) {
    if (!kept_top_level_key(key) || key == "content") continue;
    out[key] = value;
  }
  nlohmann::json content = nlohmann::json::object();
  if (auto it = original.find("content"); it != original.end() && it->is_object()) {
    for (const auto& [key, value] : it->items()) {
      if (!kept_content_key(type, key)) continue;
      // Of a third-party invite only the signed block survives.
      if (type == "m.room.member" && key == "third_party_invite") {
        if (value.is_object() && value.contains("signed")) content[key] = {{"signed", value["signed"]}};
        continue;
      }
      content[key] = value;
    }
  }
  out["content"] = std::move(content);
  out["unsigned"] = {{"redacted_because", redaction}};
  // The previous state belongs to another event, which this redaction does not touch.
  if (auto it = original.find("unsigned"); it != original.end() && it->is_object() && original.contains("state_key")) {
    if (auto prev = it->find("prev_content"); prev != it->end()) out["unsigned"]["prev_content"] = *prev;
  }
  return out;
}

}  // namespace matrix
