#pragma once

// Bot command invocations (MSC4391) carried inside a message's content.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace morvane_sdk_ffi::client::bot_commands {

struct Invocation {
  std::string command;
  // Always an object; empty when the content gave none.
  nlohmann::json arguments = nlohmann::json::object();

  friend bool operator==(const Invocation&, const Invocation&) = default;
};

// The content's "m.bot.command", else its "org.matrix.msc4391.command": a
// non-empty "command" text and "arguments" that are an object, null or
// missing. A stable member that does not qualify gives way to the unstable
// one; nullopt when neither does.
std::optional<Invocation> parse_invocation(const nlohmann::json& content);

}  // namespace morvane_sdk_ffi::client::bot_commands
