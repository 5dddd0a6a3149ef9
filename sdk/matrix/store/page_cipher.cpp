#include "matrix/store/page_cipher.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

namespace matrix::store {

const std::array<std::uint8_t, 16> kSqliteMagic = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                                   'o', 'r', 'm', 'a', 't', ' ', '3', 0};

namespace {

constexpr char kPageKeyInfo[] = "morvane store page key v1";
constexpr char kKeyCheckInfo[] = "morvane store key check v1";
constexpr std::size_t kMaxAad = 1 + 4 + kClearHeaderSize;

bool hkdf_sha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
                 std::string_view info, std::span<std::uint8_t> out) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (kdf == nullptr) return false;
  EVP_KDF_CTX* kctx = EVP_KDF_CTX_new(kdf);
  EVP_KDF_free(kdf);
  if (kctx == nullptr) return false;
  char digest[] = "SHA256";
  OSSL_PARAM params[5];
  std::size_t n = 0;
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  params[n++] = OSSL_PARAM_construct_octet_string(
      OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(ikm.data()), ikm.size());
  if (!salt.empty()) {
    params[n++] = OSSL_PARAM_construct_octet_string(
        OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()), salt.size());
  }
  params[n++] = OSSL_PARAM_construct_octet_string(
      OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size());
  params[n] = OSSL_PARAM_construct_end();
  const bool ok = EVP_KDF_derive(kctx, out.data(), out.size(), params) == 1;
  EVP_KDF_CTX_free(kctx);
  return ok;
}

void put_be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

}  // namespace

bool valid_page_size(std::uint32_t page_size) {
  return page_size >= 512 && page_size <= 65536 && (page_size & (page_size - 1)) == 0;
}

HeaderInfo parse_header(std::span<const std::uint8_t> bytes) {
  HeaderInfo info;
  if (bytes.empty()) {
    info.kind = HeaderKind::Empty;
    return info;
  }
  if (bytes.size() < kClearHeaderSize) return info;
  if (std::equal(kSqliteMagic.begin(), kSqliteMagic.end(), bytes.begin())) {
    info.kind = HeaderKind::PlainSqlite;
    return info;
  }
  std::uint32_t page_size = (std::uint32_t{bytes[16]} << 8) | bytes[17];
  if (page_size == 1) page_size = 65536;
  if (!valid_page_size(page_size) || bytes[20] != kReserveBytes) return info;
  info.kind = HeaderKind::Sealed;
  info.page_size = page_size;
  std::copy_n(bytes.begin(), kSaltSize, info.salt.begin());
  return info;
}

std::array<std::uint8_t, kKeyCheckSize> key_check_value(
    std::span<const std::uint8_t, kStoreKeySize> store_key) {
  std::array<std::uint8_t, kKeyCheckSize> out{};
  if (!hkdf_sha256(store_key, {}, kKeyCheckInfo, out)) out.fill(0);
  return out;
}

struct PageCipher::Contexts {
  EVP_CIPHER_CTX* enc = nullptr;
  EVP_CIPHER_CTX* dec = nullptr;
};

PageCipher::PageCipher() : ctx_(new Contexts) {}

PageCipher::~PageCipher() {
  wipe();
  EVP_CIPHER_CTX_free(ctx_->enc);
  EVP_CIPHER_CTX_free(ctx_->dec);
  delete ctx_;
}

void PageCipher::wipe() {
  // Resetting a context cleanses its key schedule.
  if (ctx_->enc != nullptr) EVP_CIPHER_CTX_reset(ctx_->enc);
  if (ctx_->dec != nullptr) EVP_CIPHER_CTX_reset(ctx_->dec);
  OPENSSL_cleanse(key_check_.data(), key_check_.size());
  ready_ = false;
}

bool PageCipher::init(std::span<const std::uint8_t, kStoreKeySize> store_key,
                      std::span<const std::uint8_t, kSaltSize> salt) {
  wipe();
  std::array<std::uint8_t, 32> page_key{};
  bool ok = hkdf_sha256(store_key, salt, kPageKeyInfo, page_key);
  if (ok && ctx_->enc == nullptr) ctx_->enc = EVP_CIPHER_CTX_new();
  if (ok && ctx_->dec == nullptr) ctx_->dec = EVP_CIPHER_CTX_new();
  ok = ok && ctx_->enc != nullptr && ctx_->dec != nullptr &&
       EVP_EncryptInit_ex(ctx_->enc, EVP_aes_256_gcm(), nullptr, page_key.data(), nullptr) == 1 &&
       EVP_DecryptInit_ex(ctx_->dec, EVP_aes_256_gcm(), nullptr, page_key.data(), nullptr) == 1;
  OPENSSL_cleanse(page_key.data(), page_key.size());
  if (!ok) {
    wipe();
    return false;
  }
  std::copy(salt.begin(), salt.end(), salt_.begin());
  key_check_ = key_check_value(store_key);
  ready_ = true;
  return true;
}

bool PageCipher::is_clear_page_(FileRole role, std::uint32_t pgno) const {
  return role == FileRole::Database && pgno == 1;
}

void PageCipher::make_aad_(FileRole role, std::uint32_t pgno,
                           std::span<const std::uint8_t> disk_page, std::uint8_t* aad,
                           std::size_t& aad_len) const {
  aad[0] = static_cast<std::uint8_t>(role);
  put_be32(aad + 1, pgno);
  aad_len = 5;
  if (is_clear_page_(role, pgno)) {
    std::memcpy(aad + 5, disk_page.data(), kClearHeaderSize);
    aad_len += kClearHeaderSize;
  }
}

