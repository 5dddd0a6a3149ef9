#pragma once

// Media downloads over the client's session: thumbnails and whole files of
// "mxc://" URIs, and encrypted attachments decrypted and checked.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "matrix/api/api_client.hpp"
#include "matrix/core/result.hpp"
#include "matrix/timeline/media_source.hpp"

namespace matrix {

struct MxcUri {
  std::string server_name;
  std::string media_id;
};

// "mxc://server/id"; none for anything else, and for a server name or media
// id that could step outside the media path.
std::optional<MxcUri> parse_mxc_uri(std::string_view uri);

struct ThumbnailSize {
  std::uint32_t width = 512;
  std::uint32_t height = 512;
  std::string method = "scale";  // "scale" or "crop"
  bool animated = false;
};

// Answers longer than `max_bytes` are an error: the caller never holds more.
asio::awaitable<Result<std::string>> download_thumbnail(ApiClient& api, std::string mxc_uri, ThumbnailSize size,
                                                        std::size_t max_bytes);
asio::awaitable<Result<std::string>> download_content(ApiClient& api, std::string mxc_uri, std::size_t max_bytes);

// The plaintext of an encrypted attachment: the ciphertext's SHA-256 must be
// the one the sender stated, then AES-256-CTR with the file's key and counter.
Result<std::string> decrypt_attachment(const EncryptedFile& file, std::string_view ciphertext);

// A media source's bytes: a plain source as a thumbnail of `thumbnail` (or the
// whole file without one), an encrypted source always as the whole file,
// decrypted (servers cannot make thumbnails of encrypted media).
asio::awaitable<Result<std::string>> download_media_source(ApiClient& api, MediaSource source,
                                                           std::optional<ThumbnailSize> thumbnail,
                                                           std::size_t max_bytes);

}  // namespace matrix
