#include "client/identifiers.hpp"

#include "matrix/api/room_id.hpp"
#include "matrix/api/url.hpp"

namespace morvane_sdk_ffi::client {

std::optional<std::string> id_server_part(std::string_view id) {
  const auto colon = id.find(':');
  if (colon == std::string_view::npos || colon + 1 == id.size()) return std::nullopt;
  return std::string(id.substr(colon + 1));
}

std::string urlencoding_encode_segment(std::string_view text) {
  // The library's path encoder keeps exactly the unreserved characters.
  return matrix::percent_encode(text);
}

matrix::Result<std::shared_ptr<matrix::Room>> require_room(const matrix::Client& client, std::string_view room_id) {
  auto parsed = matrix::parse_room_id(room_id);
  if (!parsed.ok()) return matrix::Error::refused("invalid room id: " + parsed.error().message);
  auto room = client.get_room(*parsed);
  if (!room) return matrix::Error::refused("room not found");
  return room;
}

}  // namespace morvane_sdk_ffi::client
