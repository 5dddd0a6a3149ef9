#include "client/bot_commands/room_refresh.hpp"

#include <utility>

#include "matrix/api/room_id.hpp"
#include "matrix/api/url.hpp"

namespace morvane_sdk_ffi::client::bot_commands {

namespace {

namespace records = ::morvane_sdk_ffi::bot_commands;
using nlohmann::json;

const std::string* string_member(const json& event, const char* key) {
  auto it = event.find(key);
  if (it == event.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

bool is_redacted(const json& event) {
  auto unsigned_ = event.find("unsigned");
  return unsigned_ != event.end() && unsigned_->is_object() && unsigned_->contains("redacted_because");
}

}  // namespace

std::vector<records::CommandDescription> descriptions_from_state(const std::vector<json>& state,
                                                                 const std::string& room_id) {
  std::vector<records::CommandDescription> stable;
  std::vector<records::CommandDescription> unstable;
  for (const auto& event : state) {
    if (!event.is_object()) continue;
    const auto* type = string_member(event, "type");
    if (!type) continue;
    const bool is_stable = *type == records::kStableEventType;
    if (!is_stable && *type != records::kUnstableEventType) continue;
    const auto* sender = string_member(event, "sender");
    const auto* state_key = string_member(event, "state_key");
    auto content = event.find("content");
    if (!sender || !state_key || content == event.end()) continue;
    // A redacted description keeps no content worth reading.
    if (is_redacted(event)) continue;
    auto description = records::parse_command_description(*sender, *state_key, room_id, *content);
    if (!description) continue;
    (is_stable ? stable : unstable).push_back(std::move(*description));
  }
  return records::merge_command_descriptions(std::move(stable), unstable);
}

asio::awaitable<std::optional<std::map<std::string, std::string>>> fetch_joined_member_names(
    std::shared_ptr<matrix::Client> client, std::string room_id) {
  std::optional<std::map<std::string, std::string>> none;
  if (!client || !client->get_room(room_id)) co_return none;
  const auto path = matrix::make_path({"_matrix", "client", "v3", "rooms", room_id, "joined_members"});
  auto answer = co_await client->api().request_json("GET", path);
  if (!answer.ok()) co_return none;
  auto joined = answer.value().find("joined");
  if (joined == answer.value().end() || !joined->is_object()) co_return none;
  std::map<std::string, std::string> names;
  for (const auto& [user_id, profile] : joined->items()) {
    std::string name = user_id;
    if (profile.is_object()) {
      const auto* display_name = string_member(profile, "display_name");
      if (display_name && !display_name->empty()) name = *display_name;
    }
    names.emplace(user_id, std::move(name));
  }
  co_return names;
}

asio::awaitable<void> refresh_room_bot_commands(std::string room_id, std::shared_ptr<matrix::Client> client,
                                                std::shared_ptr<room_list::RoomStateCache> state_cache,
                                                std::shared_ptr<BotCommandCache> cache,
                                                std::shared_ptr<SendHandler> holder, InFlightCtx ctx) {
  const bool is_room_id = matrix::parse_room_id(room_id).ok();
  if (!is_room_id) co_return;
  std::vector<records::CommandDescription> list;
  {
    auto guard = ctx.guard("bot-commands-refresh");
    auto state = co_await room_list::fetch_room_state_cached(client, state_cache, room_id);
    if (state && *state) {
      auto described = descriptions_from_state(**state, room_id);
      // Without members every description goes: only joined bots are offered.
      std::map<std::string, std::string> joined;
      if (!described.empty()) {
        auto members = co_await fetch_joined_member_names(client, room_id);
        if (members) joined = std::move(*members);
      }
      list = records::filter_joined_senders(std::move(described), joined);
    }
  }
  {
    std::lock_guard lock(cache->mutex);
    cache->rooms.insert_or_assign(room_id, std::move(list));
  }
  if (holder) {
    std::lock_guard lock(holder->mutex);
    if (holder->bridge) holder->bridge->on_bot_commands_updated(room_id);
  }
}

}  // namespace morvane_sdk_ffi::client::bot_commands
