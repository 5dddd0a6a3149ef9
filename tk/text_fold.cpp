#include "tk/text_fold.hpp"

namespace tk {

std::string fold_hard_breaks_utf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = byte(i);
        if (c >= 0x0a && c <= 0x0d) {
            out.push_back(' ');
            i += 1;
        } else if (c == 0xc2 && i + 1 < text.size() && byte(i + 1) == 0x85) {
            out.push_back(' ');
            i += 2;
        } else if (c == 0xe2 && i + 2 < text.size() && byte(i + 1) == 0x80 &&
                   (byte(i + 2) == 0xa8 || byte(i + 2) == 0xa9)) {
            out.push_back(' ');
            i += 3;
        } else {
            out.push_back(static_cast<char>(c));
            i += 1;
        }
    }
    return out;
}

} // namespace tk
