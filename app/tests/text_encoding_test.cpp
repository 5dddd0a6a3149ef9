#include <gtest/gtest.h>

#include <string>

#include "app/text_encoding.hpp"
#include "morvane_ffi/values.hpp"

namespace morvane {
namespace {

const std::string R = "\xEF\xBF\xBD";

TEST(Utf8Lossy, ReplacesEachBadByteAndResumesAtTheNext) {
  const struct Case {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"empty", "", ""},
      {"ascii", "plain text 123", "plain text 123"},
      {"embedded NUL", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"well-formed mix", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"largest scalar", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"lone FF", "\xFF", R},
      {"broken two-byte", "\xC3\x28", R + "("},
      {"overlong C0", "\xC0\xAF", R + R},
      {"overlong three-byte", "\xE0\x80\x80", R + R + R},
      {"surrogate", "\xED\xA0\x80", R + R + R},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"overlong four-byte", "\xF0\x80\x80\x80", R + R + R + R},
      {"stray continuation", "a\x80z", "a" + R + "z"},
      {"truncated at end", "ok\xE2\x82", "ok" + R + R},
      {"truncated four-byte then ascii", "\xF0\x9F\x98z", R + R + R + "z"},
      {"lead followed by lead", "\xE2\xE2\x82\xAC", R + "\xE2\x82\xAC"},
      {"F5 and above", "\xF5\x80", R + R},
  };
  for (const auto& c : cases) {
    const auto out = utf8_lossy(c.in);
    EXPECT_EQ(out, c.want) << c.name;
    EXPECT_TRUE(morvane_ffi::is_valid_utf8(out)) << c.name;
  }
}

TEST(HtmlEscapeTo, EscapesTheFourCharactersAndAppends) {
  std::string out = "prefix:";
  html_escape_to("< &\"", out);
  EXPECT_EQ(out, "prefix:&lt; &amp;&quot;");
  out.clear();
  html_escape_to("it's <b>\xC3\xA9</b> & more>", out);
  EXPECT_EQ(out, "it's &lt;b&gt;\xC3\xA9&lt;/b&gt; &amp; more&gt;");
  out.clear();
  html_escape_to("", out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace morvane
