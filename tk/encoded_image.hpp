#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tk {

// Encoded image bytes ready to upload. Empty bytes and MIME type mean failure.
struct EncodedImage {
    std::vector<std::uint8_t> bytes;
    std::string mime;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

} // namespace tk
