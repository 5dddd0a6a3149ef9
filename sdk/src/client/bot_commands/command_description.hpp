#pragma once

// One bot command as the engine keeps it for a room, and the operations that
// build a room's list: reading one description event, merging the stable and
// unstable event types, keeping only joined senders, and deciding whether a
// membership change calls for a new list.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/bot_commands/command_content.hpp"

namespace morvane_sdk_ffi::bot_commands {

inline constexpr std::size_t kMaxCommandBytes = 32;
inline constexpr std::size_t kMaxParameters = 16;

struct CommandDescription {
  std::string command;
  // In content order; object schemas are already turned into primitive ones.
  std::vector<CommandParameter> parameters;
  std::string description;
  std::string sender;
  // The sender's display name in the room (its user id when it has none);
  // empty until filter_joined_senders fills it.
  std::string sender_name;
  std::string state_key;
  std::string room_id;
  // A description that reads but breaks a rule stays listed, marked invalid.
  bool valid = false;
};

// None when the content does not read as a description.
std::optional<CommandDescription> parse_command_description(std::string_view sender, std::string_view state_key,
                                                            std::string_view room_id, const nlohmann::json& content);

// The first list whole, then each entry of the second whose (command, sender)
// is not in the first. The stable type's descriptions go first, so they hide
// the unstable ones of the same command and sender.
std::vector<CommandDescription> merge_command_descriptions(std::vector<CommandDescription> first,
                                                           const std::vector<CommandDescription>& second);

// Keeps the descriptions whose sender is a key of `joined` (user id -> display
// text), in order, with their sender_name set from it.
std::vector<CommandDescription> filter_joined_senders(std::vector<CommandDescription> descriptions,
                                                      const std::map<std::string, std::string>& joined);

// Whether a member event of `user_id` changes a room's list: the user sent
// one of `descriptions` and the membership is new or differs from before.
bool member_event_needs_refresh(const std::vector<CommandDescription>& descriptions, std::string_view user_id,
                                std::string_view membership, const std::optional<std::string>& previous_membership);

}  // namespace morvane_sdk_ffi::bot_commands
