#include "client/timeline_convert/bot_command_invocation.hpp"

namespace morvane_sdk_ffi::client::bot_commands {
namespace {

std::optional<Invocation> read_member(const nlohmann::json& content, const char* key) {
  const auto member = content.find(key);
  if (member == content.end() || !member->is_object()) return std::nullopt;
  const auto command = member->find("command");
  if (command == member->end() || !command->is_string() || command->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  Invocation invocation;
  invocation.command = command->get<std::string>();
  const auto arguments = member->find("arguments");
  if (arguments != member->end() && !arguments->is_null()) {
    if (!arguments->is_object()) return std::nullopt;
    invocation.arguments = *arguments;
  }
  return invocation;
}

}  // namespace

std::optional<Invocation> parse_invocation(const nlohmann::json& content) {
  if (!content.is_object()) return std::nullopt;
  if (auto stable = read_member(content, "m.bot.command")) return stable;
  return read_member(content, "org.matrix.msc4391.command");
}

}  // namespace morvane_sdk_ffi::client::bot_commands
