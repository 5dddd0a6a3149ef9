#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace matrix {

// An attachment encrypted on the client: the ciphertext lives at `url`, the
// key and counter block travel inside the (encrypted) event.
struct EncryptedFile {
  std::string url;                            // mxc URL of the ciphertext
  std::string key;                            // the JWK's "k": unpadded URL-safe base64 AES-256 key
  std::string iv;                             // unpadded base64 of the 16-byte initial counter block
  std::map<std::string, std::string> hashes;  // algorithm ("sha256") → unpadded base64 digest of the ciphertext
  std::string version;                        // "v" ("v2"); empty when the sender left it out
  nlohmann::json json;                        // the whole object as received, unknown members kept

  // Null when `value` is not an encrypted-file object (url, key.k, iv and a
  // sha256 hash are required, each a string).
  static std::optional<EncryptedFile> from_json(const nlohmann::json& value);
  // The Matrix form of the object: `json` as received.
  const nlohmann::json& to_json() const { return json; }
};

// Where media can be fetched: a plain mxc URL, or an encrypted file.
struct MediaSource {
  std::string url;                       // the mxc URL (the encrypted file's url when encrypted)
  std::optional<EncryptedFile> encrypted;  // set for encrypted media

  bool is_encrypted() const { return encrypted.has_value(); }
  static MediaSource plain(std::string mxc_url) { return MediaSource{std::move(mxc_url), std::nullopt}; }
  static MediaSource from_file(EncryptedFile file) {
    std::string url = file.url;
    return MediaSource{std::move(url), std::move(file)};
  }
};

// The "thumbnail_info" of a media info.
struct ThumbnailInfo {
  std::optional<std::uint64_t> width;   // "w"
  std::optional<std::uint64_t> height;  // "h"
  std::optional<std::string> mimetype;  // "mimetype"
  std::optional<std::uint64_t> size;    // "size", bytes
};

// The "info" of an image, video, audio, file or sticker. Members a kind does
// not have stay unset; members of the wrong JSON type read as unset.
struct MediaInfo {
  std::optional<std::string> mimetype;              // "mimetype"
  std::optional<std::uint64_t> size;                // "size", bytes
  std::optional<std::uint64_t> width;               // "w", pixels
  std::optional<std::uint64_t> height;              // "h", pixels
  std::optional<std::uint64_t> duration_ms;         // "duration", milliseconds (video, audio)
  std::optional<MediaSource> thumbnail_source;      // "thumbnail_file" (wins) or "thumbnail_url"
  std::optional<ThumbnailInfo> thumbnail_info;      // "thumbnail_info"
  std::optional<std::string> blurhash;              // "xyz.amorgan.blurhash" (or "blurhash")
  std::optional<std::string> thumbhash;             // "xyz.amorgan.thumbhash" (or "thumbhash")
  std::optional<bool> is_animated;                  // "is_animated"

  // Never fails: a non-object gives an empty info.
  static MediaInfo from_json(const nlohmann::json& value);
  // The Matrix form with only the members that are set (thumbnail source as
  // "thumbnail_file" or "thumbnail_url"; blurhash/thumbhash under their
  // unstable "xyz.amorgan." names).
  nlohmann::json to_json() const;
};

// Reads a media source from an object holding "file" (encrypted, wins) or
// "url" (plain mxc); `file_key`/`url_key` name the two members. Null when
// neither is present and valid.
std::optional<MediaSource> media_source_from_json(const nlohmann::json& object,
                                                  const char* file_key = "file",
                                                  const char* url_key = "url");

}  // namespace matrix
