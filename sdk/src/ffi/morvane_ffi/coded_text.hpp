#pragma once

// Coded texts: where a record carries a text the application must translate,
// the engine sends a marker, a code word and at most one argument instead of
// a sentence: U+0001 "code", or U+0001 "code" U+0001 "argument". A text that
// does not begin with the marker is ordinary text and is shown as it is.

#include <optional>
#include <string_view>

namespace morvane_ffi {

inline constexpr char kCodedTextMarker = '\x01';

struct CodedText {
  std::string_view code;
  // Absent when the text has no second marker; an empty argument is present.
  std::optional<std::string_view> argument;

  friend bool operator==(const CodedText&, const CodedText&) = default;
};

// Splits a coded text: the code word runs from after the leading marker to
// the next marker (or the end), the argument is everything after that one.
// Nullopt for ordinary text. The views point into `text`.
constexpr std::optional<CodedText> read_coded_text(std::string_view text) noexcept {
  if (text.empty() || text.front() != kCodedTextMarker) return std::nullopt;
  text.remove_prefix(1);
  const auto second = text.find(kCodedTextMarker);
  if (second == std::string_view::npos) return CodedText{text, std::nullopt};
  return CodedText{text.substr(0, second), text.substr(second + 1)};
}

}  // namespace morvane_ffi
