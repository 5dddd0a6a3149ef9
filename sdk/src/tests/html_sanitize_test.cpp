#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "client/html_sanitize/html_sanitize.hpp"
#include "client/html_sanitize/html_tree.hpp"
#include "client/html_sanitize/nesting_limit.hpp"

namespace morvane_sdk_ffi::html_sanitize {
namespace {

struct Case {
  std::string input;
  std::string expected;
};

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++count;
  return count;
}

template <std::size_t N>
void expect_sanitized(const Case (&cases)[N], bool remove_reply_fallback = false) {
  for (const auto& c : cases) {
    const std::string once = sanitize_formatted_body(c.input, remove_reply_fallback);
    EXPECT_EQ(once, c.expected) << "input: " << c.input;
    // The output is itself a clean body: cleaning it again changes nothing.
    EXPECT_EQ(sanitize_formatted_body(once, remove_reply_fallback), once) << "input: " << c.input;
  }
}

TEST(SanitizeFormattedBody, KeepsAllowedElementsAndDropsTheRest) {
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"<b>bold</b> <i>it</i> <u>u</u> <s>s</s> <del>d</del> <sup>1</sup><sub>2</sub>",
       "<b>bold</b> <i>it</i> <u>u</u> <s>s</s> <del>d</del> <sup>1</sup><sub>2</sub>"},
      {"<h1>t</h1><blockquote><p>q</p></blockquote><ul><li>a</li></ul><hr><pre><code>x</code></pre>",
       "<h1>t</h1><blockquote><p>q</p></blockquote><ul><li>a</li></ul><hr><pre><code>x</code></pre>"},
      {"<details><summary>S</summary>D</details>", "<details><summary>S</summary>D</details>"},
      // Deprecated elements older clients still send.
      {"<font color=\"red\">c</font><strike>gone</strike>", "<font color=\"red\">c</font><strike>gone</strike>"},
      // Unknown elements are unwrapped, their content kept.
      {"<article><section>x</section></article>", "x"},
      {"<form><input value=\"x\"><button>b</button></form>", "b"},
      // Code, foreign markup and form state go whole.
      {"<script>alert(1)</script>ok", "ok"},
      {"<style>p { color: red }</style>ok", "ok"},
      {"<iframe src=\"https://e.org\"></iframe>t", "t"},
      {"<svg><script>alert(1)</script></svg>z", "z"},
      {"<math><mi>x</mi></math>t", "t"},
      {"<textarea><b>t</b></textarea>y", "y"},
      {"<template><b>t</b></template>y", "y"},
      {"<!-- note -->t", "t"},
      // Broken markup is repaired before cleaning and written back balanced.
      {"<b><i>x</b>y", "<b><i>x</i></b><i>y</i>"},
      {"<div>open <i>it", "<div>open <i>it</i></div>"},
      {"<p>a<p>b", "<p>a</p><p>b</p>"},
      {"</b>stray", "stray"},
      // Text is written escaped; quotes in text need no escaping.
      {"1 &lt; 2 &amp;&amp; 3 > 2", "1 &lt; 2 &amp;&amp; 3 &gt; 2"},
      {"say \"hi\" it's", "say \"hi\" it's"},
      {"<plaintext><b>x", "&lt;b&gt;x"},
      // Attributes of no allowed kind go, the element stays.
      {"<p onclick=\"x()\" style=\"color:red\" class=\"c\" id=\"i\">t</p>", "<p>t</p>"},
      {"<img src=\"mxc://a/b\" onerror=\"alert(1)\">", "<img src=\"mxc://a/b\">"},
      {"<table style=\"width:100%\"><tr style=\"color:red\"><td>x</td></tr></table>",
       "<table><tbody><tr><td>x</td></tr></tbody></table>"},
      // A leading line feed inside pre survives the round trip.
      {"<pre>\n\nx</pre>", "<pre>\n\nx</pre>"},
  };
  expect_sanitized(cases);
}

