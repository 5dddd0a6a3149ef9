#include "app/media_source.hpp"

namespace morvane {

std::shared_ptr<MediaSource> MediaSource::plain(std::string url) {
  return std::make_shared<PlainMediaSource>(std::move(url));
}

std::shared_ptr<MediaSource> MediaSource::encrypted(std::string url, std::string description) {
  return std::make_shared<EncryptedMediaSource>(std::move(url), std::move(description));
}

std::shared_ptr<MediaSource> make_source(std::string_view url, std::string_view encryption) {
  if (url.empty()) return nullptr;
  if (encryption.empty()) return MediaSource::plain(std::string(url));
  return MediaSource::encrypted(std::string(url), std::string(encryption));
}

}  // namespace morvane
