// The typed Client-Server endpoints of ApiClient.
#include <fmt/format.h>

#include "matrix/api/api_client.hpp"
#include "matrix/api/json_reader.hpp"
#include "matrix/http/json_body.hpp"

namespace matrix {
namespace {

// Paths are built before any co_await: GCC 12 rejects initializer lists
// inside an awaited expression.
std::string client_v3(std::initializer_list<std::string_view> rest) {
  std::string path = make_path({"_matrix", "client", "v3"});
  for (auto segment : rest) path += make_path({segment});
  return path;
}

Result<std::string> read_id(Result<nlohmann::json> body, std::string_view what, std::string_view field) {
  if (!body.ok()) return std::move(body).error();
  JsonReader r(*body, std::string(what));
  auto id = r.required_string(field);
  if (r.failed()) return r.error();
  return id;
}

// True when one of the offered flows is exactly the dummy stage.
bool offers_dummy_flow(const nlohmann::json& uia) {
  auto flows = uia.find("flows");
  if (flows == uia.end() || !flows->is_array()) return false;
  for (const auto& flow : *flows) {
    auto stages = flow.find("stages");
    if (stages != flow.end() && stages->is_array() && stages->size() == 1 && (*stages)[0] == "m.login.dummy")
      return true;
  }
  return false;
}

}  // namespace

asio::awaitable<Result<Versions>> ApiClient::versions() {
  auto cached = cached_versions_();
  if (cached) co_return std::move(*cached);

  RequestOptions options;
  options.authenticated = false;
  const auto path = make_path({"_matrix", "client", "versions"});
  auto body = co_await request_json("GET", path, {}, std::nullopt, options);
  if (!body.ok()) co_return std::move(body).error();
  auto parsed = parse_versions(*body);
  if (parsed.ok()) cache_versions_(*parsed);
  co_return parsed;
}

asio::awaitable<Result<Session>> ApiClient::register_user(std::string username, std::string password,
                                                          std::optional<std::string> initial_device_display_name) {
  nlohmann::json body = {{"username", username}, {"password", password}, {"refresh_token", true}};
  if (initial_device_display_name) body["initial_device_display_name"] = *initial_device_display_name;
  RequestOptions options;
  options.authenticated = false;
  const auto path = client_v3({"register"});

  auto first = co_await send("POST", path, {}, body, options);
  if (!first.ok()) co_return std::move(first).error();
  http::Response response = std::move(*first);

  // Open registration still asks for user-interactive auth: answer the dummy
  // stage with the session the server handed out.
  if (response.status == 401) {
    auto uia = nlohmann::json::parse(response.body, nullptr, false);
    bool dummy = uia.is_object() && uia.contains("session") && uia["session"].is_string() && offers_dummy_flow(uia);
    if (!dummy) {
      auto error = Error::from_http(response.status, response.body);
      error.message = "registration needs authentication steps other than m.login.dummy";
      co_return error;
    }
    body["auth"] = {{"type", "m.login.dummy"}, {"session", uia["session"]}};
    auto second = co_await send("POST", path, {}, body, options);
    if (!second.ok()) co_return std::move(second).error();
    response = std::move(*second);
  }
  if (!response.is_success())
    co_return Error::from_http(response.status, response.body, response.header("Retry-After").value_or(""));
  auto json = http::parse_json_body(response);
  if (!json.ok()) co_return std::move(json).error();
  auto session = parse_login_session(*json, homeserver_url());
  if (session.ok()) set_session(*session);
  co_return session;
}

asio::awaitable<Result<Session>> ApiClient::login_password(std::string user, std::string password,
                                                           std::optional<std::string> initial_device_display_name,
                                                           std::optional<std::string> device_id) {
  nlohmann::json body = {
      {"type", "m.login.password"},
      {"identifier", {{"type", "m.id.user"}, {"user", user}}},
      {"password", password},
      {"refresh_token", true},
  };
  if (initial_device_display_name) body["initial_device_display_name"] = *initial_device_display_name;
  if (device_id) body["device_id"] = *device_id;
  RequestOptions options;
  options.authenticated = false;
  const auto path = client_v3({"login"});
  auto answer = co_await request_json("POST", path, {}, std::move(body), options);
  if (!answer.ok()) co_return std::move(answer).error();
  auto session = parse_login_session(*answer, homeserver_url());
  if (session.ok()) set_session(*session);
  co_return session;
}

asio::awaitable<Result<WhoAmI>> ApiClient::whoami() {
  const auto path = client_v3({"account", "whoami"});
  auto answer = co_await request_json("GET", path);
  if (!answer.ok()) co_return std::move(answer).error();
  co_return parse_whoami(*answer);
}

asio::awaitable<Status> ApiClient::logout() {
  const auto path = client_v3({"logout"});
  auto answer = co_await request_json("POST", path, {}, nlohmann::json::object());
  if (!answer.ok()) co_return std::move(answer).error();
  set_session(std::nullopt);
  co_return Status{};
}

asio::awaitable<Result<std::string>> ApiClient::create_room(CreateRoomOptions options) {
  const auto path = client_v3({"createRoom"});
  auto answer = co_await request_json("POST", path, {}, create_room_body(options));
  co_return read_id(std::move(answer), "createRoom", "room_id");
}

asio::awaitable<Status> ApiClient::invite(std::string room_id, std::string user_id, std::optional<std::string> reason) {
  nlohmann::json body = {{"user_id", user_id}};
  if (reason) body["reason"] = *reason;
  const auto path = client_v3({"rooms", room_id, "invite"});
  auto answer = co_await request_json("POST", path, {}, std::move(body));
  if (!answer.ok()) co_return std::move(answer).error();
  co_return Status{};
}

asio::awaitable<Result<std::string>> ApiClient::join(std::string room_id_or_alias, std::vector<std::string> via) {
  QueryParams query;
  for (auto& server : via) query.emplace_back("via", std::move(server));
  const auto path = client_v3({"join", room_id_or_alias});
  auto answer = co_await request_json("POST", path, std::move(query),
                                      nlohmann::json::object());
  co_return read_id(std::move(answer), "join", "room_id");
}

asio::awaitable<Result<std::string>> ApiClient::send_message(std::string room_id, std::string event_type,
                                                             nlohmann::json content, std::string txn_id) {
  if (!content.is_object()) co_return Error::invalid_argument("event content must be a JSON object");
  const auto path = client_v3({"rooms", room_id, "send", event_type, txn_id});
  auto answer = co_await request_json("PUT", path, {},
                                      std::move(content));
  co_return read_id(std::move(answer), "send", "event_id");
}

asio::awaitable<Result<std::string>> ApiClient::send_text(std::string room_id, std::string body, std::string txn_id) {
  nlohmann::json content = {{"msgtype", "m.text"}, {"body", body}};
  co_return co_await send_message(std::move(room_id), "m.room.message", std::move(content), std::move(txn_id));
}

asio::awaitable<Result<MessagesPage>> ApiClient::messages(std::string room_id, MessagesQuery query) {
  QueryParams params;
  params.emplace_back("dir", query.dir == Direction::Backward ? "b" : "f");
  if (query.from) params.emplace_back("from", *query.from);
  if (query.to) params.emplace_back("to", *query.to);
  if (query.limit) params.emplace_back("limit", std::to_string(*query.limit));
  if (query.filter) params.emplace_back("filter", query.filter->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  const auto path = client_v3({"rooms", room_id, "messages"});
  auto answer = co_await request_json("GET", path, std::move(params));
  if (!answer.ok()) co_return std::move(answer).error();
  co_return parse_messages(*answer);
}

}  // namespace matrix