TEST(SanitizeFormattedBody, ChecksAttributeValues) {
  const Case cases[] = {
      {"<a href=\"https://e.org/?a=1&amp;b=2\">l</a>", "<a href=\"https://e.org/?a=1&amp;b=2\">l</a>"},
      {"<a href=\"HTTP://E.ORG\">l</a>", "<a href=\"HTTP://E.ORG\">l</a>"},
      {"<a href=\"mailto:a@e.org\">m</a>", "<a href=\"mailto:a@e.org\">m</a>"},
      {"<a href=\"matrix:u/alice:e.org\">p</a>", "<a href=\"matrix:u/alice:e.org\">p</a>"},
      {"<a href=\"  https://e.org  \">t</a>", "<a href=\"https://e.org\">t</a>"},
      {"<a href=\"javascript:alert(1)\">x</a>", "<a>x</a>"},
      {"<a href=\"JaVaScRiPt:alert(1)\">x</a>", "<a>x</a>"},
      {"<a href=\"java&#09;script:alert(1)\">x</a>", "<a>x</a>"},
      {"<a href=\"&#x6A;avascript:alert(1)\">x</a>", "<a>x</a>"},
      {"<a href=\"data:text/html,<script>alert(1)</script>\">x</a>", "<a>x</a>"},
      {"<a href=\"vbscript:x\">x</a>", "<a>x</a>"},
      {"<a href=\"/relative\">x</a>", "<a>x</a>"},
      // A quote in a value cannot end the attribute early.
      {"<a href='https://e.org/\"onmouseover=\"x'>l</a>", "<a href=\"https://e.org/&quot;onmouseover=&quot;x\">l</a>"},
      {"<a name=\"n\" target=\"_blank\" rel=\"x\">t</a>", "<a name=\"n\" target=\"_blank\">t</a>"},
      {"<a target=\"x y\">t</a>", "<a>t</a>"},
      {"<img width=\"20\" height=\"2em\" alt=\"a &lt;b&gt;\" title=\"t\">",
       "<img width=\"20\" alt=\"a &lt;b&gt;\" title=\"t\">"},
      {"<ol start=\"3\"><li>c</li></ol><ol start=\"3;x\"><li>d</li></ol>",
       "<ol start=\"3\"><li>c</li></ol><ol><li>d</li></ol>"},
      {"<ol start=\"-2\"><li>c</li></ol>", "<ol start=\"-2\"><li>c</li></ol>"},
      {"<code class=\"language-rust other\">x</code>", "<code class=\"language-rust\">x</code>"},
      {"<code class=\"hljs\">x</code>", "<code>x</code>"},
      {"<code class=\"language-x&quot;y\">x</code>", "<code>x</code>"},
      {"<font color=\"red;background:url(x)\" data-mx-color=\"#00FF00\" data-mx-bg-color=\"#abc\">c</font>",
       "<font data-mx-color=\"#00FF00\" data-mx-bg-color=\"#abc\">c</font>"},
      {"<span data-mx-color=\"#12345g\" data-mx-spoiler=\"why\">s</span>", "<span data-mx-spoiler=\"why\">s</span>"},
      {"<span data-mx-maths=\"x^2\">x²</span><div data-mx-maths=\"y\">y</div>",
       "<span data-mx-maths=\"x^2\">x²</span><div data-mx-maths=\"y\">y</div>"},
      // Attributes allowed on one element are not allowed on another.
      {"<p data-mx-spoiler=\"\" color=\"red\" href=\"https://e.org\">t</p>", "<p>t</p>"},
  };
  expect_sanitized(cases);
}

TEST(SanitizeFormattedBody, ImagesKeepOnlyMxcSources) {
  const Case cases[] = {
      {"<img src=\"https://e.org/a.png\" alt=\"pic\">", "<img alt=\"pic\">"},
      {"<img src=\"MXC://e.org/abc\" alt=\"pic\">", "<img alt=\"pic\">"},
      {"<img src=\"mxc://\">", "<img src=\"mxc://\">"},
      {"<img src=\"mxc:/x\">", "<img>"},
      {"<img data-mx-emoticon src=\"mxc://e.org/abc\" alt=\":cat:\" title=\":cat:\" height=\"32\">",
       "<img data-mx-emoticon=\"\" src=\"mxc://e.org/abc\" alt=\":cat:\" title=\":cat:\" height=\"32\">"},
      {"<p data-mx-emoticon>t</p>", "<p>t</p>"},
  };
  expect_sanitized(cases);
}

