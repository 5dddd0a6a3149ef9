#pragma once

// What the push rules of an account need to judge an event of one room: the
// rules as sync last brought them and the room's side of the conditions.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "matrix/core/result.hpp"
#include "matrix/push/push_rules.hpp"

namespace matrix {

class BaseClient;
class Room;

// The account's rules from its "m.push_rules" account data; the server's
// defaults while it has none. A store failure is an Error.
Result<PushRuleSet> account_push_rules(const BaseClient& base, const std::string& own_user_id);

// The room's side of the conditions: member count, our display name there,
// power levels and creators. Read from the local state only.
PushContext push_context_of(const Room& room);

struct RoomPushContext {
  PushRuleSet rules;
  PushContext context;

  std::optional<nlohmann::json> actions_for(const nlohmann::json& event) const {
    return rules.actions_for(event, context);
  }
  PushVerdict evaluate(const nlohmann::json& event) const { return rules.evaluate(event, context); }
};

// None when the room has no signed-in user to judge for.
Result<std::optional<RoomPushContext>> room_push_context(const BaseClient& base, const Room& room);

}  // namespace matrix
