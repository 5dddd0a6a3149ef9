#include "client/media/fetched_cache.hpp"

#include <algorithm>
#include <string>

namespace morvane_sdk_ffi::client::media {

void MediaFetchedCache::insert(const std::string& key) {
  if (!keys_.insert(key).second) return;
  order_.push_back(key);
  while (order_.size() > capacity_) {
    keys_.erase(order_.front());
    order_.pop_front();
  }
}

void MediaFetchedCache::remove(const std::string& key) {
  if (keys_.erase(key) == 0) return;
  if (auto it = std::find(order_.begin(), order_.end(), key); it != order_.end()) order_.erase(it);
}

void MediaFetchedCache::clear() {
  order_.clear();
  keys_.clear();
}

std::string media_fetched_key(unsigned kind, std::string_view source) {
  std::string key = std::to_string(kind);
  key += ':';
  key += source;
  return key;
}

}  // namespace morvane_sdk_ffi::client::media
