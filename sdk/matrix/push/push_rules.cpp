#include "matrix/push/push_rules.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "matrix/push/push_glob.hpp"

namespace matrix {
namespace {

using nlohmann::json;

struct KindName {
  PushRuleKind kind;
  const char* name;
};
constexpr std::array<KindName, 5> kKinds = {{{PushRuleKind::Override, "override"},
                                             {PushRuleKind::Content, "content"},
                                             {PushRuleKind::Room, "room"},
                                             {PushRuleKind::Sender, "sender"},
                                             {PushRuleKind::Underride, "underride"}}};

constexpr std::string_view kMasterRule = ".m.rule.master";

// Rules that look for mentions in the body; an event that states its
// mentions (m.mentions) is judged by the intentional-mention rules alone.
bool is_legacy_mention_rule(std::string_view rule_id) {
  return rule_id == ".m.rule.contains_display_name" || rule_id == ".m.rule.contains_user_name" ||
         rule_id == ".m.rule.roomnotif";
}

const json* member(const json& object, const std::string& key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const json& object, const char* key) {
  const json* v = member(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::int64_t> integer_of(const json& v) {
  if (v.is_number_integer()) return v.get<std::int64_t>();
  // Older rooms wrote power levels as decimal strings.
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    std::int64_t out = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec == std::errc() && end == s.data() + s.size()) return out;
  }
  return std::nullopt;
}

// Only scalar values compare; integers only within the canonical JSON range.
bool is_comparable(const json& v) {
  constexpr std::int64_t kMax = (std::int64_t{1} << 53) - 1;
  if (v.is_string() || v.is_boolean() || v.is_null()) return true;
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(kMax);
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    return i >= -kMax && i <= kMax;
  }
  return false;
}

const json* property_at(const json& event, const std::string& path, const PushContext& context,
                        json& room_id_holder) {
  const auto parts = split_property_path(path);
  if (parts.empty()) return nullptr;
  const json* v = &event;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const json* next = member(*v, parts[i]);
    // Synced events leave out the room id; it is the room's.
    if (!next && i == 0 && parts.size() == 1 && parts[0] == "room_id" && !context.room_id.empty()) {
      room_id_holder = context.room_id;
      return &room_id_holder;
    }
    if (!next) return nullptr;
    v = next;
  }
  return v;
}

bool member_count_matches(const json& condition, std::uint64_t count) {
  auto is = string_member(condition, "is");
  if (!is || is->empty()) return false;
  std::string_view text = *is;
  std::string_view op = "==";
  for (std::string_view candidate : {"==", "<=", ">=", "<", ">"}) {
    if (text.substr(0, candidate.size()) == candidate) {
      op = candidate;
      text.remove_prefix(candidate.size());
      break;
    }
  }
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return false;
  if (op == "==") return count == n;
  if (op == "<") return count < n;
  if (op == ">") return count > n;
  if (op == "<=") return count <= n;
  return count >= n;
}

bool rule_matches(const PushRule& rule, const json& event, const PushContext& context) {
  switch (rule.kind) {
    case PushRuleKind::Override:
    case PushRuleKind::Underride:
      return std::all_of(rule.conditions.begin(), rule.conditions.end(),
                         [&](const json& c) { return push_condition_matches(c, event, context); });
    case PushRuleKind::Content: {
      const json* content = member(event, "content");
      auto body = content ? string_member(*content, "body") : std::nullopt;
      return body && glob_matches_words(rule.pattern, *body);
    }
    case PushRuleKind::Room: {
      auto room_id = string_member(event, "room_id").value_or(context.room_id);
      return !room_id.empty() && room_id == rule.rule_id;
    }
    case PushRuleKind::Sender: {
      auto sender = string_member(event, "sender");
      return sender && *sender == rule.rule_id;
    }
  }
  return false;
}

std::optional<PushRule> rule_from(PushRuleKind kind, const json& raw) {
  if (!raw.is_object()) return std::nullopt;
  PushRule rule;
  rule.kind = kind;
  auto id = string_member(raw, "rule_id");
  if (!id || id->empty()) return std::nullopt;
  rule.rule_id = std::move(*id);
  if (const json* d = member(raw, "default"); d && d->is_boolean()) rule.is_default = d->get<bool>();
  if (const json* e = member(raw, "enabled"); e && e->is_boolean()) rule.enabled = e->get<bool>();
  if (const json* a = member(raw, "actions"); a && a->is_array()) rule.actions = *a;
  if (kind == PushRuleKind::Content) {
    auto pattern = string_member(raw, "pattern");
    if (!pattern) return std::nullopt;
    rule.pattern = std::move(*pattern);
  }
  if (kind == PushRuleKind::Override || kind == PushRuleKind::Underride) {
    if (const json* c = member(raw, "conditions")) {
      if (!c->is_array()) return std::nullopt;
      rule.conditions.assign(c->begin(), c->end());
    }
  }
  return rule;
}

}  // namespace

std::int64_t PushContext::user_power_level(const std::string& user_id) const {
  if (!power_levels.is_object()) {
    return std::find(creators.begin(), creators.end(), user_id) != creators.end() ? 100 : 0;
  }
  if (const json* users = member(power_levels, "users"))
    if (const json* level = member(*users, user_id))
      if (auto v = integer_of(*level)) return *v;
  if (const json* d = member(power_levels, "users_default"))
    if (auto v = integer_of(*d)) return *v;
  return 0;
}

