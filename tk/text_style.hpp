#pragma once

#include <cstdint>

#include "tk/font_role.hpp"

namespace tk {

struct TextStyle {
    FontRole role{};
    std::int32_t align = 0;  // 0 leading, 1 centred, 2 trailing, other: no alignment flag
    std::int32_t valign = 0; // 0 top, 1 centred, 2 bottom, inside box_height
    std::int32_t elide = 0;  // 1: one line cut to max_width with an ellipsis
    bool multiline = false;  // false folds hard line breaks to spaces before shaping
    bool monospace = false;
    float max_width = -1;  // <= 0: unbounded
    float box_height = -1; // <= 0: none
};

} // namespace tk
