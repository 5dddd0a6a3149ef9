#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/text_utils/text_utils.hpp"

namespace morvane_sdk_ffi::text_utils {
namespace {

// Spans as (start, end); the url text must always be the bytes they cover.
using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

Ranges ranges_of(const std::string& text, const std::vector<UrlSpan>& spans) {
  Ranges ranges;
  for (const auto& span : spans) {
    EXPECT_EQ(span.url, text.substr(span.start, span.end - span.start)) << text;
    ranges.emplace_back(span.start, span.end);
  }
  return ranges;
}

// The span covering `url` inside `text` (its first occurrence).
std::pair<std::uint64_t, std::uint64_t> at(const std::string& text, const std::string& url) {
  const auto start = text.find(url);
  EXPECT_NE(start, std::string::npos) << url;
  return {start, start + url.size()};
}

struct SpanCase {
  std::string text;
  std::vector<std::string> urls;  // in order, each found at its first occurrence
};

TEST(FindUrlSpans, HttpLinksAndMatrixUris) {
  const SpanCase cases[] = {
      {"", {}},
      {"no links here", {}},
      {"see https://example.org/page.", {"https://example.org/page"}},
      {"is it http://example.org/a?b=c?", {"http://example.org/a?b=c"}},
      {"HTTPS://EXAMPLE.ORG/X and Http://e.org", {"HTTPS://EXAMPLE.ORG/X", "Http://e.org"}},
      {"ftp://example.org/file", {}},
      {"xhttps://example.org", {}},
      {"http:// nothing", {}},
      {"(see https://en.wikipedia.org/wiki/Foo_(bar))", {"https://en.wikipedia.org/wiki/Foo_(bar)"}},
      {"\"https://e.org/q\" and <https://e.org/a>", {"https://e.org/q", "https://e.org/a"}},
      // A quote right before the link ends it; otherwise quotes pair up.
      {"'https://e.org/it's'", {"https://e.org/it"}},
      {"at https://e.org/it's here", {"https://e.org/it's"}},
      {"https://e.org/dir/ next", {"https://e.org/dir/"}},
      {"https://例え.jp/パス です", {"https://例え.jp/パス"}},
      {"a https://x.org b https://y.org", {"https://x.org", "https://y.org"}},
      {"mail a@example.org now", {}},
      // Matrix URIs: recognised kinds only, trailing punctuation trimmed.
      {"open matrix:u/alice:example.org?action=chat.", {"matrix:u/alice:example.org?action=chat"}},
      {"matrix:r/room:example.org, matrix:e/x", {"matrix:r/room:example.org", "matrix:e/x"}},
      {"matrix:roomid/abc:example.org/e/$ev?via=e.org", {"matrix:roomid/abc:example.org/e/$ev?via=e.org"}},
      {"(matrix:u/bob:e.org)", {"matrix:u/bob:e.org"}},
      {"matrix:u", {"matrix:u"}},
      {"xmatrix:u/a", {}},
      {"9matrix:u/a", {}},
      {"matrix:", {}},
      {"matrix: u/a", {}},
      {"matrix:.", {}},
      {"matrix:x/y", {}},
      {"MATRIX:u/a", {}},
      {"matrix:u/a matrix:u/b", {"matrix:u/a", "matrix:u/b"}},
      // A Matrix URI inside a longer link is covered by the link.
      {"https://example.org/?to=matrix:u/a:e.org x", {"https://example.org/?to=matrix:u/a:e.org"}},
      {"matrix:u/a:e.org https://e.org", {"matrix:u/a:e.org", "https://e.org"}},
  };
  for (const auto& c : cases) {
    Ranges expected;
    for (const auto& url : c.urls) expected.push_back(at(c.text, url));
    EXPECT_EQ(ranges_of(c.text, find_url_spans(c.text)), expected) << c.text;
  }
}

TEST(CodeRegions, FencesAndInlineSpans) {
  struct Case {
    std::string text;
    Ranges regions;
  };
  const Case cases[] = {
      {"", {}},
      {"```\ncode\n```\nafter", {{0, 13}}},
      {"~~~~\n~~~\nx\n~~~~", {{0, 15}}},
      {"   ```\nx\n   ```\n", {{0, 16}}},
      {"    ```\nx\n```", {{4, 13}, {10, 13}}},  // too indented: an inline span, then a fence
      {"```\nnever closed", {{0, 16}}},
      {"~~~\n```\n~~~", {{0, 11}}},
      {"`a` and `b`", {{0, 3}, {8, 11}}},
      {"``a`b``", {{0, 7}}},
      {"lone ` tick", {}},
      {"`` x ` y", {}},
      // An inline span may close inside a later fence; the fence still counts.
      {"`a\n```\nb`\n```", {{0, 9}, {3, 13}}},
  };
  for (const auto& c : cases) {
    Ranges got;
    for (const auto& [start, end] : code_regions(c.text)) got.emplace_back(start, end);
    EXPECT_EQ(got, c.regions) << c.text;
  }
}

TEST(FindPreviewUrlSpans, LinksInsideCodeGetNoPreview) {
  const SpanCase cases[] = {
      {"```\nhttps://e.org/in-fence\n```\nhttps://e.org/after", {"https://e.org/after"}},
      {"see `https://e.org/inline` and https://e.org/out", {"https://e.org/out"}},
      {"``` unclosed\nhttps://e.org/a\nhttps://e.org/b", {}},
      {"one ` tick then https://e.org/x", {"https://e.org/x"}},
      {"``a ` https://e.org/x", {"https://e.org/x"}},
      // A link starting in code but running past its end keeps its preview.
      {"`code matrix:u/a`rest", {"matrix:u/a`rest"}},
      {"https://e.org/before `code`", {"https://e.org/before"}},
  };
  for (const auto& c : cases) {
    Ranges expected;
    for (const auto& url : c.urls) expected.push_back(at(c.text, url));
    EXPECT_EQ(ranges_of(c.text, find_preview_url_spans(c.text)), expected) << c.text;
  }
  // The same links are still links.
  EXPECT_EQ(find_url_spans("```\nhttps://e.org/in-fence\n```").size(), 1u);
  EXPECT_EQ(find_url_spans("`https://e.org/inline`").size(), 1u);
}

TEST(FindPreviewUrlSpans, ManyUnmatchedBackticksStayCheap) {
  // Each distinct opener length is searched once; the text is still scanned.
  std::string text;
  for (int k = 0; k < 20'000; ++k) text += "` ";
  text += "https://e.org/end";
  const auto spans = find_preview_url_spans(text);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].url, "https://e.org/end");
}

TEST(HtmlEscape, EscapesMarkupCharactersOnly) {
  EXPECT_EQ(html_escape("a<b & \"c\" 'd'"), "a&lt;b &amp; &quot;c&quot; 'd'");
  EXPECT_EQ(html_escape("&amp;>"), "&amp;amp;&gt;");
  EXPECT_EQ(html_escape("ünï €"), "ünï €");
  EXPECT_EQ(html_escape(""), "");
}

TEST(StripBidiOverrides, RemovesEmbeddingsOverridesAndIsolatesOnly) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"\u202Aa\u202Bb\u202Cc\u202Dd\u202Ee", "abcde"},
      {"\u2066x\u2067y\u2068z\u2069", "xyz"},
      {"evil\u202Egnp.exe", "evilgnp.exe"},
      // Marks are kept: they change no order of what follows.
      {"\u200Ea\u200Fb\u061Cc", "\u200Ea\u200Fb\u061Cc"},
      // Neighbours in the same block stay.
      {"\u2029\u202F\u2065\u206A", "\u2029\u202F\u2065\u206A"},
      {"名前\u202E", "名前"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_bidi_overrides(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace morvane_sdk_ffi::text_utils
