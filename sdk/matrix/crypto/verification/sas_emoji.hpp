#pragma once

#include <array>
#include <string_view>

namespace matrix::crypto::verification {

struct SasEmoji {
  std::string_view symbol;
  std::string_view description;
};

// The 64 emoji of the short authentication string, indexed by their 6-bit number.
const std::array<SasEmoji, 64>& sas_emoji_table();

}  // namespace matrix::crypto::verification
