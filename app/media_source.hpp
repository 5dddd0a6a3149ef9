#pragma once

// Media the application may fetch later, as the engine's media operations
// want it named: a plain content URI, or an encrypted file whose description
// (JSON) is what the engine needs to fetch and decrypt it.

#include <memory>
#include <string>
#include <string_view>

namespace morvane {

class MediaSource {
 public:
  virtual ~MediaSource() = default;

  virtual bool is_encrypted() const = 0;
  // The media's mxc URI.
  virtual std::string mxc_url() const = 0;
  // What the engine's media fetch operations take for this media.
  virtual std::string fetch_token() const = 0;

  static std::shared_ptr<MediaSource> plain(std::string url);
  static std::shared_ptr<MediaSource> encrypted(std::string url, std::string description);

 protected:
  MediaSource() = default;
  MediaSource(const MediaSource&) = default;
  MediaSource& operator=(const MediaSource&) = default;
};

class PlainMediaSource final : public MediaSource {
 public:
  explicit PlainMediaSource(std::string url) : url_(std::move(url)) {}

  bool is_encrypted() const override { return false; }
  std::string mxc_url() const override { return url_; }
  std::string fetch_token() const override { return url_; }

 private:
  std::string url_;
};

class EncryptedMediaSource final : public MediaSource {
 public:
  EncryptedMediaSource(std::string url, std::string description)
      : url_(std::move(url)), description_(std::move(description)) {}

  bool is_encrypted() const override { return true; }
  std::string mxc_url() const override { return url_; }
  std::string fetch_token() const override { return description_; }

 private:
  std::string url_;
  std::string description_;
};

// Empty when `url` is empty, whatever `encryption` holds; plain when
// `encryption` is empty; encrypted otherwise.
std::shared_ptr<MediaSource> make_source(std::string_view url, std::string_view encryption);

}  // namespace morvane
