#include "tk/contrast.hpp"

#include <algorithm>
#include <cmath>

namespace tk {

namespace {

float linearise(std::uint8_t channel)
{
    const float v = channel / 255.0f;
    return v <= 0.03928f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

} // namespace

float relative_luminance(Color c)
{
    return 0.2126f * linearise(c.r) + 0.7152f * linearise(c.g) + 0.0722f * linearise(c.b);
}

float contrast_ratio(Color a, Color b)
{
    const float la = relative_luminance(a);
    const float lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

Color composite_over(Color fg, Color bg)
{
    const float t = fg.a / 255.0f;
    const auto mix = [t](std::uint8_t f, std::uint8_t b) {
        return static_cast<std::uint8_t>(static_cast<int>(f * t + b * (1.0f - t) + 0.5f));
    };
    return {mix(fg.r, bg.r), mix(fg.g, bg.g), mix(fg.b, bg.b), 255};
}

bool meets_wcag_aa(Color a, Color b, ContrastLevel level)
{
    return contrast_ratio(a, b) >= (level == ContrastLevel::NormalText ? 4.5f : 3.0f);
}

} // namespace tk
