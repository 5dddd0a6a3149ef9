#pragma once

#include <cstdint>

namespace tk {

// The sixteen font roles (values 0-15); their sizes, weights and families are
// defined with the font configuration.
enum class FontRole : std::int32_t;

} // namespace tk