TEST(SanitizeFormattedBody, TableCellsKeepOneCanonicalTextAlign) {
  const auto cell = [](const std::string& attributes) {
    return "<table><tr><td" + attributes + ">x</td><th" + attributes + ">y</th></tr></table>";
  };
  const auto expected = [](const std::string& attributes) {
    return "<table><tbody><tr><td" + attributes + ">x</td><th" + attributes + ">y</th></tr></tbody></table>";
  };
  struct StyleCase {
    std::string style;
    std::string kept;
  };
  const StyleCase cases[] = {
      {" style='color:red; TEXT-ALIGN : Right '", " style=\"text-align:right\""},
      {" style='text-align: justify'", ""},
      {" style='text-align: left; text-align: right'", " style=\"text-align:left\""},
      {" style='text-align: middle; text-align: right'", ""},
      {" style='text-align; text-align: right'", ""},
      {" style='color: red; font-weight: bold'", ""},
      {" style='text-align:CENTER'", " style=\"text-align:center\""},
      {" style=''", ""},
      {" style='text-align:left' colspan='2'", " style=\"text-align:left\""},
  };
  for (const auto& c : cases) {
    const std::string out = sanitize_formatted_body(cell(c.style), false);
    EXPECT_EQ(out, expected(c.kept)) << c.style;
    EXPECT_EQ(sanitize_formatted_body(out, false), out) << c.style;
  }
  // Style stays forbidden everywhere else.
  EXPECT_EQ(sanitize_formatted_body("<span style=\"text-align:left\">s</span>", false), "<span>s</span>");
}

TEST(SanitizeFormattedBody, ReplyFallbackRemovedOnlyWhenAsked) {
  const std::string reply =
      "<mx-reply><blockquote><a href=\"https://matrix.to/#/!r:e.org/$ev\">In reply to</a> "
      "<a href=\"https://matrix.to/#/@bob:e.org\">@bob:e.org</a><br>question</blockquote></mx-reply>";
  const Case removed[] = {
      {reply + "answer", "answer"},
      {"<MX-REPLY><b>q</b></MX-REPLY><p>answer</p>", "<p>answer</p>"},
      {"<p>before</p><mx-reply>q</mx-reply>after", "<p>before</p>after"},
      {"<mx-reply>never closed <b>q", ""},
  };
  expect_sanitized(removed, true);
  const std::string kept =
      "<mx-reply><blockquote><a href=\"https://matrix.to/#/!r:e.org/$ev\">In reply to</a> "
      "<a href=\"https://matrix.to/#/@bob:e.org\">@bob:e.org</a><br>question</blockquote></mx-reply>answer";
  EXPECT_EQ(sanitize_formatted_body(reply + "answer", false), kept);
  EXPECT_EQ(sanitize_formatted_body("<mx-reply onclick=\"x\">q</mx-reply>a", false), "<mx-reply>q</mx-reply>a");
}

TEST(SanitizeFormattedBody, DeepNestingKeepsTextWithinTheDepthCap) {
  for (const std::size_t levels : {std::size_t{150}, std::size_t{50'000}}) {
    std::string html;
    for (std::size_t k = 0; k < levels; ++k) html += "<div>";
    html += "deep<script>x()</script>";
    const std::string out = sanitize_formatted_body(html, false);
    EXPECT_NE(out.find("deep"), std::string::npos) << levels;
    EXPECT_EQ(out.find("x()"), std::string::npos) << levels;
    EXPECT_EQ(count_of(out, "<div>"), kMaxDepth) << levels;
    EXPECT_EQ(count_of(out, "</div>"), kMaxDepth) << levels;
  }
}

TEST(SanitizeFormattedBody, HugeFlatInputStaysWhole) {
  std::string html;
  for (int k = 0; k < 20'000; ++k) html += "<b>w</b> ";
  const std::string out = sanitize_formatted_body(html, false);
  EXPECT_EQ(out, html);
}

TEST(LimitNesting, ShallowInputUnchangedDeepInputLosesOnlyTags) {
  const std::string shallow = "<p>a <b>b</b> <img src=\"mxc://x/y\"> <br/> c</p>";
  EXPECT_EQ(limit_nesting(shallow, 2), shallow);

  EXPECT_EQ(limit_nesting("<i><b><u>x</u></b></i>y", 2), "<i><b>x</b></i>y");
  // Void elements and self-closing tags open nothing.
  EXPECT_EQ(limit_nesting("<i><br><hr/><b>x</b></i>", 2), "<i><br><hr/><b>x</b></i>");
  // Quoted ">" inside a value does not end the tag.
  EXPECT_EQ(limit_nesting("<i><b title=\"a>b\"><u>x</u></b></i>", 2), "<i><b title=\"a>b\">x</b></i>");
  // A "<" that starts no tag is text.
  EXPECT_EQ(limit_nesting("<i>1 < 2 <b>x</b></i>", 1), "<i>1 < 2 x</i>");
  // Raw-text elements always pass, so their content never turns into text;
  // what looks like tags inside them is not counted.
  const std::string script = "<i><b><SCRIPT>if (a <b) x()</script>t</b></i>";
  EXPECT_EQ(limit_nesting(script, 1), "<i><SCRIPT>if (a <b) x()</script>t</i>");
}

}  // namespace
}  // namespace morvane_sdk_ffi::html_sanitize
