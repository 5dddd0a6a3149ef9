#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace matrix {

// A room's name as the client-server room name rules compute it.
struct RoomDisplayName {
  enum class Kind {
    Named,       // m.room.name
    Aliased,     // m.room.canonical_alias
    Calculated,  // from the other members ("Alice, Bob and 3 others")
    EmptyWas,    // alone now, others were there ("Empty Room (was Alice)")
    Empty,       // "Empty Room"
  };
  Kind kind = Kind::Empty;
  // The text to show; never empty.
  std::string text = "Empty Room";

  friend bool operator==(const RoomDisplayName&, const RoomDisplayName&) = default;
};

// One of the members a nameless room is named after.
struct RoomHero {
  std::string user_id;
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_url;

  friend bool operator==(const RoomHero&, const RoomHero&) = default;
};

// What the name is computed from. `heroes` never holds our own user.
struct RoomNameInputs {
  std::optional<std::string> name;             // m.room.name content.name
  std::optional<std::string> canonical_alias;  // m.room.canonical_alias content.alias
  std::vector<RoomHero> heroes;
  std::uint64_t joined_count = 0;   // including us
  std::uint64_t invited_count = 0;
};

// Pure: name, else alias, else the heroes' names (ambiguous display names get
// their user id added) with a count of the members not named, else an empty
// room with the former members' names.
RoomDisplayName compute_room_display_name(const RoomNameInputs& inputs);

}  // namespace matrix
