#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "tk/geometry.hpp"
#include "tk/image.hpp"
#include "tk/text_layout.hpp"
#include "tk/text_span.hpp"
#include "tk/text_style.hpp"

namespace tk {

class AnimatedImage;
class Canvas;

// Everything the toolkit needs from the back end besides drawing: decoding,
// scaling, shaping and offscreen targets.
class CanvasFactory {
public:
    class OffscreenSurface {
    public:
        virtual ~OffscreenSurface() = default;

        virtual Canvas& canvas() = 0;
        virtual std::unique_ptr<Image> finish() = 0;
    };

    virtual ~CanvasFactory() = default;

    virtual std::unique_ptr<Image> decode_image(std::span<const std::uint8_t> bytes) = 0;
    virtual std::unique_ptr<Image> create_image_rgba(const std::uint8_t* pixels, int width, int height) = 0;
    // Never enlarges: null when the image already fits inside width x height.
    virtual std::unique_ptr<Image> scale_image(const Image&, int width, int height) = 0;
    virtual std::unique_ptr<AnimatedImage> decode_animated_image(std::span<const std::uint8_t> bytes,
                                                                 int max_side) = 0;
    virtual std::unique_ptr<TextLayout> build_rich_text(std::span<const TextSpan>, const TextStyle&) = 0;
    virtual bool can_render_emoji(std::string_view sequence) = 0;
    // ceil(width x scale) by ceil(height x scale) pixels, cleared transparent.
    virtual std::unique_ptr<OffscreenSurface> create_offscreen(Size, float scale) = 0;
};

} // namespace tk
