#pragma once

// Previews that the background history backfill found for rooms whose
// latest event the sync did not show, merged into room records before they
// are compared or sent.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "morvane_ffi/room_records.hpp"

namespace morvane_sdk_ffi::client::backfill {

struct BackfillPreview {
  std::string kind;
  std::string text;
  std::string sticker_source;
  std::string image_source;
  std::string sender;
  std::uint64_t timestamp_ms = 0;
};

struct BackfillPreviews {
  std::mutex mutex;
  std::map<std::string, BackfillPreview> by_room;
};

// Under the map's mutex: a record without a preview takes the stored one;
// every record's activity time becomes the later of its own and the stored.
void apply_backfill_previews(std::vector<morvane_ffi::RoomInfo>& rooms, BackfillPreviews& previews);

}  // namespace morvane_sdk_ffi::client::backfill
