#include "matrix/crypto/canonical_json.hpp"

#include <cmath>
#include <cstdint>

namespace matrix::crypto {
namespace {

constexpr double kMaxSafeInteger = 9007199254740991.0;  // 2^53 - 1

// Numbers written as -0 or 1e10 are integers in value and take integer form;
// anything fractional or beyond the exactly representable range is refused.
bool normalise_numbers_(nlohmann::json& value) {
  if (value.is_number_float()) {
    double number = value.get<double>();
    if (!(std::fabs(number) <= kMaxSafeInteger) || std::trunc(number) != number) return false;
    value = static_cast<std::int64_t>(number);
    return true;
  }
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(kMaxSafeInteger);
    auto number = value.get<std::int64_t>();
    return number >= -static_cast<std::int64_t>(kMaxSafeInteger) && number <= static_cast<std::int64_t>(kMaxSafeInteger);
  }
  if (value.is_structured()) {
    for (auto& child : value) {
      if (!normalise_numbers_(child)) return false;
    }
  }
  return true;
}

}  // namespace

Result<std::string> canonical_json(const nlohmann::json& value) {
  nlohmann::json normalised = value;
  if (!normalise_numbers_(normalised)) {
    return Error::invalid_argument("canonical JSON allows only integers within 2^53");
  }
  // nlohmann keeps object keys in std::map order (byte order, which for UTF-8
  // is code point order) and with ensure_ascii=false leaves non-ASCII as UTF-8,
  // escaping only what JSON requires.
  try {
    return normalised.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return Error::invalid_argument("JSON holds text that is not valid UTF-8");
  }
}

nlohmann::json signable_json(const nlohmann::json& object) {
  nlohmann::json copy = object;
  if (copy.is_object()) {
    copy.erase("signatures");
    copy.erase("unsigned");
  }
  return copy;
}

}  // namespace matrix::crypto
