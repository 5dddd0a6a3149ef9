#include <algorithm>
#include <cstddef>
#include <string_view>
#include <unordered_set>

#include "client/text_utils/text_utils.hpp"
#include "client/text_utils/unicode_text.hpp"

namespace morvane_sdk_ffi::text_utils {

namespace {

std::size_t run_length(std::string_view text, std::size_t pos, char c) {
  std::size_t end = pos;
  while (end < text.size() && text[end] == c) ++end;
  return end - pos;
}

// Fenced blocks of three or more backticks or tildes, indented at most three
// bytes; an unclosed fence runs to the end of the text.
std::vector<ByteRange> fenced_regions(std::string_view text) {
  std::vector<ByteRange> regions;
  bool open = false;
  char fence_char = '\0';
  std::size_t fence_run = 0;
  std::size_t fence_start = 0;
  std::size_t line_start = 0;
  while (line_start < text.size()) {
    const std::size_t feed = text.find('\n', line_start);
    const std::size_t line_end = feed == std::string_view::npos ? text.size() : feed + 1;
    const std::string_view line = text.substr(line_start, line_end - line_start);
    const std::string_view trimmed = trim_white_space_start(line);
    const std::size_t indentation = line.size() - trimmed.size();
    const char first = trimmed.empty() ? '\0' : trimmed.front();
    const std::size_t run = (first == '`' || first == '~') ? run_length(trimmed, 0, first) : 0;
    if (!open) {
      if (indentation <= 3 && run >= 3) {
        open = true;
        fence_char = first;
        fence_run = run;
        fence_start = line_start;
      }
    } else if (!trimmed.empty() && first == fence_char && indentation <= 3 && run >= fence_run) {
      regions.emplace_back(fence_start, line_end);
      open = false;
    }
    line_start = line_end;
  }
  if (open) regions.emplace_back(fence_start, text.size());
  return regions;
}

}  // namespace

std::vector<ByteRange> code_regions(std::string_view text) {
  std::vector<ByteRange> regions = fenced_regions(text);
  const std::size_t fenced_count = regions.size();
  // Opening run lengths known to have no closer: later openers of the same
  // length skip the search, which keeps unmatched backticks linear.
  std::unordered_set<std::size_t> without_closer;
  std::size_t next_fence = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    while (next_fence < fenced_count && regions[next_fence].second <= i) ++next_fence;
    if (next_fence < fenced_count && regions[next_fence].first <= i) {
      i = regions[next_fence].second;
      continue;
    }
    if (text[i] != '`') {
      ++i;
      continue;
    }
    const std::size_t n = run_length(text, i, '`');
    const std::size_t after_opener = i + n;
    if (without_closer.contains(n)) {
      i = after_opener;
      continue;
    }
    std::size_t search = after_opener;
    std::size_t close_end = 0;
    for (;;) {
      const std::size_t tick = text.find('`', search);
      if (tick == std::string_view::npos) break;
      const std::size_t run = run_length(text, tick, '`');
      if (run == n) {
        close_end = tick + run;
        break;
      }
      search = tick + run;
    }
    if (close_end == 0) {
      without_closer.insert(n);
      i = after_opener;
      continue;
    }
    regions.emplace_back(i, close_end);
    i = close_end;
  }
  std::stable_sort(regions.begin(), regions.end(),
                   [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
  return regions;
}

}  // namespace morvane_sdk_ffi::text_utils
