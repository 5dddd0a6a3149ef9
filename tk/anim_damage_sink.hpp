#pragma once

#include "tk/geometry.hpp"

namespace tk {

struct CacheKey;

// Painting code reports every animated image it draws, so the host can repaint
// exactly those rects when the animation advances.
class AnimDamageSink {
public:
    virtual ~AnimDamageSink() = default;

    virtual void note_image(const CacheKey& key, Rect drawn) = 0;
};

} // namespace tk
