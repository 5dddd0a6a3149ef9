#include "matrix/api/media_download.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "matrix/api/url.hpp"

namespace matrix {
namespace {

bool is_safe_segment(std::string_view s) {
  if (s.empty() || s == "." || s == "..") return false;
  return std::none_of(s.begin(), s.end(), [](char c) {
    return c == '/' || c == '\\' || c == '?' || c == '#' || static_cast<unsigned char>(c) < 0x20;
  });
}

// Standard or URL-safe base64, padded or not; none for anything else.
std::optional<std::string> base64_decode(std::string_view text) {
  auto value_of = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
  };
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    const int v = value_of(c);
    if (v < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

enum class Endpoint { Thumbnail, Download };

std::string media_path(bool authenticated, Endpoint endpoint, const MxcUri& mxc) {
  const std::string_view kind = endpoint == Endpoint::Thumbnail ? "thumbnail" : "download";
  if (authenticated) return make_path({"_matrix", "client", "v1", "media", kind, mxc.server_name, mxc.media_id});
  return make_path({"_matrix", "media", "v3", kind, mxc.server_name, mxc.media_id});
}

// A server without authenticated media does not know the endpoint at all.
bool is_unknown_endpoint(const http::Response& response) {
  if (response.status == 405) return true;
  if (response.status != 404) return false;
  return Error::from_http(response.status, response.body).is("M_UNRECOGNIZED");
}

asio::awaitable<Result<std::string>> fetch(ApiClient& api, Endpoint endpoint, std::string mxc_uri, QueryParams query,
                                           std::size_t max_bytes) {
  auto mxc = parse_mxc_uri(mxc_uri);
  if (!mxc) co_return Error::invalid_argument("not a media URI");
  auto response = co_await api.send("GET", media_path(true, endpoint, *mxc), query);
  if (!response.ok()) co_return std::move(response).error();
  if (is_unknown_endpoint(*response)) {
    // Older servers serve media without authentication only.
    RequestOptions options;
    options.authenticated = false;
    if (endpoint == Endpoint::Download) query.emplace_back("allow_redirect", "true");
    response = co_await api.send("GET", media_path(false, endpoint, *mxc), query, std::nullopt, options);
    if (!response.ok()) co_return std::move(response).error();
  }
  if (!response->is_success())
    co_return Error::from_http(response->status, response->body, response->header("Retry-After").value_or(""));
  if (response->body.size() > max_bytes) co_return Error::refused("media larger than " + std::to_string(max_bytes) + " bytes");
  co_return std::move(response->body);
}

}  // namespace

std::optional<MxcUri> parse_mxc_uri(std::string_view uri) {
  constexpr std::string_view kScheme = "mxc://";
  if (uri.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  uri.remove_prefix(kScheme.size());
  const auto slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  MxcUri out{std::string(uri.substr(0, slash)), std::string(uri.substr(slash + 1))};
  if (!is_safe_segment(out.server_name) || !is_safe_segment(out.media_id)) return std::nullopt;
  return out;
}

asio::awaitable<Result<std::string>> download_thumbnail(ApiClient& api, std::string mxc_uri, ThumbnailSize size,
                                                        std::size_t max_bytes) {
  QueryParams query{{"width", std::to_string(size.width)},
                    {"height", std::to_string(size.height)},
                    {"method", size.method},
                    {"animated", size.animated ? "true" : "false"}};
  co_return co_await fetch(api, Endpoint::Thumbnail, std::move(mxc_uri), std::move(query), max_bytes);
}

asio::awaitable<Result<std::string>> download_content(ApiClient& api, std::string mxc_uri, std::size_t max_bytes) {
  QueryParams none;
  co_return co_await fetch(api, Endpoint::Download, std::move(mxc_uri), std::move(none), max_bytes);
}

Result<std::string> decrypt_attachment(const EncryptedFile& file, std::string_view ciphertext) {
  auto hash = file.hashes.find("sha256");
  if (hash == file.hashes.end()) return Error::invalid_argument("encrypted file without a sha256 hash");
  auto expected = base64_decode(hash->second);
  auto key = base64_decode(file.key);
  auto iv = base64_decode(file.iv);
  if (!expected || expected->size() != SHA256_DIGEST_LENGTH) return Error::invalid_argument("bad sha256 hash");
  if (!key || key->size() != 32) return Error::invalid_argument("bad attachment key");
  if (!iv || iv->size() != 16) return Error::invalid_argument("bad attachment iv");

  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(ciphertext.data()), ciphertext.size(), digest.data());
  const bool hash_ok = CRYPTO_memcmp(digest.data(), expected->data(), digest.size()) == 0;
  // The key is a secret: wiped whatever happens below.
  struct Wipe {
    std::string& s;
    ~Wipe() { OPENSSL_cleanse(s.data(), s.size()); }
  } wipe{*key};
  if (!hash_ok) return Error::refused("attachment hash mismatch");

  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) return Error::internal("no cipher context");
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr, reinterpret_cast<const unsigned char*>(key->data()),
                         reinterpret_cast<const unsigned char*>(iv->data())) != 1)
    return Error::internal("cipher setup failed");
  std::string plain(ciphertext.size(), '\0');
  int written = 0;
  // EVP lengths are ints: decrypt in slices.
  std::size_t done = 0;
  while (done < ciphertext.size()) {
    const int chunk = static_cast<int>(std::min<std::size_t>(ciphertext.size() - done, 1 << 30));
    if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data() + done), &written,
                          reinterpret_cast<const unsigned char*>(ciphertext.data() + done), chunk) != 1)
      return Error::internal("decryption failed");
    done += static_cast<std::size_t>(written);
  }
  return plain;
}

asio::awaitable<Result<std::string>> download_media_source(ApiClient& api, MediaSource source,
                                                           std::optional<ThumbnailSize> thumbnail,
                                                           std::size_t max_bytes) {
  if (source.encrypted) {
    // CTR keeps the length, so the cap holds for the ciphertext too.
    auto cipher = co_await download_content(api, source.encrypted->url, max_bytes);
    if (!cipher.ok()) co_return std::move(cipher).error();
    co_return decrypt_attachment(*source.encrypted, *cipher);
  }
  if (thumbnail) co_return co_await download_thumbnail(api, std::move(source.url), std::move(*thumbnail), max_bytes);
  co_return co_await download_content(api, std::move(source.url), max_bytes);
}

}  // namespace matrix
