#pragma once

// Case-insensitive glob matching for push rules: `*` matches any run of
// characters, `?` exactly one character (a code point, not a byte).

#include <string_view>

namespace matrix {

// Whether `pattern` matches all of `value`.
bool glob_matches_whole(std::string_view pattern, std::string_view value);

// Whether `pattern` matches a part of `value` that starts and ends at a word
// boundary; a boundary is the start or end of the value or any character
// outside [A-Za-z0-9_]. This is how patterns apply to message bodies.
bool glob_matches_words(std::string_view pattern, std::string_view value);

// The same with `text` taken literally: no character of it is a wildcard.
bool literal_matches_words(std::string_view text, std::string_view value);

}  // namespace matrix
