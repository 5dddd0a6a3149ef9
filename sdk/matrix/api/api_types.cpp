#include "matrix/api/api_types.hpp"

#include <algorithm>

#include "matrix/api/json_reader.hpp"

namespace matrix {

bool Versions::has_unstable_feature(std::string_view feature) const {
  auto it = unstable_features.find(feature);
  return it != unstable_features.end() && it->second;
}

bool Versions::has_version(std::string_view version) const {
  return std::find(versions.begin(), versions.end(), version) != versions.end();
}

Result<Versions> parse_versions(const nlohmann::json& body) {
  JsonReader r(body, "versions");
  Versions out;
  if (!r.has("versions")) r.fail("versions", "missing");
  out.versions = r.strings("versions");
  if (auto features = r.child("unstable_features")) {
    for (const auto& [name, value] : features->json().items()) {
      // Servers have been seen to send odd values here; a feature that is not
      // plainly `true` is simply not offered.
      out.unstable_features.emplace(name, value.is_boolean() && value.get<bool>());
    }
  }
  if (r.failed()) return r.error();
  return out;
}

Result<WhoAmI> parse_whoami(const nlohmann::json& body) {
  JsonReader r(body, "whoami");
  WhoAmI out;
  out.user_id = r.required_string("user_id");
  out.device_id = r.string("device_id");
  out.is_guest = r.flag("is_guest");
  if (r.failed()) return r.error();
  return out;
}

Result<MessagesPage> parse_messages(const nlohmann::json& body) {
  JsonReader r(body, "messages");
  MessagesPage out;
  if (!r.has("chunk")) r.fail("chunk", "missing");
  out.chunk = r.objects("chunk");
  out.start = r.required_string("start");
  out.end = r.string("end");
  out.state = r.objects("state");
  if (r.failed()) return r.error();
  return out;
}

Result<Session> parse_login_session(const nlohmann::json& body, std::string homeserver_url) {
  JsonReader r(body, "login");
  Session s;
  s.homeserver_url = std::move(homeserver_url);
  s.user_id = r.required_string("user_id");
  s.device_id = r.required_string("device_id");
  s.access_token = r.required_string("access_token");
  s.refresh_token = r.string("refresh_token");
  if (r.failed()) return r.error();
  return s;
}

namespace {

std::string_view preset_name(RoomPreset preset) {
  switch (preset) {
    case RoomPreset::PrivateChat: return "private_chat";
    case RoomPreset::PublicChat: return "public_chat";
    case RoomPreset::TrustedPrivateChat: return "trusted_private_chat";
  }
  return "private_chat";
}

}  // namespace

nlohmann::json create_room_body(const CreateRoomOptions& options) {
  nlohmann::json body = nlohmann::json::object();
  if (options.name) body["name"] = *options.name;
  if (options.topic) body["topic"] = *options.topic;
  if (options.preset) body["preset"] = preset_name(*options.preset);
  if (options.is_direct) body["is_direct"] = true;
  if (!options.invite.empty()) body["invite"] = options.invite;
  if (options.visibility)
    body["visibility"] = *options.visibility == RoomVisibility::Public ? "public" : "private";
  if (options.room_alias_name) body["room_alias_name"] = *options.room_alias_name;
  if (options.initial_state.is_array() && !options.initial_state.empty())
    body["initial_state"] = options.initial_state;
  return body;
}

}  // namespace matrix
