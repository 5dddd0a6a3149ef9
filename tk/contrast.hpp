#pragma once

#include <cstdint>

#include "tk/color.hpp"

namespace tk {

enum class ContrastLevel : std::int32_t {
    NormalText = 0, // 4.5:1
    LargeText = 1,  // 3:1
};

// WCAG 2 definitions; alpha is ignored except by composite_over.
float relative_luminance(Color c);
float contrast_ratio(Color a, Color b);
// The foreground blended over the background; the result is opaque.
Color composite_over(Color fg, Color bg);
bool meets_wcag_aa(Color a, Color b, ContrastLevel level);

} // namespace tk
