#pragma once

// Each room's bot commands as the last refresh found them. Owned by the
// engine object, empty when it is made; a refresh replaces one room's whole
// list, and entries stay while the engine object lives.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/bot_commands/command_description.hpp"

namespace morvane_sdk_ffi::client::bot_commands {

struct BotCommandCache {
  // Held only to replace one entry, to copy or convert one, or to ask
  // whether a member event concerns a room's bots.
  std::mutex mutex;
  std::map<std::string, std::vector<::morvane_sdk_ffi::bot_commands::CommandDescription>> rooms;
};

}  // namespace morvane_sdk_ffi::client::bot_commands
