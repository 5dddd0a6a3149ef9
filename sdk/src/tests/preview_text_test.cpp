#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "client/room_list/preview_text.hpp"

namespace morvane_sdk_ffi::client {
namespace {

enum class Reduce { first_line, html_first_line, strip_reply_fallback };

struct Case {
  Reduce reduce;
  std::string input;
  std::string expected;
};

std::string run(const Case& c) {
  switch (c.reduce) {
    case Reduce::first_line:
      return first_line(c.input);
    case Reduce::html_first_line:
      return html_first_line(c.input);
    case Reduce::strip_reply_fallback:
      return std::string(strip_plain_reply_fallback(c.input));
  }
  return {};
}

TEST(PreviewText, ReductionCases) {
  constexpr auto F = Reduce::first_line;
  constexpr auto H = Reduce::html_first_line;
  constexpr auto R = Reduce::strip_reply_fallback;
  const Case cases[] = {
      // first_line
      {F, "", ""},
      {F, " \t\n \n\r\n", ""},
      {F, "\n\n  word  \nnext", "word"},
      {F, "\x01image", "image"},
      {F, "\x01\n\x01 a\x01" "b \x01", "ab"},
      {F, "line\r\nnext", "line"},
      {F, "\u00A0\u3000wide\u2003\nx", "wide"},
      {F, "\u200Bzero width", "\u200Bzero width"},  // not white space
      // strip_plain_reply_fallback
      {R, "> <@bob:e.org> question\n> more\n\nanswer\nand more", "answer\nand more"},
      {R, "> <@bob:e.org> question\n> more\n\n", ""},
      {R, "> <@bob:e.org> question\n   \nanswer", "answer"},
      {R, "> <@bob:e.org> question\n\r\nanswer", "answer"},
      {R, "> <@bob:e.org> question\nnot quoted\n\nanswer", "> <@bob:e.org> question\nnot quoted\n\nanswer"},
      {R, "> <@bob:e.org> question\n> no blank line", "> <@bob:e.org> question\n> no blank line"},
      {R, "> <@bob:e.org> never ended", "> <@bob:e.org> never ended"},
      {R, "> quote\n\nanswer", "> quote\n\nanswer"},
      {R, "> <", "> <"},
      {R, "", ""},
      // html_first_line
      {H, "", ""},
      {H, "<p>first</p><p>second</p>", "first"},
      {H, "<mx-reply><blockquote>quoted</blockquote></mx-reply>answer", "answer"},
      {H, "<MX-REPLY><BLOCKQUOTE>quoted</BLOCKQUOTE></MX-REPLY>answer", "answer"},
      {H, "<span data-mx-spoiler>secret</span> shown", "shown"},
      {H, "<span DATA-MX-SPOILER=\"why\">secret</span> shown", "shown"},
      {H, "<span data-mx-spoiler><span>a</span><span>b</span> still</span> shown", "shown"},
      {H, "<span class=\"x\">kept</span> too", "kept too"},
      {H, "<style>p{}</style><script>x()</script>text", "text"},
      {H, "<mx-reply/>text<style/>more", "textmore"},
      {H, "<a title=\"a>b\" href='c>d'>link</a>", "link"},
      {H, "<a title=don't>tail</a>", "tail"},
      {H, "1 < 2", "1"},
      {H, "&amp;lt;", "&lt;"},
      {H, "&lt;b&gt; &quot;q&quot; &#39;s&#39;", "<b> \"q\" 's'"},
      {H, "&#60;&eacute;", "&#60;&eacute;"},
      {H, "&nbsp;&nbsp;spaced", "spaced"},
      {H, "one<br>two", "one"},
      {H, "one<br/>two", "one"},
      {H, "one<BR />two", "one"},
      {H, "<ul><li>a</li><li>b</li></ul>", "a"},
      {H, "<b>bold</b> and <i>it</i>", "bold and it"},
      {H, "a<div>b</div>", "a"},
      {H, "<p>   </p><p>x</p>", "x"},
      {H, "<h2>title</h2>", "title"},
      {H, "\x01" "coded", "coded"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c), c.expected) << "reduction " << static_cast<int>(c.reduce) << " of: " << c.input;
  }
}

TEST(PreviewText, QuotedValuesOfAnyLengthKeepTheirAngleBrackets) {
  // Tag buffers grow while a quote is examined; every length has to work.
  for (std::size_t k = 1; k < 80; ++k) {
    const std::string name(k, 't');
    EXPECT_EQ(html_first_line("<a " + name + "=\"x>y\">tail"), "tail") << k;
    EXPECT_EQ(html_first_line("<a " + name + " = 'x>y'>tail"), "tail") << k;
  }
}

TEST(PreviewText, StripReplyFallbackReturnsASuffixOfItsInput) {
  const std::string body = "> <@bob:e.org> q\n\nanswer";
  const std::string_view rest = strip_plain_reply_fallback(body);
  EXPECT_EQ(rest.data(), body.data() + body.find("answer"));
  const std::string plain = "no fallback";
  EXPECT_EQ(strip_plain_reply_fallback(plain).data(), plain.data());
}

TEST(HasAttribute, FindsAttributeNamesOnly) {
  struct Case {
    std::string tag;
    std::string name;
    bool found;
  };
  const Case cases[] = {
      {"span data-mx-spoiler", "data-mx-spoiler", true},
      {"span DATA-MX-Spoiler=\"x\"", "data-mx-spoiler", true},
      {"span class=\"a\" data-mx-spoiler='b'", "data-mx-spoiler", true},
      {"span class=a data-mx-spoiler", "data-mx-spoiler", true},
      {"span/data-mx-spoiler", "data-mx-spoiler", false},  // part of the element name
      {"span /data-mx-spoiler", "data-mx-spoiler", true},
      {"span title=\"data-mx-spoiler\"", "data-mx-spoiler", false},
      {"span title='x data-mx-spoiler'", "data-mx-spoiler", false},
      {"span title=data-mx-spoiler", "data-mx-spoiler", false},
      {"span data-mx-spoilers", "data-mx-spoiler", false},
      {"span data-mx-spoile", "data-mx-spoiler", false},
      {"span title = \"a b\" data-mx-spoiler", "data-mx-spoiler", true},
      {"span title=", "data-mx-spoiler", false},
      {"span title=\"unterminated data-mx-spoiler", "data-mx-spoiler", false},
      {"span =\"x\" data-mx-spoiler", "data-mx-spoiler", false},
      {"span", "data-mx-spoiler", false},
      {"", "data-mx-spoiler", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_attribute(c.tag, c.name), c.found) << c.tag;
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
