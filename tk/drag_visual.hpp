#pragma once

#include <memory>

#include "tk/geometry.hpp"
#include "tk/image.hpp"

namespace tk {

// The picture under the pointer during an in-application drag.
struct DragVisual {
    std::shared_ptr<Image> image; // null: no drag image
    Point offset;                 // where the pointer sits inside the image
    float opacity = 1;
};

} // namespace tk
