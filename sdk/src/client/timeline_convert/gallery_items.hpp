#pragma once

// Items of a gallery message.

#include "matrix/timeline/message_content.hpp"
#include "morvane_ffi/timeline_event.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {

// One gallery item as its record. For now the item's kind, body, media
// source and file name; the per-kind info (sizes, durations, thumbnails,
// waveform, BlurHash) is left at its defaults until the gallery view needs it.
morvane_ffi::GalleryItemFfi gallery_item_ffi_from_type(const matrix::GalleryItem& item);

}  // namespace morvane_sdk_ffi::client::timeline_convert
