#pragma once

// Detector of scheme-qualified URLs ("scheme://...") in plain text. Where a
// URL ends follows the usual plain-text conventions: trailing sentence
// punctuation is left out, brackets must balance, quotes and angle brackets
// end it.

#include <vector>
#include <string_view>

#include "client/text_utils/text_utils.hpp"

namespace morvane_sdk_ffi::text_utils {

// The byte ranges of the URLs in `text`, in order, of any scheme.
std::vector<ByteRange> find_scheme_urls(std::string_view text);

}  // namespace morvane_sdk_ffi::text_utils
