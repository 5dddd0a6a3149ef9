#include "client/timeline_convert/gallery_items.hpp"

#include <type_traits>

#include "client/timeline_convert/media_source.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {

morvane_ffi::GalleryItemFfi gallery_item_ffi_from_type(const matrix::GalleryItem& item) {
  morvane_ffi::GalleryItemFfi record;
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        record.body = value.body;
        if constexpr (std::is_same_v<T, matrix::OtherGalleryItem>) {
          record.kind = value.itemtype;
        } else {
          if constexpr (std::is_same_v<T, matrix::ImageMessage>) record.kind = "m.image";
          if constexpr (std::is_same_v<T, matrix::VideoMessage>) record.kind = "m.video";
          if constexpr (std::is_same_v<T, matrix::AudioMessage>) record.kind = "m.audio";
          if constexpr (std::is_same_v<T, matrix::FileMessage>) record.kind = "m.file";
          std::tie(record.url, record.encryption) = split_source(value.source);
          record.file_name = value.filename.value_or("");
        }
      },
      item);
  return record;
}

}  // namespace morvane_sdk_ffi::client::timeline_convert
