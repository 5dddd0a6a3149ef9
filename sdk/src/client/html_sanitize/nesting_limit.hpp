#pragma once

// A cheap guard in front of the HTML parser. Tree building checks element
// scope by walking the stack of open elements, so input nested thousands of
// levels deep costs time quadratic in its length; a received message must not
// stall the engine like that. The guard drops the tags that would open
// elements beyond a nesting limit (and their matching end tags), keeping all
// text. Its tag scan is approximate, which is fine: it only decides which
// tags reach the parser, and everything that does is still cleaned.

#include <cstddef>
#include <string>
#include <string_view>

namespace morvane_sdk_ffi::html_sanitize {

// Far beyond anything a client writes, and far below the cost cliff.
inline constexpr std::size_t kParseNestingLimit = 256;

// `html` unchanged when its estimated nesting stays within `limit`; otherwise
// a copy without the start tags past the limit and as many end tags after them.
std::string limit_nesting(std::string_view html, std::size_t limit = kParseNestingLimit);

}  // namespace morvane_sdk_ffi::html_sanitize
