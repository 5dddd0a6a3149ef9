#pragma once

#include <string>
#include <vector>

#include "tk/geometry.hpp"

namespace tk {

// Shaped text made by a CanvasFactory. Offsets are UTF-8 byte offsets; points are
// layout-local.
class TextLayout {
public:
    virtual ~TextLayout() = default;

    virtual Size measure() const = 0;
    virtual int line_count() const = 0;
    virtual float ascent() const = 0;
    virtual std::string link_at(Point) const { return {}; }
    virtual int char_index_at(Point) const { return -1; }
    virtual std::vector<Rect> selection_rects(int /*from*/, int /*to*/) const { return {}; }
    virtual std::string text_range(int /*from*/, int /*to*/) const { return {}; }
};

} // namespace tk
