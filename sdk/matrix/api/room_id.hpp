#pragma once

#include <string>
#include <string_view>

#include "matrix/core/result.hpp"

namespace matrix {

// Checks the grammar of a room id: "!" and an opaque id, either with a
// server name ("!opaque:example.org", older room versions) or without one
// (the create event's hash in URL-safe unpadded base64). The error's
// message describes the fault.
Result<std::string> parse_room_id(std::string_view text);

}  // namespace matrix
