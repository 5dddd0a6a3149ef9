#pragma once

// Keys of the media already delivered to the application ("{kind}:{source}"),
// so that a repeated request first tries a quick fetch that skips the queue.
// Bounded: past its capacity the oldest inserted key goes, however often it
// was used.

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace morvane_sdk_ffi::client::media {

inline constexpr std::size_t kMediaFetchedCapacity = 4096;

class MediaFetchedCache {
 public:
  explicit MediaFetchedCache(std::size_t capacity) : capacity_(capacity) {}

  // A key already held keeps its place in the order.
  void insert(const std::string& key);
  bool contains(const std::string& key) const { return keys_.contains(key); }
  void remove(const std::string& key);
  void clear();

  std::size_t size() const { return keys_.size(); }
  std::size_t capacity() const { return capacity_; }

 private:
  std::deque<std::string> order_;
  std::unordered_set<std::string> keys_;
  std::size_t capacity_;
};

// The engine's one cache, shared by every fetch task under its mutex.
struct SharedMediaFetchedCache {
  std::mutex mutex;
  MediaFetchedCache cache{kMediaFetchedCapacity};
};

// The "{kind}:{source}" key; the source exactly as the application gave it.
std::string media_fetched_key(unsigned kind, std::string_view source);

}  // namespace morvane_sdk_ffi::client::media
