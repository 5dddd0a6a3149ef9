#include "matrix/timeline/media_source.hpp"

#include "matrix/core/json_fields.hpp"

namespace matrix {

using namespace json_fields;

std::optional<EncryptedFile> EncryptedFile::from_json(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  auto url = string_member(value, "url");
  auto iv = string_member(value, "iv");
  const auto* key = object_member(value, "key");
  const auto* hashes = object_member(value, "hashes");
  if (!url || !iv || !key || !hashes) return std::nullopt;
  auto k = string_member(*key, "k");
  if (!k) return std::nullopt;
  EncryptedFile file;
  for (const auto& [name, digest] : hashes->items()) {
    if (digest.is_string()) file.hashes.emplace(name, digest.get<std::string>());
  }
  // Without a SHA-256 the download could not be checked, so it is no usable source.
  if (!file.hashes.contains("sha256")) return std::nullopt;
  file.url = std::move(*url);
  file.key = std::move(*k);
  file.iv = std::move(*iv);
  file.version = string_member(value, "v").value_or("");
  file.json = value;
  return file;
}

std::optional<MediaSource> media_source_from_json(const nlohmann::json& object, const char* file_key,
                                                  const char* url_key) {
  if (const auto* file = member(object, file_key)) {
    if (auto parsed = EncryptedFile::from_json(*file)) return MediaSource::from_file(std::move(*parsed));
  }
  if (auto url = string_member(object, url_key)) return MediaSource::plain(std::move(*url));
  return std::nullopt;
}

MediaInfo MediaInfo::from_json(const nlohmann::json& value) {
  MediaInfo info;
  if (!value.is_object()) return info;
  info.mimetype = string_member(value, "mimetype");
  info.size = unsigned_member(value, "size");
  info.width = unsigned_member(value, "w");
  info.height = unsigned_member(value, "h");
  info.duration_ms = unsigned_member(value, "duration");
  info.thumbnail_source = media_source_from_json(value, "thumbnail_file", "thumbnail_url");
  if (const auto* thumb = object_member(value, "thumbnail_info")) {
    ThumbnailInfo t;
    t.width = unsigned_member(*thumb, "w");
    t.height = unsigned_member(*thumb, "h");
    t.mimetype = string_member(*thumb, "mimetype");
    t.size = unsigned_member(*thumb, "size");
    info.thumbnail_info = std::move(t);
  }
  info.blurhash = string_member(value, "xyz.amorgan.blurhash");
  if (!info.blurhash) info.blurhash = string_member(value, "blurhash");
  info.thumbhash = string_member(value, "xyz.amorgan.thumbhash");
  if (!info.thumbhash) info.thumbhash = string_member(value, "thumbhash");
  info.is_animated = bool_member(value, "is_animated");
  return info;
}

nlohmann::json MediaInfo::to_json() const {
  nlohmann::json out = nlohmann::json::object();
  if (height) out["h"] = *height;
  if (width) out["w"] = *width;
  if (mimetype) out["mimetype"] = *mimetype;
  if (size) out["size"] = *size;
  if (duration_ms) out["duration"] = *duration_ms;
  if (thumbnail_info) {
    nlohmann::json t = nlohmann::json::object();
    if (thumbnail_info->height) t["h"] = *thumbnail_info->height;
    if (thumbnail_info->width) t["w"] = *thumbnail_info->width;
    if (thumbnail_info->mimetype) t["mimetype"] = *thumbnail_info->mimetype;
    if (thumbnail_info->size) t["size"] = *thumbnail_info->size;
    out["thumbnail_info"] = std::move(t);
  }
  if (thumbnail_source) {
    if (thumbnail_source->encrypted) {
      out["thumbnail_file"] = thumbnail_source->encrypted->to_json();
    } else {
      out["thumbnail_url"] = thumbnail_source->url;
    }
  }
  if (blurhash) out["xyz.amorgan.blurhash"] = *blurhash;
  if (thumbhash) out["xyz.amorgan.thumbhash"] = *thumbhash;
  if (is_animated) out["is_animated"] = *is_animated;
  return out;
}

}  // namespace matrix
