#pragma once

#include <cstdint>

namespace tk {

// Any other value is shown as the arrow.
enum class CursorShape : std::int32_t {
    Arrow = 0,
    PointingHand = 1,
    IBeam = 2,
    OpenHand = 3,
    ClosedHand = 4,
    SplitHorizontal = 5,
};

} // namespace tk
