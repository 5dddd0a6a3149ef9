#pragma once

// The kinds of values that cross between the application and the engine, and
// the result record most blocking operations return.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace morvane_ffi {

// Chosen by the application for each operation whose name ends in _async and
// carried back by every callback that answers it.
using RequestId = std::uint64_t;
// Second id of the media fetch operations; prioritising and cancelling
// address a whole group of fetches with it.
using MediaGroupId = std::uint64_t;

// Byte arguments (media, keys, images) are borrowed for the call only; the
// engine copies what it keeps.
using ByteView = std::span<const std::uint8_t>;

// Outcome of a blocking operation that can fail. On failure `message` is the
// error text (a leading U+0001 marks a coded text the application
// translates); on success it may carry the operation's value, so callers that
// only need success must look at `ok` alone.
struct OpResult {
  bool ok = false;
  std::string message;

  friend bool operator==(const OpResult&, const OpResult&) = default;
};

// True when `text` is well-formed UTF-8: no stray continuation bytes, no
// overlong forms, no surrogates, nothing above U+10FFFF.
constexpr bool is_valid_utf8(std::string_view text) noexcept {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      if (b0 == 0xE0) lo = 0xA0;  // overlong
      if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      if (b0 == 0xF0) lo = 0x90;  // overlong
      if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    if (n - i < len) return false;
    const auto b1 = static_cast<unsigned char>(text[i + 1]);
    if (b1 < lo || b1 > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      const auto bk = static_cast<unsigned char>(text[i + k]);
      if (bk < 0x80 || bk > 0xBF) return false;
    }
    i += len;
  }
  return true;
}

// Builds the text view an operation takes from an application string. The
// engine relies on every text being UTF-8, so malformed bytes are refused here,
// on the application side, before any engine code runs.
inline std::string_view text_view(std::string_view text) {
  if (!is_valid_utf8(text)) throw std::invalid_argument("text argument is not valid UTF-8");
  return text;
}

}  // namespace morvane_ffi
