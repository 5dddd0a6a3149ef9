#pragma once

// Writing a cleaned fragment back to HTML text, escaping text and attribute
// values so that the output parses back to the same tree.

#include <string>

#include "client/html_sanitize/html_tree.hpp"

namespace morvane_sdk_ffi::html_sanitize {

std::string serialize_fragment(const HtmlFragment& fragment);

}  // namespace morvane_sdk_ffi::html_sanitize
