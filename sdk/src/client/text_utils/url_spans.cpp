#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "client/text_utils/link_finder.hpp"
#include "client/text_utils/text_utils.hpp"

namespace morvane_sdk_ffi::text_utils {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k) {
    if (ascii_lower(text[k]) != prefix[k]) return false;
  }
  return true;
}

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool is_trailing_punctuation(char c) {
  return c == '!' || c == ')' || c == ',' || c == '.' || c == ':' || c == ';' || c == '?' || c == ']';
}

UrlSpan make_span(std::string_view text, std::size_t start, std::size_t end) {
  return {start, end, std::string(text.substr(start, end - start))};
}

// "matrix:" URIs of the kinds the application opens (user, room alias, event
// via a room alias, room id).
void append_matrix_uris(std::string_view text, std::vector<UrlSpan>& spans) {
  constexpr std::string_view kScheme = "matrix:";
  if (text.size() < kScheme.size()) return;
  std::size_t i = 0;
  while (i + kScheme.size() <= text.size()) {
    const bool candidate = text.compare(i, kScheme.size(), kScheme) == 0 && i + kScheme.size() < text.size() &&
                           (i == 0 || !is_ascii_alnum(text[i - 1]));
    if (!candidate) {
      ++i;
      continue;
    }
    const std::size_t p = i + kScheme.size();
    std::size_t v = p;
    while (v < text.size() && !is_ascii_space(text[v])) ++v;
    if (v == p) {
      ++i;
      continue;
    }
    while (is_trailing_punctuation(text[v - 1])) {
      if (v - 1 <= p) {
        v = p;
        break;
      }
      --v;
    }
    std::string_view kind = text.substr(p, v - p);
    kind = kind.substr(0, kind.find('/'));
    kind = kind.substr(0, kind.find('?'));
    if (kind == "u" || kind == "r" || kind == "e" || kind == "roomid") spans.push_back(make_span(text, i, v));
    i = v;
  }
}

}  // namespace

std::vector<UrlSpan> find_url_spans(std::string_view text) {
  std::vector<UrlSpan> spans;
  for (const auto& [start, end] : find_scheme_urls(text)) {
    const std::string_view from_start = text.substr(start);
    if (starts_with_ignoring_ascii_case(from_start, "https://") ||
        starts_with_ignoring_ascii_case(from_start, "http://")) {
      spans.push_back(make_span(text, start, end));
    }
  }
  append_matrix_uris(text, spans);
  std::stable_sort(spans.begin(), spans.end(), [](const UrlSpan& a, const UrlSpan& b) { return a.start < b.start; });
  std::vector<UrlSpan> kept;
  kept.reserve(spans.size());
  for (auto& span : spans) {
    if (!kept.empty() && span.start < kept.back().end) continue;
    kept.push_back(std::move(span));
  }
  return kept;
}

std::vector<UrlSpan> find_preview_url_spans(std::string_view text) {
  const std::vector<ByteRange> regions = code_regions(text);
  std::vector<UrlSpan> spans = find_url_spans(text);
  std::vector<UrlSpan> kept;
  kept.reserve(spans.size());
  for (auto& span : spans) {
    // The last region starting at or before the span.
    const auto after = std::upper_bound(regions.begin(), regions.end(), span.start,
                                        [](std::uint64_t start, const ByteRange& r) { return start < r.first; });
    const bool inside_code = after != regions.begin() && std::prev(after)->second >= span.end;
    if (!inside_code) kept.push_back(std::move(span));
  }
  return kept;
}

}  // namespace morvane_sdk_ffi::text_utils
