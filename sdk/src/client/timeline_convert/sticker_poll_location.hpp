#pragma once

// Stickers, polls and live locations.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "matrix/timeline/item_content.hpp"
#include "morvane_ffi/timeline_event.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {

// "m.sticker" with its body and image source. The image info (sizes,
// thumbnail, BlurHash, info JSON) is left at its defaults until the sticker
// rows need it.
morvane_ffi::TimelineEvent sticker_fields(const matrix::StickerContent& sticker);

struct PollAnswerVotes {
  std::string id;
  std::string text;
  std::vector<std::string> voters;
};

struct PollFields {
  std::vector<morvane_ffi::PollAnswerFfi> answers;
  std::uint32_t total_votes = 0;
  bool results_visible = false;
};

// Counts per answer, capped at 32 bits, hidden while an undisclosed poll
// runs; the own choice is marked in every case. An empty `own_user_id`
// matches nobody.
PollFields poll_fields(const std::vector<PollAnswerVotes>& answers, bool disclosed, bool ended,
                       std::string_view own_user_id);

struct LiveLocationFields {
  double latitude = 0.0;
  double longitude = 0.0;
  std::uint64_t live_until_ms = 0;
  std::uint64_t last_location_ms = 0;
  bool live = false;
  bool no_location = true;
};

// The position of the latest beacon (none, or an unreadable geo URI, gives
// 0, 0 and the no-location flag) and the end of the share (start + timeout,
// saturating).
LiveLocationFields live_location_fields(const std::optional<std::string>& latest_geo_uri,
                                        std::uint64_t latest_beacon_ms, bool live, std::uint64_t start_ms,
                                        std::uint64_t timeout_ms);

}  // namespace morvane_sdk_ffi::client::timeline_convert
