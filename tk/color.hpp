#pragma once

#include <cstdint>

namespace tk {

// Straight (not premultiplied) alpha; 255 is opaque.
struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;

    // 0xrrggbbaa, the way colours are written everywhere in the toolkit.
    static constexpr Color from_rgba(std::uint32_t rgba)
    {
        return {static_cast<std::uint8_t>(rgba >> 24), static_cast<std::uint8_t>(rgba >> 16),
                static_cast<std::uint8_t>(rgba >> 8), static_cast<std::uint8_t>(rgba)};
    }

    constexpr std::uint32_t rgba() const
    {
        return (std::uint32_t{r} << 24) | (std::uint32_t{g} << 16) | (std::uint32_t{b} << 8) | a;
    }

    constexpr Color with_alpha(std::uint8_t alpha) const { return {r, g, b, alpha}; }

    friend constexpr bool operator==(const Color&, const Color&) = default;
};

} // namespace tk
