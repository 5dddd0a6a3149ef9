#include "client/bot_commands/command_description.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace morvane_sdk_ffi::bot_commands {

namespace {

bool valid_command_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxCommandBytes) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return c == '-' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
  });
}

bool literal_matches(const LiteralSchema& literal) {
  switch (literal.literal_type) {
    case LiteralType::String: return literal.value.is_string();
    case LiteralType::Boolean: return literal.value.is_boolean();
    // The reader keeps integers that fit 64 bits as integers; a fraction, an
    // exponent or anything larger reads as a floating-point number.
    case LiteralType::Integer: return literal.value.is_number_integer();
  }
  return false;
}

bool union_literals_match(const UnionSchema& u) {
  return std::all_of(u.variants.begin(), u.variants.end(), [](const UnionVariantSchema& v) {
    const auto* literal = std::get_if<LiteralSchema>(&v);
    return !literal || literal_matches(*literal);
  });
}

bool schema_literals_match(const ParamSchema& schema) {
  if (const auto* literal = std::get_if<LiteralSchema>(&schema)) return literal_matches(*literal);
  if (const auto* u = std::get_if<UnionSchema>(&schema)) return union_literals_match(*u);
  if (const auto* array = std::get_if<ArraySchema>(&schema)) {
    if (const auto* literal = std::get_if<LiteralSchema>(&array->items)) return literal_matches(*literal);
    if (const auto* u = std::get_if<UnionSchema>(&array->items)) return union_literals_match(*u);
  }
  return true;
}

bool is_valid(const CommandDescription& d) {
  if (!valid_command_name(d.command)) return false;
  if (d.parameters.size() > kMaxParameters) return false;
  std::set<std::string_view> keys;
  for (const auto& p : d.parameters)
    if (!keys.insert(p.key).second) return false;
  return std::all_of(d.parameters.begin(), d.parameters.end(),
                     [](const CommandParameter& p) { return schema_literals_match(p.schema); });
}

PrimitiveType primitive_of(ObjectType type) {
  return type == ObjectType::RoomId ? PrimitiveType::RoomId : PrimitiveType::EventId;
}

}  // namespace

std::optional<CommandDescription> parse_command_description(std::string_view sender, std::string_view state_key,
                                                            std::string_view room_id, const nlohmann::json& content) {
  auto read = read_command_description_content(content);
  if (!read.ok()) return std::nullopt;
  CommandDescription out;
  out.command = std::move(read->command);
  out.parameters = std::move(read->parameters);
  // Only the top level: object identifiers cannot stand inside lists or choices.
  for (auto& p : out.parameters)
    if (const auto* object = std::get_if<ObjectSchema>(&p.schema)) p.schema = PrimitiveSchema{primitive_of(object->type)};
  out.description = first_body(read->description);
  out.sender = std::string(sender);
  out.state_key = std::string(state_key);
  out.room_id = std::string(room_id);
  out.valid = is_valid(out);
  return out;
}

std::vector<CommandDescription> merge_command_descriptions(std::vector<CommandDescription> first,
                                                           const std::vector<CommandDescription>& second) {
  std::set<std::pair<std::string, std::string>> present;
  for (const auto& d : first) present.emplace(d.command, d.sender);
  // Entries of the second list are not compared with each other.
  for (const auto& d : second)
    if (!present.contains({d.command, d.sender})) first.push_back(d);
  return first;
}

std::vector<CommandDescription> filter_joined_senders(std::vector<CommandDescription> descriptions,
                                                      const std::map<std::string, std::string>& joined) {
  std::vector<CommandDescription> kept;
  kept.reserve(descriptions.size());
  for (auto& d : descriptions) {
    auto it = joined.find(d.sender);
    if (it == joined.end()) continue;
    d.sender_name = it->second;
    kept.push_back(std::move(d));
  }
  return kept;
}

bool member_event_needs_refresh(const std::vector<CommandDescription>& descriptions, std::string_view user_id,
                                std::string_view membership, const std::optional<std::string>& previous_membership) {
  if (previous_membership && *previous_membership == membership) return false;
  return std::any_of(descriptions.begin(), descriptions.end(),
                     [&](const CommandDescription& d) { return d.sender == user_id; });
}

}  // namespace morvane_sdk_ffi::bot_commands
