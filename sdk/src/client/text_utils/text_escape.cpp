#include <string_view>

#include "client/text_utils/text_utils.hpp"

namespace morvane_sdk_ffi::text_utils {

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string strip_bidi_overrides(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // U+202A..U+202E are E2 80 AA..AE and U+2066..U+2069 are E2 81 A6..A9;
    // no other character's encoding contains these three-byte sequences.
    if (text.size() - pos >= 3 && static_cast<unsigned char>(text[pos]) == 0xE2) {
      const auto b1 = static_cast<unsigned char>(text[pos + 1]);
      const auto b2 = static_cast<unsigned char>(text[pos + 2]);
      if ((b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) || (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9)) {
        pos += 3;
        continue;
      }
    }
    out.push_back(text[pos]);
    ++pos;
  }
  return out;
}

}  // namespace morvane_sdk_ffi::text_utils