std::int64_t PushContext::notification_power_level(const std::string& key) const {
  if (const json* n = member(power_levels, "notifications"))
    if (const json* level = member(*n, key))
      if (auto v = integer_of(*level)) return *v;
  return 50;
}

std::vector<std::string> split_property_path(std::string_view path) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (c == '\\' && i + 1 < path.size() && (path[i + 1] == '.' || path[i + 1] == '\\')) {
      parts.back() += path[++i];
    } else if (c == '.') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

bool push_condition_matches(const json& condition, const json& event, const PushContext& context) {
  auto kind = string_member(condition, "kind");
  if (!kind) return false;
  json room_id_holder;
  if (*kind == "event_match") {
    auto key = string_member(condition, "key");
    auto pattern = string_member(condition, "pattern");
    if (!key || !pattern) return false;
    const json* v = property_at(event, *key, context, room_id_holder);
    if (!v || !v->is_string()) return false;
    const auto& value = v->get_ref<const std::string&>();
    return *key == "content.body" ? glob_matches_words(*pattern, value) : glob_matches_whole(*pattern, value);
  }
  if (*kind == "event_property_is") {
    auto key = string_member(condition, "key");
    const json* want = member(condition, "value");
    if (!key || !want || !is_comparable(*want)) return false;
    const json* v = property_at(event, *key, context, room_id_holder);
    return v && is_comparable(*v) && *v == *want;
  }
  if (*kind == "event_property_contains") {
    auto key = string_member(condition, "key");
    const json* want = member(condition, "value");
    if (!key || !want || !is_comparable(*want)) return false;
    const json* v = property_at(event, *key, context, room_id_holder);
    if (!v || !v->is_array()) return false;
    return std::any_of(v->begin(), v->end(), [&](const json& item) { return is_comparable(item) && item == *want; });
  }
  if (*kind == "contains_display_name") {
    if (!context.display_name || context.display_name->empty()) return false;
    const json* content = member(event, "content");
    auto body = content ? string_member(*content, "body") : std::nullopt;
    return body && literal_matches_words(*context.display_name, *body);
  }
  if (*kind == "room_member_count") return member_count_matches(condition, context.member_count);
  if (*kind == "sender_notification_permission") {
    auto key = string_member(condition, "key");
    auto sender = string_member(event, "sender");
    if (!key || !sender) return false;
    return context.user_power_level(*sender) >= context.notification_power_level(*key);
  }
  // Unknown conditions never match.
  return false;
}

PushVerdict verdict_from_actions(const json& actions) {
  PushVerdict out;
  if (!actions.is_array()) return out;
  out.notify = std::any_of(actions.begin(), actions.end(), [](const json& a) { return a.is_string() && a == "notify"; });
  if (!out.notify) return out;
  for (const auto& a : actions) {
    if (!a.is_object() || string_member(a, "set_tweak") != "highlight") continue;
    const json* value = member(a, "value");
    if (!value || (value->is_boolean() && value->get<bool>())) {
      out.highlight = true;
      break;
    }
  }
  return out;
}

PushRuleSet::PushRuleSet(std::vector<PushRule> rules) : rules_(std::move(rules)) {}

std::optional<PushRuleSet> PushRuleSet::from_account_data(const json& content) {
  const json* global = member(content, "global");
  if (!global || !global->is_object()) return std::nullopt;
  std::vector<PushRule> rules;
  for (const auto& [kind, name] : kKinds) {
    const json* list = member(*global, name);
    if (!list || !list->is_array()) continue;
    for (const auto& raw : *list)
      if (auto rule = rule_from(kind, raw)) rules.push_back(std::move(*rule));
  }
  // The master switch comes before every other rule, the user's included.
  auto master = std::find_if(rules.begin(), rules.end(), [](const PushRule& r) {
    return r.kind == PushRuleKind::Override && r.rule_id == kMasterRule;
  });
  if (master != rules.end()) std::rotate(rules.begin(), master, master + 1);
  return PushRuleSet(std::move(rules));
}

const PushRule* PushRuleSet::find(PushRuleKind kind, std::string_view rule_id) const {
  for (const auto& r : rules_)
    if (r.kind == kind && r.rule_id == rule_id) return &r;
  return nullptr;
}

std::optional<json> PushRuleSet::actions_for(const json& event, const PushContext& context) const {
  if (!event.is_object()) return std::nullopt;
  // The user's own events never notify them.
  if (auto sender = string_member(event, "sender"); sender && !context.user_id.empty() && *sender == context.user_id)
    return std::nullopt;
  bool has_mentions = false;
  if (const json* content = member(event, "content")) has_mentions = member(*content, "m.mentions") != nullptr;
  for (const auto& rule : rules_) {
    if (!rule.enabled) continue;
    if (has_mentions && is_legacy_mention_rule(rule.rule_id)) continue;
    if (rule_matches(rule, event, context)) return rule.actions;
  }
  return std::nullopt;
}

PushVerdict PushRuleSet::evaluate(const json& event, const PushContext& context) const {
  auto actions = actions_for(event, context);
  return actions ? verdict_from_actions(*actions) : PushVerdict{};
}

}  // namespace matrix
