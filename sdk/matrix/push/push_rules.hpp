#pragma once

// The account's push rules ("m.push_rules" global account data) and their
// evaluation against an event: which rule matches first and what its actions
// say.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace matrix {

inline constexpr std::string_view kPushRulesEventType = "m.push_rules";

// In the order in which the kinds are tried.
enum class PushRuleKind : std::uint8_t { Override, Content, Room, Sender, Underride };

struct PushRule {
  PushRuleKind kind = PushRuleKind::Override;
  std::string rule_id;
  bool is_default = false;
  bool enabled = true;
  // Content rules only.
  std::string pattern;
  // Override and underride rules; each a condition object as written.
  std::vector<nlohmann::json> conditions;
  // As written, legacy actions included; verdicts ignore what they don't know.
  nlohmann::json actions = nlohmann::json::array();
};

// What the conditions need to know about the room and the user.
struct PushContext {
  std::string room_id;
  std::string user_id;
  // The user's display name in the room; none or empty matches nothing.
  std::optional<std::string> display_name;
  std::uint64_t member_count = 0;
  // m.room.power_levels content; null when the room has none.
  nlohmann::json power_levels;
  // Who created the room: the power of 100 a room without power levels gives.
  std::vector<std::string> creators;

  std::int64_t user_power_level(const std::string& user_id) const;
  // The level needed to notify with `key` ("room"): notifications.<key>, else 50.
  std::int64_t notification_power_level(const std::string& key) const;
};

// Whether the rules notify for an event, and whether they highlight it.
struct PushVerdict {
  bool notify = false;
  bool highlight = false;

  friend bool operator==(const PushVerdict&, const PushVerdict&) = default;
};

// Notify when any action is "notify"; highlight when it also carries a
// "highlight" tweak whose value is true or absent. Anything else is ignored.
PushVerdict verdict_from_actions(const nlohmann::json& actions);

class PushRuleSet {
 public:
  PushRuleSet() = default;

  // From the content of "m.push_rules" (its "global" ruleset). Malformed
  // rules are skipped; none when the content holds no ruleset at all.
  static std::optional<PushRuleSet> from_account_data(const nlohmann::json& content);
  // The rules a homeserver gives an account that changed none.
  static PushRuleSet server_default(const std::string& user_id);

  const std::vector<PushRule>& rules() const { return rules_; }
  const PushRule* find(PushRuleKind kind, std::string_view rule_id) const;

  // The actions of the first enabled rule the event matches; none when no
  // rule matches. The event is the one the user reads: decrypted when it was
  // encrypted.
  std::optional<nlohmann::json> actions_for(const nlohmann::json& event, const PushContext& context) const;
  PushVerdict evaluate(const nlohmann::json& event, const PushContext& context) const;

 private:
  explicit PushRuleSet(std::vector<PushRule> rules);

  std::vector<PushRule> rules_;  // in evaluation order
};

// A dot-separated property path ("content.m\\.relates_to.rel_type") into
// its property names, escapes resolved.
std::vector<std::string> split_property_path(std::string_view path);

// Whether one condition holds for the event.
bool push_condition_matches(const nlohmann::json& condition, const nlohmann::json& event, const PushContext& context);

}  // namespace matrix
