#pragma once

// Small helpers for Matrix identifiers and the paths built from them.

#include <optional>
#include <string>
#include <string_view>

namespace morvane_sdk_ffi::client {

// Everything after the first ":" of a Matrix id ("@a:hs.example:8448" gives
// "hs.example:8448"); nullopt when there is no ":" or nothing follows it.
std::optional<std::string> id_server_part(std::string_view id);

// `text` percent-encoded as one URL path segment: only ASCII letters, digits
// and "-._~" stay as they are; every other byte becomes "%XX" (upper-case).
std::string urlencoding_encode_segment(std::string_view text);

}  // namespace morvane_sdk_ffi::client
