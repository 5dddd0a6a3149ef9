#include "matrix/api/room_id.hpp"

#include <algorithm>

namespace matrix {

namespace {

constexpr std::size_t kMaxIdBytes = 255;

bool base64url_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// A server name: a host (DNS name, IPv4 or a bracketed IPv6 literal) and an
// optional port.
bool valid_server_name(std::string_view name) {
  if (name.empty()) return false;
  std::string_view host = name;
  std::string_view port;
  if (name.front() == '[') {
    const auto close = name.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    const auto literal = name.substr(1, close - 1);
    const bool ipv6_chars = std::all_of(literal.begin(), literal.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
    });
    if (!ipv6_chars) return false;
    const auto rest = name.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
      if (port.empty()) return false;
    }
  } else {
    const auto colon = name.find(':');
    if (colon != std::string_view::npos) {
      host = name.substr(0, colon);
      port = name.substr(colon + 1);
      if (port.empty()) return false;
    }
    if (host.empty()) return false;
    const bool host_chars = std::all_of(host.begin(), host.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
    if (!host_chars) return false;
  }
  if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  return true;
}

}  // namespace

Result<std::string> parse_room_id(std::string_view text) {
  if (text.empty()) return Error::invalid_argument("the room id is empty");
  if (text.front() != '!') return Error::invalid_argument("a room id begins with '!'");
  if (text.size() > kMaxIdBytes) return Error::invalid_argument("a room id is at most 255 bytes long");
  if (text.find('\0') != std::string_view::npos) return Error::invalid_argument("a room id contains no NUL");
  const auto body = text.substr(1);
  const auto colon = body.find(':');
  if (colon == std::string_view::npos) {
    if (body.empty()) return Error::invalid_argument("the room id has no opaque part");
    if (!std::all_of(body.begin(), body.end(), base64url_char))
      return Error::invalid_argument("a room id without a server name is URL-safe base64");
    return std::string(text);
  }
  if (colon == 0) return Error::invalid_argument("the room id has no opaque part");
  if (!valid_server_name(body.substr(colon + 1))) return Error::invalid_argument("the room id's server name is not valid");
  return std::string(text);
}

}  // namespace matrix
