#include "client/timeline_convert/geo_uri.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace morvane_sdk_ffi::client::timeline_convert {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number that fills `text` completely; no spaces, no hex, no words.
std::optional<double> parse_decimal(std::string_view text) {
  std::string_view unsigned_part = text;
  if (!unsigned_part.empty() && (unsigned_part.front() == '+' || unsigned_part.front() == '-')) {
    unsigned_part.remove_prefix(1);
  }
  if (unsigned_part.empty() || !(is_digit(unsigned_part.front()) || unsigned_part.front() == '.')) return std::nullopt;
  // from_chars takes "-" but not "+".
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<GeoPoint> parse_geo_uri(std::string_view uri) {
  constexpr std::string_view kScheme = "geo:";
  if (!uri.starts_with(kScheme)) return std::nullopt;
  std::string_view rest = uri.substr(kScheme.size());
  rest = rest.substr(0, rest.find(';'));

  const auto comma = rest.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto latitude = parse_decimal(rest.substr(0, comma));
  std::string_view longitude_text = rest.substr(comma + 1);
  longitude_text = longitude_text.substr(0, longitude_text.find(','));
  const auto longitude = parse_decimal(longitude_text);
  if (!latitude || !longitude) return std::nullopt;
  if (!std::isfinite(*latitude) || !std::isfinite(*longitude)) return std::nullopt;
  if (std::fabs(*latitude) > 90.0 || std::fabs(*longitude) > 180.0) return std::nullopt;
  return GeoPoint{*latitude, *longitude};
}

}  // namespace morvane_sdk_ffi::client::timeline_convert
