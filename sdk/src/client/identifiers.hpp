#pragma once

// Small helpers for Matrix identifiers and the paths built from them.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "matrix/client/client.hpp"
#include "matrix/core/result.hpp"

namespace morvane_sdk_ffi::client {

// Everything after the first ":" of a Matrix id ("@a:hs.example:8448" gives
// "hs.example:8448"); nullopt when there is no ":" or nothing follows it.
std::optional<std::string> id_server_part(std::string_view id);

// `text` percent-encoded as one URL path segment: only ASCII letters, digits
// and "-._~" stay as they are; every other byte becomes "%XX" (upper-case).
std::string urlencoding_encode_segment(std::string_view text);

// The room `room_id` names among the rooms the client knows. Fails with
// "invalid room id: " and what is wrong with it, or with "room not found";
// the error's full text is exactly that.
matrix::Result<std::shared_ptr<matrix::Room>> require_room(const matrix::Client& client, std::string_view room_id);

}  // namespace morvane_sdk_ffi::client
