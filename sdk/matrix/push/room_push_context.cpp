#include "matrix/push/room_push_context.hpp"

#include "matrix/base/base_client.hpp"
#include "matrix/base/room.hpp"

namespace matrix {

Result<PushRuleSet> account_push_rules(const BaseClient& base, const std::string& own_user_id) {
  auto stored = base.get_account_data(std::string(kPushRulesEventType));
  if (!stored.ok()) return std::move(stored).error();
  if (stored.value()) {
    if (auto rules = PushRuleSet::from_account_data(*stored.value())) return std::move(*rules);
  }
  return PushRuleSet::server_default(own_user_id);
}

PushContext push_context_of(const Room& room) { return room.push_context(); }

Result<std::optional<RoomPushContext>> room_push_context(const BaseClient& base, const Room& room) {
  const std::string own_user_id = room.own_user_id();
  if (own_user_id.empty()) return std::optional<RoomPushContext>();
  auto rules = account_push_rules(base, own_user_id);
  if (!rules.ok()) return std::move(rules).error();
  return std::optional<RoomPushContext>(RoomPushContext{std::move(rules).value(), push_context_of(room)});
}

}  // namespace matrix
