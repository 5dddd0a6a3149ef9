#include "client/session_envelope.hpp"

#include <array>
#include <cctype>
#include <map>

#include <nlohmann/json.hpp>

#include "matrix/api/api_client.hpp"

namespace morvane_sdk_ffi::client::session {
namespace {

using nlohmann::json;

std::string kind_name(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer";
    case json::value_t::number_float:
      return "floating point";
    case json::value_t::string:
      return "string";
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

matrix::Error failure(std::string text) { return matrix::Error::parse(std::move(text)); }

// Line and column (both from 1) of byte offset `at`, for syntax errors that
// must point at the problem without quoting the text around it.
std::string position(std::string_view text, std::size_t at) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < at && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + " column " + std::to_string(column);
}

struct Member {
  const char* name;
  bool required;
};

constexpr std::array<Member, 5> kNativeMembers = {
    {{"homeserver_url", true}, {"user_id", true}, {"device_id", true}, {"access_token", true},
     {"refresh_token", false}}};
constexpr std::array<Member, 5> kOAuthMembers = {
    {{"client_id", true}, {"user_id", true}, {"device_id", true}, {"access_token", true}, {"refresh_token", false}}};

// Reads the members of one kind into `out` (first four texts, then the
// optional refresh token). `counts` tells how often each top-level key appeared.
std::optional<matrix::Error> read_members(const json& object, const std::array<Member, 5>& members,
                                          const std::map<std::string, int, std::less<>>& counts,
                                          std::array<std::string*, 4> texts,
                                          std::optional<std::string>& refresh_token) {
  for (std::size_t i = 0; i < members.size(); ++i) {
    const Member& m = members[i];
    if (auto c = counts.find(m.name); c != counts.end() && c->second > 1)
      return failure(std::string("duplicate field `") + m.name + "`");
    const auto it = object.find(m.name);
    if (it == object.end() || (!m.required && it->is_null())) {
      if (m.required) return failure(std::string("missing field `") + m.name + "`");
      continue;
    }
    if (!it->is_string()) return failure("invalid type: " + kind_name(*it) + ", expected a string");
    if (i < texts.size())
      *texts[i] = it->get<std::string>();
    else
      refresh_token = it->get<std::string>();
  }
  return std::nullopt;
}

bool is_server_name(std::string_view name) {
  if (name.empty()) return false;
  std::string_view host = name;
  std::string_view port;
  if (host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    for (char c : host.substr(1, close - 1))
      if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return false;
    port = host.substr(close + 1);
    if (!port.empty() && port.front() != ':') return false;
  } else {
    const auto colon = host.find(':');
    if (colon != std::string_view::npos) {
      port = host.substr(colon);
      host = host.substr(0, colon);
    }
    if (host.empty()) return false;
    for (char c : host)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) return false;
  }
  if (!port.empty()) {
    port.remove_prefix(1);
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
      if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

bool is_valid_user_id(std::string_view user_id) {
  if (user_id.size() < 4 || user_id.size() > 255 || user_id.front() != '@') return false;
  const auto colon = user_id.find(':');
  if (colon == std::string_view::npos || colon == 1) return false;
  for (char c : user_id.substr(1, colon - 1)) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) return false;
  }
  return is_server_name(user_id.substr(colon + 1));
}

std::string serialize_base_url(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::string(url);
  std::string scheme(url.substr(0, scheme_end));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view rest = url.substr(scheme_end + 3);
  const auto authority_end = rest.find_first_of("/?#");
  std::string authority(rest.substr(0, authority_end));
  std::string_view tail = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  if (authority.empty()) return std::string(url);

  const auto at = authority.rfind('@');
  const std::size_t host_start = at == std::string::npos ? 0 : at + 1;
  for (std::size_t i = host_start; i < authority.size(); ++i)
    authority[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(authority[i])));
  const std::string_view default_port = scheme == "https" ? ":443" : scheme == "http" ? ":80" : "";
  if (!default_port.empty() && authority.size() > default_port.size() &&
      std::string_view(authority).substr(authority.size() - default_port.size()) == default_port)
    authority.resize(authority.size() - default_port.size());

  std::string out = scheme + "://" + authority;
  if (tail.empty() || tail.front() != '/') out += '/';
  out += tail;
  return out;
}

