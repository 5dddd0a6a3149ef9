// Feeds arbitrary bytes through the received-HTML sanitiser and the text
// utilities. Besides crashes and sanitiser reports, it checks what callers
// rely on: every "<" the sanitiser writes opens or closes an allowed element,
// link spans are ordered, in bounds and copy their bytes, and preview lines
// hold neither line feeds nor the coded-text mark.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "client/html_sanitize/html_sanitize.hpp"
#include "client/room_list/preview_text.hpp"
#include "client/text_utils/text_utils.hpp"

namespace {

namespace text_utils = morvane_sdk_ffi::text_utils;

constexpr std::array<std::string_view, 40> kAllowed = {
    "del",   "h1",    "h2",   "h3",      "h4",      "h5",      "h6",     "blockquote", "p",    "a",
    "ul",    "ol",    "sup",  "sub",     "li",      "b",       "i",      "u",          "strong", "em",
    "s",     "code",  "hr",   "br",      "div",     "table",   "thead",  "tbody",      "tr",   "th",
    "td",    "caption", "pre", "span",   "img",     "details", "summary", "font",      "strike", "mx-reply",
};

void require(bool condition) {
  if (!condition) std::abort();
}

void check_markup(std::string_view html) {
  for (std::size_t lt = html.find('<'); lt != std::string_view::npos; lt = html.find('<', lt + 1)) {
    std::size_t name_start = lt + 1;
    if (name_start < html.size() && html[name_start] == '/') ++name_start;
    const std::size_t name_end = html.find_first_of(" >", name_start);
    require(name_end != std::string_view::npos);
    const std::string_view name = html.substr(name_start, name_end - name_start);
    require(std::find(kAllowed.begin(), kAllowed.end(), name) != kAllowed.end());
  }
}

void check_spans(std::string_view text, const std::vector<text_utils::UrlSpan>& spans) {
  std::uint64_t last_end = 0;
  for (const auto& span : spans) {
    require(span.start >= last_end && span.start < span.end && span.end <= text.size());
    require(span.url == text.substr(span.start, span.end - span.start));
    last_end = span.end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  using morvane_sdk_ffi::html_sanitize::sanitize_formatted_body;
  check_markup(sanitize_formatted_body(input, false));
  check_markup(sanitize_formatted_body(input, true));

  const auto spans = text_utils::find_url_spans(input);
  check_spans(input, spans);
  const auto preview = text_utils::find_preview_url_spans(input);
  check_spans(input, preview);
  require(preview.size() <= spans.size());

  for (const std::string& line :
       {morvane_sdk_ffi::client::first_line(input), morvane_sdk_ffi::client::html_first_line(input)}) {
    require(line.find('\n') == std::string::npos && line.find('\x01') == std::string::npos);
  }
  const std::string_view rest = morvane_sdk_ffi::client::strip_plain_reply_fallback(input);
  require(rest.data() >= input.data() && rest.data() + rest.size() == input.data() + input.size());
  return 0;
}
