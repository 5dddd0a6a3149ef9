#pragma once

// Builders of the coded texts the application translates (see
// morvane_ffi/coded_text.hpp), and the cleaning of outside texts that are
// shown where coded texts also appear.

#include <cstddef>
#include <string>
#include <string_view>

namespace morvane_sdk_ffi::client::text_code {

// Marker, then `code`.
std::string text_code(std::string_view code);
// Marker, `code`, marker, then `argument` unchanged.
std::string text_code_arg(std::string_view code, std::string_view argument);
// Marker, `code`, marker, then `count` in decimal.
std::string text_code_arg(std::string_view code, std::size_t count);

// `text` with every marker removed, so that a user's or the server's text can
// never pass for a coded text.
std::string user_text(std::string_view text);

}  // namespace morvane_sdk_ffi::client::text_code
