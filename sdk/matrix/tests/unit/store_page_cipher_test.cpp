#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "matrix/store/page_cipher.hpp"

namespace matrix::store {
namespace {

constexpr std::uint32_t kPage = 1024;

std::array<std::uint8_t, kStoreKeySize> key_of(std::uint8_t seed) {
  std::array<std::uint8_t, kStoreKeySize> key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed + i * 7);
  return key;
}

std::array<std::uint8_t, kSaltSize> salt_of(std::uint8_t seed) {
  std::array<std::uint8_t, kSaltSize> salt{};
  salt.fill(seed);
  return salt;
}

// A plaintext page as SQLite hands it over: reserve bytes zero, page 1 with
// the SQLite header declaring our reserve.
std::vector<std::uint8_t> plain_page(std::uint32_t pgno) {
  std::vector<std::uint8_t> page(kPage, 0);
  for (std::size_t i = 0; i < kPage - kReserveBytes; ++i) {
    page[i] = static_cast<std::uint8_t>(i * 31 + pgno);
  }
  if (pgno == 1) {
    std::copy(kSqliteMagic.begin(), kSqliteMagic.end(), page.begin());
    page[16] = kPage >> 8;
    page[17] = kPage & 0xff;
    page[18] = 2;
    page[19] = 2;
    page[20] = kReserveBytes;
  }
  return page;
}

TEST(StorePageCipher, SealedPagesOpenToTheSamePlaintextAndNeverRepeat) {
  PageCipher cipher;
  const auto key = key_of(1);
  ASSERT_TRUE(cipher.init(key, salt_of(9)));
  for (const FileRole role : {FileRole::Database, FileRole::Wal, FileRole::Journal}) {
    for (const std::uint32_t pgno : {1u, 2u, 77u}) {
      const auto page = plain_page(pgno);
      std::vector<std::uint8_t> a(kPage), b(kPage), back(kPage);
      ASSERT_TRUE(cipher.seal(role, pgno, page, a));
      ASSERT_TRUE(cipher.seal(role, pgno, page, b));
      EXPECT_NE(a, b) << "fresh nonce per write";
      ASSERT_EQ(cipher.open(role, pgno, a, back), OpenResult::Ok);
      EXPECT_EQ(back, page);
    }
  }
}

TEST(StorePageCipher, DatabasePageOneKeepsOnlyItsLayoutInTheClear) {
  PageCipher cipher;
  const auto key = key_of(1);
  ASSERT_TRUE(cipher.init(key, salt_of(9)));
  const auto page = plain_page(1);
  std::vector<std::uint8_t> sealed(kPage);
  ASSERT_TRUE(cipher.seal(FileRole::Database, 1, page, sealed));

  const HeaderInfo info = parse_header(sealed);
  EXPECT_EQ(info.kind, HeaderKind::Sealed);
  EXPECT_EQ(info.page_size, kPage);
  EXPECT_EQ(info.salt, salt_of(9));
  EXPECT_TRUE(std::equal(page.begin() + 16, page.begin() + 24, sealed.begin() + 16));
  // Past the layout fields nothing of the plaintext shows.
  std::size_t same = 0;
  for (std::size_t i = kClearHeaderSize; i < kPage; ++i) same += sealed[i] == page[i];
  EXPECT_LT(same, 30u);
  EXPECT_EQ(verify_first_page(key, sealed), OpenResult::Ok);
}

TEST(StorePageCipher, PagesAreBoundToTheirNumberAndFile) {
  PageCipher cipher;
  ASSERT_TRUE(cipher.init(key_of(1), salt_of(9)));
  const auto page = plain_page(5);
  std::vector<std::uint8_t> sealed(kPage), out(kPage, 0xAA);
  ASSERT_TRUE(cipher.seal(FileRole::Database, 5, page, sealed));
  EXPECT_EQ(cipher.open(FileRole::Database, 6, sealed, out), OpenResult::Corrupt);
  EXPECT_EQ(cipher.open(FileRole::Wal, 5, sealed, out), OpenResult::Corrupt);
  EXPECT_EQ(out, std::vector<std::uint8_t>(kPage, 0)) << "unverified bytes are never handed out";
}

TEST(StorePageCipher, WrongKeyIsToldApartFromDamage) {
  const auto key = key_of(1);
  PageCipher cipher;
  ASSERT_TRUE(cipher.init(key, salt_of(9)));
  std::vector<std::uint8_t> sealed(kPage);
  ASSERT_TRUE(cipher.seal(FileRole::Database, 1, plain_page(1), sealed));

  EXPECT_EQ(verify_first_page(key_of(2), sealed), OpenResult::KeyMismatch);

  struct Case {
    std::size_t offset;
    const char* where;
  };
  const Case cases[] = {{0, "salt"},         {18, "clear layout"},
                        {24, "header body"}, {500, "schema page"},
                        {kPage - kReserveBytes, "nonce"},
                        {kPage - kReserveBytes + kNonceSize, "tag"},
                        {kPage - 1, "key check"}};
  for (const Case& c : cases) {
    auto damaged = sealed;
    damaged[c.offset] ^= 0x01;
    EXPECT_EQ(verify_first_page(key, damaged), OpenResult::Corrupt) << c.where;
  }
}

TEST(StorePageCipher, RefusesPagesLaidOutWithoutTheReserve) {
  PageCipher cipher;
  ASSERT_TRUE(cipher.init(key_of(1), salt_of(9)));
  auto page = plain_page(1);
  page[20] = 0;
  std::vector<std::uint8_t> sealed(kPage);
  EXPECT_FALSE(cipher.seal(FileRole::Database, 1, page, sealed));
  EXPECT_FALSE(cipher.seal(FileRole::Wal, 1, page, sealed));
}

TEST(StorePageCipher, HeaderKinds) {
  std::vector<std::uint8_t> plain(100, 0);
  std::copy(kSqliteMagic.begin(), kSqliteMagic.end(), plain.begin());
  EXPECT_EQ(parse_header({}).kind, HeaderKind::Empty);
  EXPECT_EQ(parse_header(plain).kind, HeaderKind::PlainSqlite);
  EXPECT_EQ(parse_header(std::vector<std::uint8_t>(10, 1)).kind, HeaderKind::Unknown);
  std::vector<std::uint8_t> odd(100, 3);
  odd[16] = 0x10;
  odd[17] = 0x00;
  odd[20] = 0;  // no reserve: not one of ours
  EXPECT_EQ(parse_header(odd).kind, HeaderKind::Unknown);
  odd[20] = kReserveBytes;
  EXPECT_EQ(parse_header(odd).kind, HeaderKind::Sealed);
  EXPECT_EQ(parse_header(odd).page_size, 4096u);
}

}  // namespace
}  // namespace matrix::store
