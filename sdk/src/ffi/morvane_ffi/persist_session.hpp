#pragma once

#include <string_view>

namespace morvane_ffi {

// Hands a changed session to the application's session writer. The engine
// calls it directly, not through a bridge, whenever the stored form of a
// restored session changes; it works whether or not a handler is attached and
// returns as soon as the pair is queued. `session_json` holds the account's
// tokens. Defined in the application library.
void persist_session(std::string_view user_id, std::string_view session_json) noexcept;

}  // namespace morvane_ffi
