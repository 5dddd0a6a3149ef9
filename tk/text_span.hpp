#pragma once

#include <cstdint>
#include <string>

#include "tk/color.hpp"

namespace tk {

// One styled run of rich text.
struct TextSpan {
    std::string text;
    std::string link;
    std::string spoiler_reason;
    bool bold = false;
    bool semibold = false;
    bool italic = false;
    bool code = false;
    bool verbatim = false;
    bool strike = false;
    bool spoiler = false;
    bool has_color = false;
    Color color{0, 0, 0, 255};
    bool pill = false;
    bool has_background = false;
    Color background{0, 0, 0, 255};
    std::uint8_t pill_kind = 0; // inline object: 0 an image, else the kind of pill
    bool emoji = false;
    bool inline_object = false; // stands for one U+FFFC
    std::string object_source;
    std::string alt_text;
};

} // namespace tk
