#pragma once

// Reading of geo URIs (RFC 5870) as locations carry them.

#include <optional>
#include <string_view>

namespace morvane_sdk_ffi::client::timeline_convert {

struct GeoPoint {
  double latitude = 0.0;
  double longitude = 0.0;

  friend bool operator==(const GeoPoint&, const GeoPoint&) = default;
};

// "geo:LAT,LON[,ALT][;params]", read loosely: parameters and altitude are
// ignored; the scheme must be lower case; both numbers must be plain decimal
// numbers, finite, with |lat| <= 90 and |lon| <= 180.
std::optional<GeoPoint> parse_geo_uri(std::string_view uri);

}  // namespace morvane_sdk_ffi::client::timeline_convert
