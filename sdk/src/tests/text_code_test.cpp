#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "client/identifiers.hpp"
#include "client/op_result.hpp"
#include "client/prefs_save_order.hpp"
#include "client/text_code.hpp"
#include "morvane_ffi/coded_text.hpp"

namespace morvane_sdk_ffi::client {
namespace {

using morvane_ffi::CodedText;
using morvane_ffi::read_coded_text;

TEST(TextCode, BuiltTextsReadBack) {
  struct Case {
    std::string built;
    std::string expected;
    CodedText read;
  };
  const Case cases[] = {
      {text_code::text_code("image"), "\x01image", {"image", std::nullopt}},
      {text_code::text_code_arg("poll", "Lunch?"), "\x01poll\x01Lunch?", {"poll", "Lunch?"}},
      {text_code::text_code_arg("pin_added_n", std::size_t{3}), "\x01pin_added_n\x01" "3", {"pin_added_n", "3"}},
      {text_code::text_code_arg("pin_removed_n", std::size_t{0}), "\x01pin_removed_n\x01" "0", {"pin_removed_n", "0"}},
      {text_code::text_code_arg("n", std::size_t{18446744073709551615u}), "\x01n\x01" "18446744073709551615",
       {"n", "18446744073709551615"}},
      // An empty argument is present, not missing.
      {text_code::text_code_arg("poll", ""), "\x01poll\x01", {"poll", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.built, c.expected);
    EXPECT_EQ(read_coded_text(c.built), c.read) << c.expected;
  }
}

TEST(TextCode, Reader) {
  EXPECT_EQ(read_coded_text(""), std::nullopt);
  EXPECT_EQ(read_coded_text("plain \x01 text"), std::nullopt);
  EXPECT_EQ(read_coded_text("\x01"), (CodedText{"", std::nullopt}));
  // Only the first marker after the leading one splits.
  EXPECT_EQ(read_coded_text("\x01poll\x01" "a\x01z"), (CodedText{"poll", "a\x01z"}));
}

TEST(TextCode, UserTextLosesEveryMarker) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"\x01\x01\x01", ""},
      {"\x01image", "image"},
      {"a\x01" "b\x01", "ab"},
      {"h\xC3\xA9llo \xF0\x9F\x91\x8B", "h\xC3\xA9llo \xF0\x9F\x91\x8B"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(text_code::user_text(in), out);
  EXPECT_FALSE(read_coded_text(text_code::user_text("\x01pin_cleared")));
}

TEST(IdServerPart, Cases) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"@alice:hs.example", "hs.example"},
      {"!room:hs.example:8448", "hs.example:8448"},
      {"@a:b:c", "b:c"},
      {"no-colon", std::nullopt},
      {"@alice:", std::nullopt},
      {"", std::nullopt},
      {":x", "x"},
  };
  for (const auto& [id, server] : cases) EXPECT_EQ(id_server_part(id), server) << id;
}

TEST(UrlEncodeSegment, Cases) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a/b", "a%2Fb"},
      {"a b", "a%20b"},
      {"?%+", "%3F%25%2B"},
      {"\n", "%0A"},
      {"!r:hs", "%21r%3Ahs"},
      {"\xC3\xA9", "%C3%A9"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(urlencoding_encode_segment(in), out) << in;
}

TEST(PrefsSaveOrder, OnlyTheNewestSaveWrites) {
  PrefsSaveOrder order;
  std::mutex save_lock;
  std::vector<std::uint64_t> written;
  auto finish_save = [&](std::uint64_t token) {
    std::lock_guard lock(save_lock);
    if (order.is_newest(token)) written.push_back(token);
  };

  const auto first = order.next();
  const auto second = order.next();
  EXPECT_LT(first, second);
  finish_save(first);   // got the lock after the second save started
  finish_save(second);
  const auto third = order.next();
  finish_save(third);  // nothing started after it
  EXPECT_EQ(written, (std::vector<std::uint64_t>{second, third}));
}

TEST(OpResultConstructors, OkAndErr) {
  EXPECT_EQ(ok(), (morvane_ffi::OpResult{true, ""}));
  EXPECT_EQ(ok(""), (morvane_ffi::OpResult{true, ""}));
  EXPECT_EQ(ok("$event:hs"), (morvane_ffi::OpResult{true, "$event:hs"}));
  EXPECT_EQ(err("room not found"), (morvane_ffi::OpResult{false, "room not found"}));
  const std::string kept = "not logged in";
  EXPECT_EQ(err(kept), (morvane_ffi::OpResult{false, "not logged in"}));
  EXPECT_EQ(kept, "not logged in");
}

TEST(OpResultConstructors, ErrMovesAnOwnedText) {
  std::string message(200, 'x');  // beyond any small-string buffer
  const char* buffer = message.data();
  const auto r = err(std::move(message));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message.data(), buffer);
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
