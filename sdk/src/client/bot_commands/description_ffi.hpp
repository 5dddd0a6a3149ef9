#pragma once

// The bot-command records handed to the application.

#include "client/bot_commands/command_description.hpp"
#include "morvane_ffi/shared_records.hpp"

namespace morvane_sdk_ffi::client::bot_commands {

morvane_ffi::CommandDescriptionFfi description_to_ffi(const ::morvane_sdk_ffi::bot_commands::CommandDescription& d);
// The schema travels as compact JSON; "null" when it cannot be written.
morvane_ffi::CommandParameterFfi parameter_to_ffi(const ::morvane_sdk_ffi::bot_commands::CommandParameter& p);

}  // namespace morvane_sdk_ffi::client::bot_commands
