#pragma once

#include <cstdint>
#include <string_view>

#include "tk/color.hpp"
#include "tk/geometry.hpp"

namespace tk {

class Image;
class TextLayout;

enum class AvatarText : std::int32_t {
    Initials = 0, // the initials of the given name
    Verbatim = 1, // the given text as it is
};

// An immediate-mode drawing target in logical coordinates. Clip and opacity
// share one state stack: pops undo pushes in reverse order.
class Canvas {
public:
    virtual ~Canvas() = default;

    virtual void clear(Color) = 0;
    virtual void fill_rect(Rect, Color) = 0;
    virtual void fill_rounded_rect(Rect, float radius, Color) = 0;
    // The outline lies inside the rect: the path is the rect inset by width / 2.
    virtual void stroke_rect(Rect, Color, float width) = 0;
    virtual void stroke_rounded_rect(Rect, float radius, Color, float width) = 0;
    virtual void draw_line(Point from, Point to, Color, float width) = 0;
    virtual void draw_image(const Image&, Rect) = 0;
    virtual void draw_image_subregion(const Image&, Rect dst, Rect src) = 0;
    virtual void draw_rgba_pixels(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                  Rect) = 0;
    virtual void draw_bgra_premult_pixels(const std::uint8_t* pixels, std::uint32_t width,
                                          std::uint32_t height, Rect, bool mirror, bool unused) = 0;
    virtual void draw_circle_image(const Image&, Point centre, float diameter) = 0;
    virtual void draw_text(const TextLayout&, Point top_left, Color) = 0;
    virtual void push_clip_rect(Rect) = 0;
    virtual void push_clip_rounded_rect(Rect, float radius) = 0;
    virtual void pop_clip() = 0;
    virtual void push_opacity(float) = 0;
    virtual void pop_opacity() = 0;
    // The all-zero rect when no clip is set.
    virtual Rect clip_rect() const = 0;
    virtual float scale_factor() const = 0;
    virtual void draw_initials_circle_(std::string_view text, Point centre, float diameter, Color background,
                                       Color foreground, AvatarText) = 0;
};

} // namespace tk
