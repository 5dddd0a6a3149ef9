#include "client/bot_commands/description_ffi.hpp"

#include <exception>
#include <mutex>

#include "client/client_ffi.hpp"
#include "matrix/api/room_id.hpp"

namespace morvane_sdk_ffi::client {

namespace bot_commands {

namespace records = ::morvane_sdk_ffi::bot_commands;

morvane_ffi::CommandParameterFfi parameter_to_ffi(const records::CommandParameter& p) {
  morvane_ffi::CommandParameterFfi out;
  out.name = p.key;
  try {
    out.schema_json = records::write_param_schema(p.schema);
  } catch (const std::exception&) {
    // Only a literal value with invalid UTF-8 gets here.
    out.schema_json = "null";
  }
  out.param_text = records::first_body(p.description);
  out.optional = p.optional;
  return out;
}

morvane_ffi::CommandDescriptionFfi description_to_ffi(const records::CommandDescription& d) {
  morvane_ffi::CommandDescriptionFfi out;
  out.command = d.command;
  out.sender = d.sender;
  out.sender_display_name = d.sender_name;
  out.state_key = d.state_key;
  out.room_id = d.room_id;
  out.parameters.reserve(d.parameters.size());
  for (const auto& p : d.parameters) out.parameters.push_back(parameter_to_ffi(p));
  out.description = d.description;
  out.valid = d.valid;
  return out;
}

}  // namespace bot_commands

std::vector<morvane_ffi::CommandDescriptionFfi> ClientFfi::list_room_bot_commands(std::string_view room_id) const {
  std::vector<morvane_ffi::CommandDescriptionFfi> out;
  auto parsed = matrix::parse_room_id(room_id);
  if (!parsed.ok()) return out;
  auto& cache = *bot_command_cache_;
  std::lock_guard lock(cache.mutex);
  auto it = cache.rooms.find(*parsed);
  if (it == cache.rooms.end()) return out;
  // Invalid descriptions too: the composer decides what to offer.
  out.reserve(it->second.size());
  for (const auto& d : it->second) out.push_back(bot_commands::description_to_ffi(d));
  return out;
}

}  // namespace morvane_sdk_ffi::client
