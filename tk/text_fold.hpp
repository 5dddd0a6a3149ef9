#pragma once

#include <string>
#include <string_view>

namespace tk {

// Replaces every hard line break (LF, VT, FF, CR, U+0085, U+2028, U+2029) with
// one space; every other byte is copied unchanged.
std::string fold_hard_breaks_utf8(std::string_view text);

} // namespace tk
