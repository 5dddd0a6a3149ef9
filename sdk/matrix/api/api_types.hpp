#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/api/session.hpp"
#include "matrix/core/result.hpp"

namespace matrix {

// GET /_matrix/client/versions
struct Versions {
  std::vector<std::string> versions;
  std::map<std::string, bool, std::less<>> unstable_features;

  // True only when the server lists the feature as enabled.
  bool has_unstable_feature(std::string_view feature) const;
  bool has_version(std::string_view version) const;
};

struct WhoAmI {
  std::string user_id;
  std::optional<std::string> device_id;
  bool is_guest = false;
};

enum class RoomPreset { PrivateChat, PublicChat, TrustedPrivateChat };
enum class RoomVisibility { Public, Private };

struct CreateRoomOptions {
  std::optional<std::string> name;
  std::optional<std::string> topic;
  std::optional<RoomPreset> preset;
  bool is_direct = false;
  std::vector<std::string> invite;
  std::optional<RoomVisibility> visibility;
  // The local part of the alias to create ("room" for "#room:server").
  std::optional<std::string> room_alias_name;
  // State events to add, passed through as they are (an array).
  nlohmann::json initial_state = nlohmann::json::array();
};

enum class Direction { Backward, Forward };

struct MessagesQuery {
  std::optional<std::string> from;
  std::optional<std::string> to;
  Direction dir = Direction::Backward;
  std::optional<int> limit;
  // A RoomEventFilter, sent as JSON in the `filter` parameter.
  std::optional<nlohmann::json> filter;
};

struct MessagesPage {
  std::vector<nlohmann::json> chunk;
  std::string start;
  // Absent when there are no more events in that direction.
  std::optional<std::string> end;
  std::vector<nlohmann::json> state;
};

// Bodies of the endpoints above, turned into the types. Pure, so they are
// tested without a server.
Result<Versions> parse_versions(const nlohmann::json& body);
Result<WhoAmI> parse_whoami(const nlohmann::json& body);
Result<MessagesPage> parse_messages(const nlohmann::json& body);
// A login, register or refresh answer; `homeserver_url` is ours, not the server's.
Result<Session> parse_login_session(const nlohmann::json& body, std::string homeserver_url);
nlohmann::json create_room_body(const CreateRoomOptions& options);

}  // namespace matrix