bool PageCipher::seal(FileRole role, std::uint32_t pgno, std::span<const std::uint8_t> page,
                      std::span<std::uint8_t> out) {
  const std::size_t size = page.size();
  if (!ready_ || out.size() != size || !valid_page_size(static_cast<std::uint32_t>(size))) {
    return false;
  }
  // SQLite must have been told to leave our reserve free, or sealing would
  // overwrite its data.
  if (pgno == 1 && page[20] != kReserveBytes) return false;
  const bool clear = is_clear_page_(role, pgno);
  if (clear && !std::equal(kSqliteMagic.begin(), kSqliteMagic.end(), page.begin())) return false;

  const std::size_t begin = clear ? kClearHeaderSize : 0;
  const std::size_t end = size - kReserveBytes;
  if (clear) {
    std::copy(salt_.begin(), salt_.end(), out.begin());
    std::copy(page.begin() + kSaltSize, page.begin() + kClearHeaderSize, out.begin() + kSaltSize);
  }
  std::uint8_t* nonce = out.data() + end;
  std::uint8_t* tag = nonce + kNonceSize;
  std::uint8_t* check = tag + kTagSize;
  if (RAND_bytes(nonce, kNonceSize) != 1) return false;
  if (clear) {
    std::copy(key_check_.begin(), key_check_.end(), check);
  } else {
    std::memset(check, 0, kKeyCheckSize);
  }

  std::uint8_t aad[kMaxAad];
  std::size_t aad_len = 0;
  make_aad_(role, pgno, out, aad, aad_len);
  EVP_CIPHER_CTX* c = ctx_->enc;
  int len = 0;
  return EVP_EncryptInit_ex(c, nullptr, nullptr, nullptr, nonce) == 1 &&
         EVP_EncryptUpdate(c, nullptr, &len, aad, static_cast<int>(aad_len)) == 1 &&
         EVP_EncryptUpdate(c, out.data() + begin, &len, page.data() + begin,
                           static_cast<int>(end - begin)) == 1 &&
         EVP_EncryptFinal_ex(c, out.data() + end, &len) == 1 &&
         EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
}

OpenResult PageCipher::open(FileRole role, std::uint32_t pgno, std::span<const std::uint8_t> sealed,
                            std::span<std::uint8_t> out) {
  const std::size_t size = sealed.size();
  if (!ready_ || out.size() != size || !valid_page_size(static_cast<std::uint32_t>(size))) {
    return OpenResult::Corrupt;
  }
  const bool clear = is_clear_page_(role, pgno);
  const std::size_t begin = clear ? kClearHeaderSize : 0;
  const std::size_t end = size - kReserveBytes;
  const std::uint8_t* nonce = sealed.data() + end;
  const std::uint8_t* tag = nonce + kNonceSize;
  const std::uint8_t* check = tag + kTagSize;

  std::uint8_t aad[kMaxAad];
  std::size_t aad_len = 0;
  make_aad_(role, pgno, sealed, aad, aad_len);
  EVP_CIPHER_CTX* c = ctx_->dec;
  int len = 0;
  const bool verified =
      EVP_DecryptInit_ex(c, nullptr, nullptr, nullptr, nonce) == 1 &&
      EVP_DecryptUpdate(c, nullptr, &len, aad, static_cast<int>(aad_len)) == 1 &&
      EVP_DecryptUpdate(c, out.data() + begin, &len, sealed.data() + begin,
                        static_cast<int>(end - begin)) == 1 &&
      EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, kTagSize, const_cast<std::uint8_t*>(tag)) == 1 &&
      EVP_DecryptFinal_ex(c, out.data() + end, &len) == 1;

  bool check_matches;
  if (clear) {
    check_matches = std::equal(key_check_.begin(), key_check_.end(), check);
  } else {
    check_matches = std::all_of(check, check + kKeyCheckSize, [](std::uint8_t b) { return b == 0; });
  }
  if (!verified) {
    // Never hand out unverified bytes.
    std::memset(out.data(), 0, size);
    // A page 1 whose key check differs was sealed under another key; anything
    // else that fails to verify was changed after it was written.
    return clear && !check_matches ? OpenResult::KeyMismatch : OpenResult::Corrupt;
  }
  if (!check_matches) {
    std::memset(out.data(), 0, size);
    return OpenResult::Corrupt;
  }
  if (clear) {
    std::copy(kSqliteMagic.begin(), kSqliteMagic.end(), out.begin());
    std::copy(sealed.begin() + kSaltSize, sealed.begin() + kClearHeaderSize, out.begin() + kSaltSize);
  }
  std::memset(out.data() + end, 0, kReserveBytes);
  return OpenResult::Ok;
}

OpenResult verify_first_page(std::span<const std::uint8_t, kStoreKeySize> store_key,
                             std::span<const std::uint8_t> page1) {
  const HeaderInfo info = parse_header(page1);
  if (info.kind != HeaderKind::Sealed || page1.size() < info.page_size) return OpenResult::Corrupt;
  PageCipher cipher;
  if (!cipher.init(store_key, info.salt)) return OpenResult::Corrupt;
  std::vector<std::uint8_t> plain(info.page_size);
  const OpenResult r =
      cipher.open(FileRole::Database, 1, page1.first(info.page_size), plain);
  OPENSSL_cleanse(plain.data(), plain.size());
  return r;
}

}  // namespace matrix::store
