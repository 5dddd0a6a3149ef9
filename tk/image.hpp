#pragma once

#include <cstddef>

namespace tk {

// A decoded picture owned by the back end.
class Image {
public:
    virtual ~Image() = default;

    virtual int width() const = 0;
    virtual int height() const = 0;
    // Includes the scaled copies the canvas keeps for drawing; caches budget by it.
    virtual std::size_t memory_bytes() const = 0;
    virtual void trim_derived() const = 0;
};

} // namespace tk
