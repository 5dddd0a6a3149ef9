#include "matrix/api/presence.hpp"

#include "matrix/api/json_reader.hpp"
#include "matrix/api/url.hpp"

namespace matrix {

Result<PresenceStatus> parse_presence_status(const nlohmann::json& body) {
  JsonReader r(body, "presence");
  PresenceStatus out;
  out.presence_text = r.required_string("presence");
  out.last_active_ago_ms = r.integer("last_active_ago");
  out.currently_active = r.boolean("currently_active");
  out.status_msg = r.string("status_msg");
  if (r.failed()) return r.error();
  if (out.presence_text == "online")
    out.presence = PresenceState::Online;
  else if (out.presence_text == "unavailable")
    out.presence = PresenceState::Unavailable;
  else if (out.presence_text == "offline")
    out.presence = PresenceState::Offline;
  else
    out.presence = PresenceState::Other;
  return out;
}

bool is_forbidden(const Error& error) {
  return error.kind == ErrorKind::Http && (error.is("M_FORBIDDEN") || (error.errcode.empty() && error.http_status == 403));
}

asio::awaitable<Result<PresenceStatus>> get_presence(ApiClient& api, std::string user_id) {
  const auto path = make_path({"_matrix", "client", "v3", "presence", user_id, "status"});
  auto answer = co_await api.request_json("GET", path);
  if (!answer.ok()) co_return std::move(answer).error();
  co_return parse_presence_status(*answer);
}

asio::awaitable<Status> set_presence(ApiClient& api, std::string user_id, PresenceState state) {
  const char* text = nullptr;
  switch (state) {
    case PresenceState::Online: text = "online"; break;
    case PresenceState::Unavailable: text = "unavailable"; break;
    case PresenceState::Offline: text = "offline"; break;
    case PresenceState::Other: break;
  }
  if (!text) co_return Error::invalid_argument("not a presence state one can set");
  const auto path = make_path({"_matrix", "client", "v3", "presence", user_id, "status"});
  nlohmann::json body = {{"presence", text}};
  auto answer = co_await api.request_json("PUT", path, {}, std::move(body));
  if (!answer.ok()) co_return std::move(answer).error();
  co_return Status{};
}

}  // namespace matrix
