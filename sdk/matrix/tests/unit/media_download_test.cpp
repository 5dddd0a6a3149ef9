#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "matrix/api/media_download.hpp"
#include "matrix/http/http_client.hpp"
#include "matrix/runtime/runtime.hpp"
#include "matrix/testing/fault_server.hpp"

namespace matrix {
namespace {

using nlohmann::json;
using testing::CannedResponse;
using testing::FaultServer;

TEST(MediaDownload, MxcUrisParseSafely) {
  const struct {
    const char* uri;
    bool ok;
    const char* server;
    const char* id;
  } cases[] = {
      {"mxc://hs.example/AbC123", true, "hs.example", "AbC123"},
      {"mxc://hs.example:8448/id", true, "hs.example:8448", "id"},
      {"mxc://hs.example/../../etc", false, "", ""},
      {"mxc://hs.example/a?b", false, "", ""},
      {"mxc://../id", false, "", ""},
      {"mxc:///id", false, "", ""},
      {"mxc://hs.example", false, "", ""},
      {"https://hs.example/id", false, "", ""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_mxc_uri(c.uri);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.uri;
    if (!parsed) continue;
    EXPECT_EQ(parsed->server_name, c.server);
    EXPECT_EQ(parsed->media_id, c.id);
  }
}

// AES-256-CTR of "a small picture, honestly" with key 00..1f and counter
// block f0..f7 followed by zeros.
std::string hex_bytes(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}
const std::string kCiphertext = hex_bytes("ba2cc9df31bdaedf1eb47aaf9d994bc95130f9a1daf3abe069");

EncryptedFile sample_file(const std::string& url = "mxc://hs.example/enc") {
  json j = {{"url", url},
            {"key", {{"kty", "oct"}, {"alg", "A256CTR"}, {"k", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8"},
                     {"key_ops", {"encrypt", "decrypt"}}, {"ext", true}}},
            {"iv", "8PHy8/T19vcAAAAAAAAAAA"},
            {"hashes", {{"sha256", "nzPsfSLbb1qjo15bMAC+LthvJwsTCBziyH1yu4u/j3Y"}}},
            {"v", "v2"}};
  auto file = EncryptedFile::from_json(j);
  EXPECT_TRUE(file.has_value());
  return *file;
}

TEST(MediaDownload, AttachmentsDecryptOnlyWithTheirHash) {
  auto plain = decrypt_attachment(sample_file(), kCiphertext);
  ASSERT_TRUE(plain.ok()) << plain.error().describe();
  EXPECT_EQ(*plain, "a small picture, honestly");

  std::string tampered = kCiphertext;
  tampered[3] = static_cast<char>(tampered[3] ^ 1);
  EXPECT_FALSE(decrypt_attachment(sample_file(), tampered).ok());

  auto short_key = sample_file();
  short_key.key = "AAECAwQFBgcICQoLDA0ODw";
  EXPECT_FALSE(decrypt_attachment(short_key, kCiphertext).ok());
  auto bad_iv = sample_file();
  bad_iv.iv = "!!";
  EXPECT_FALSE(decrypt_attachment(bad_iv, kCiphertext).ok());
}

class MediaDownloadServer : public ::testing::Test {
 protected:
  void SetUp() override { api.set_session(Session{server.url(), "@me:hs", "DEV", "access-x", std::nullopt}); }

  Runtime rt;
  FaultServer server;
  std::shared_ptr<http::HttpClient> http = std::make_shared<http::HttpClient>(rt.executor());
  ApiClient api{http, server.url()};
};

TEST_F(MediaDownloadServer, ThumbnailsUseAuthenticatedMedia) {
  const std::string path = "/_matrix/client/v1/media/thumbnail/hs.example/pic";
  server.on(path, CannedResponse::text(200, "PNGDATA"));
  auto bytes = rt.block_on(download_thumbnail(api, "mxc://hs.example/pic", ThumbnailSize{}, 100));
  ASSERT_TRUE(bytes.ok()) << bytes.error().describe();
  EXPECT_EQ(*bytes, "PNGDATA");
  auto requests = server.requests(path);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, path + "?width=512&height=512&method=scale&animated=false");
  EXPECT_EQ(requests[0].header("Authorization").value_or(""), "Bearer access-x");
}

TEST_F(MediaDownloadServer, OlderServersFallBackToUnauthenticatedMedia) {
  // The authenticated path has no route: the fault server answers M_UNRECOGNIZED.
  const std::string legacy = "/_matrix/media/v3/download/hs.example/file";
  server.on(legacy, CannedResponse::text(200, "BYTES"));
  auto bytes = rt.block_on(download_content(api, "mxc://hs.example/file", 100));
  ASSERT_TRUE(bytes.ok()) << bytes.error().describe();
  EXPECT_EQ(*bytes, "BYTES");
  auto requests = server.requests(legacy);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].header("Authorization").has_value());
}

TEST_F(MediaDownloadServer, ErrorsAndOversizeAnswersFail) {
  server.on("/_matrix/client/v1/media/download/hs.example/big", CannedResponse::text(200, std::string(101, 'x')));
  server.on("/_matrix/client/v1/media/download/hs.example/exact", CannedResponse::text(200, std::string(100, 'x')));
  server.on("/_matrix/client/v1/media/download/hs.example/gone",
            CannedResponse::matrix_error(404, "M_NOT_FOUND", "no such media"));
  EXPECT_FALSE(rt.block_on(download_content(api, "mxc://hs.example/big", 100)).ok());
  EXPECT_TRUE(rt.block_on(download_content(api, "mxc://hs.example/exact", 100)).ok());
  auto gone = rt.block_on(download_content(api, "mxc://hs.example/gone", 100));
  ASSERT_FALSE(gone.ok());
  EXPECT_TRUE(gone.error().is("M_NOT_FOUND"));
  EXPECT_FALSE(rt.block_on(download_content(api, "https://elsewhere/x", 100)).ok());
  EXPECT_EQ(server.all_requests().size(), 3u);
}

TEST_F(MediaDownloadServer, EncryptedSourcesDownloadWholeAndDecrypt) {
  server.on("/_matrix/client/v1/media/download/hs.example/enc", CannedResponse::text(200, kCiphertext));
  auto bytes = rt.block_on(download_media_source(api, MediaSource::from_file(sample_file()), ThumbnailSize{}, 1000));
  ASSERT_TRUE(bytes.ok()) << bytes.error().describe();
  EXPECT_EQ(*bytes, "a small picture, honestly");
  EXPECT_EQ(server.hits("/_matrix/client/v1/media/thumbnail/hs.example/enc"), 0u);
}

}  // namespace
}  // namespace matrix
