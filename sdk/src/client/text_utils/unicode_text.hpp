#pragma once

// Character-level helpers over UTF-8 text for the text utilities: decoding one
// character at a byte offset and the Unicode White_Space set used for
// trimming. Invalid bytes decode as single replacement characters so that a
// malformed text still moves forward one byte at a time.

#include <cstddef>
#include <string_view>

namespace morvane_sdk_ffi::text_utils {

inline constexpr char32_t kInvalidChar = 0xFFFD;

struct DecodedChar {
  char32_t code = 0;
  std::size_t length = 0;  // bytes taken, at least 1 while text remains
};

// The character starting at byte `pos` (< text.size()).
DecodedChar decode_at(std::string_view text, std::size_t pos);

// The character ending just before byte `end` (> 0).
DecodedChar decode_before(std::string_view text, std::size_t end);

// Unicode White_Space: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);

std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);
std::string_view trim_white_space(std::string_view text);

}  // namespace morvane_sdk_ffi::text_utils
