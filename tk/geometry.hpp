#pragma once

#include <algorithm>

namespace tk {

// Logical (device-independent) pixels throughout.
struct Point {
    float x = 0;
    float y = 0;

    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    float width = 0;
    float height = 0;

    friend bool operator==(const Size&, const Size&) = default;
};

struct Edges {
    float top = 0;
    float right = 0;
    float bottom = 0;
    float left = 0;

    friend bool operator==(const Edges&, const Edges&) = default;
};

// Half-open: the left and top edges are inside, the right and bottom ones are not.
struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;

    float right() const { return x + width; }
    float bottom() const { return y + height; }
    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    bool empty() const { return !(width > 0) || !(height > 0); }

    bool contains(Point p) const { return x <= p.x && p.x < x + width && y <= p.y && p.y < y + height; }

    // The common part, or the all-zero rect when the two do not overlap.
    Rect intersected(const Rect& o) const
    {
        const float l = std::max(x, o.x);
        const float t = std::max(y, o.y);
        const float r = std::min(right(), o.right());
        const float b = std::min(bottom(), o.bottom());
        if (!(r > l) || !(b > t))
            return {};
        return {l, t, r - l, b - t};
    }

    bool intersects(const Rect& o) const { return !intersected(o).empty(); }

    // The bounding rect of both; an empty rect adds nothing.
    Rect united(const Rect& o) const
    {
        if (o.empty())
            return empty() ? Rect{} : *this;
        if (empty())
            return o;
        const float l = std::min(x, o.x);
        const float t = std::min(y, o.y);
        return {l, t, std::max(right(), o.right()) - l, std::max(bottom(), o.bottom()) - t};
    }

    // Shrinks by the edges; width and height never go below zero.
    Rect inset(const Edges& e) const
    {
        return {x + e.left, y + e.top, std::max(0.0f, width - e.left - e.right),
                std::max(0.0f, height - e.top - e.bottom)};
    }

    Rect inset(float d) const { return inset(Edges{d, d, d, d}); }

    Rect translated(float dx, float dy) const { return {x + dx, y + dy, width, height}; }

    friend bool operator==(const Rect&, const Rect&) = default;
};

} // namespace tk