std::optional<SessionEnvelope> SessionEnvelope::snapshot(const matrix::ApiClient& client) {
  auto session = client.session();
  if (!session) return std::nullopt;
  if (session->oauth_client_id) {
    OAuthFields oauth;
    oauth.client_id = std::move(*session->oauth_client_id);
    oauth.user_id = std::move(session->user_id);
    oauth.device_id = std::move(session->device_id);
    oauth.access_token = std::move(session->access_token);
    oauth.refresh_token = std::move(session->refresh_token);
    return SessionEnvelope{std::move(oauth)};
  }
  NativeFields native;
  native.homeserver_url = serialize_base_url(client.homeserver_url());
  native.user_id = std::move(session->user_id);
  native.device_id = std::move(session->device_id);
  native.access_token = std::move(session->access_token);
  native.refresh_token = std::move(session->refresh_token);
  return SessionEnvelope{std::move(native)};
}

matrix::Result<std::string> SessionEnvelope::to_json() const {
  nlohmann::ordered_json out;
  auto write_common = [&out](const auto& f) {
    out["user_id"] = f.user_id;
    out["device_id"] = f.device_id;
    out["access_token"] = f.access_token;
    if (f.refresh_token) out["refresh_token"] = *f.refresh_token;
  };
  if (const auto* native = std::get_if<NativeFields>(&fields)) {
    out["auth"] = "native";
    out["homeserver_url"] = native->homeserver_url;
    write_common(*native);
  } else {
    const auto& oauth = std::get<OAuthFields>(fields);
    out["auth"] = "oauth";
    out["client_id"] = oauth.client_id;
    write_common(oauth);
  }
  try {
    return out.dump();
  } catch (const nlohmann::json::exception&) {
    return matrix::Error::invalid_argument("session envelope holds a text that is not UTF-8");
  }
}

matrix::Result<SessionEnvelope> SessionEnvelope::parse(std::string_view text) {
  // Duplicate members vanish in a parsed JSON value, so they are counted while
  // parsing: two different tokens for one session must not be resolved by
  // guessing.
  std::map<std::string, int, std::less<>> counts;
  json value;
  try {
    value = json::parse(text.begin(), text.end(), [&counts](int depth, json::parse_event_t event, json& parsed) {
      if (depth == 1 && event == json::parse_event_t::key && parsed.is_string())
        ++counts[parsed.get<std::string>()];
      return true;
    });
  } catch (const json::parse_error& e) {
    const std::string what = e.what();
    const std::size_t at = e.byte == 0 ? 0 : e.byte - 1;
    // Checked in this order: "unexpected end of input" contains the other.
    if (what.find("unexpected end of input") != std::string::npos)
      return failure("EOF while parsing a value at " + position(text, at));
    if (what.find("expected end of input") != std::string::npos)
      return failure("trailing characters at " + position(text, at));
    return failure("syntax error at " + position(text, at));
  }

  const bool is_object = value.is_object();
  const json* auth = nullptr;
  if (is_object)
    if (auto it = value.find("auth"); it != value.end()) auth = &*it;
  if (auth && !auth->is_string()) return failure("session envelope `auth` must be a string");
  if (auto c = counts.find("auth"); c != counts.end() && c->second > 1) return failure("duplicate field `auth`");
  const std::string tag = auth ? auth->get<std::string>() : "oauth";

  if (tag == "native") {
    NativeFields f;
    if (auto err = read_members(value, kNativeMembers, counts,
                                {&f.homeserver_url, &f.user_id, &f.device_id, &f.access_token}, f.refresh_token))
      return *err;
    if (!is_valid_user_id(f.user_id)) return failure("invalid user id: expected @localpart:server.name");
    return SessionEnvelope{std::move(f)};
  }
  if (tag == "oauth") {
    if (!is_object) return failure("invalid type: " + kind_name(value) + ", expected struct OAuthFields");
    OAuthFields f;
    if (auto err = read_members(value, kOAuthMembers, counts,
                                {&f.client_id, &f.user_id, &f.device_id, &f.access_token}, f.refresh_token))
      return *err;
    if (!is_valid_user_id(f.user_id)) return failure("invalid user id: expected @localpart:server.name");
    return SessionEnvelope{std::move(f)};
  }
  return failure("unknown session auth tag: " + tag);
}

std::string server_of(const SessionEnvelope& envelope) {
  if (const auto* native = std::get_if<NativeFields>(&envelope.fields)) return native->homeserver_url;
  const auto& user_id = std::get<OAuthFields>(envelope.fields).user_id;
  const auto colon = user_id.find(':');
  return colon == std::string::npos ? std::string() : user_id.substr(colon + 1);
}

}  // namespace morvane_sdk_ffi::client::session
