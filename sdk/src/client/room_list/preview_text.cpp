#include "client/room_list/preview_text.hpp"

#include <array>
#include <cstddef>

#include "client/text_utils/unicode_text.hpp"

namespace morvane_sdk_ffi::client {

namespace {

using text_utils::decode_at;
using text_utils::is_white_space;
using text_utils::trim_white_space;
using text_utils::trim_white_space_end;
using text_utils::trim_white_space_start;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (ascii_lower(a[k]) != ascii_lower(b[k])) return false;
  }
  return true;
}

bool is_name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// Byte offset just past the white space that starts at `pos`.
std::size_t skip_white_space(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    const auto c = decode_at(text, pos);
    if (!is_white_space(c.code)) break;
    pos += c.length;
  }
  return pos;
}

// Byte offset of the first white space at or after `pos`, or the end.
std::size_t find_white_space(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    const auto c = decode_at(text, pos);
    if (is_white_space(c.code)) break;
    pos += c.length;
  }
  return pos;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = text.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  if (pos == 0) return;
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}

bool is_line_break_element(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kNames = {"p",  "br", "li", "tr", "h1",  "h2",
                                                              "h3", "h4", "h5", "h6", "div", "blockquote"};
  for (const auto n : kNames) {
    if (n == name) return true;
  }
  return false;
}

// The visible-text scan over an HTML body: tags, skipped elements and line
// breaks. Deliberately a plain scan, not a parse: previews are computed for
// every room on every list pass and must stay cheap and predictable.
class VisibleText {
 public:
  explicit VisibleText(std::size_t capacity) { output_.reserve(capacity); }

  void feed(char c) {
    if (!in_tag_) {
      if (c == '<') {
        in_tag_ = true;
        tag_.clear();
      } else if (skip_depth_ == 0) {
        output_.push_back(c);
      }
      return;
    }
    if (quote_ != '\0') {
      tag_.push_back(c);
      if (c == quote_) quote_ = '\0';
      return;
    }
    if (c == '"' || c == '\'') {
      const std::string_view before = trim_white_space_end(tag_);
      const bool opens_value = !before.empty() && before.back() == '=';
      tag_.push_back(c);
      if (opens_value) quote_ = c;
      return;
    }
    if (c == '>') {
      process_tag_();
      tag_.clear();
      quote_ = '\0';
      in_tag_ = false;
      return;
    }
    tag_.push_back(c);
  }

  // An unfinished tag at the end is dropped with its buffer.
  std::string take() { return std::move(output_); }

 private:
  void process_tag_() {
    const bool closing = trim_white_space_start(tag_).starts_with('/');
    const bool self_closing = trim_white_space_end(tag_).ends_with('/');
    std::string name = tag_name_();
    if (skip_depth_ > 0) {
      if (name != skip_name_) return;
      if (closing) {
        if (--skip_depth_ == 0) skip_name_.clear();
      } else if (!self_closing) {
        ++skip_depth_;
      }
      return;
    }
    if (!closing && !self_closing) {
      if (name == "style" || name == "script" || name == "mx-reply" ||
          (name == "span" && has_attribute(tag_, "data-mx-spoiler"))) {
        skip_name_ = std::move(name);
        skip_depth_ = 1;
        return;
      }
    }
    if (is_line_break_element(name)) output_.push_back('\n');
  }

  std::string tag_name_() const {
    std::string lowered = tag_;
    for (char& c : lowered) c = ascii_lower(c);
    std::string_view rest = trim_white_space_start(lowered);
    while (rest.starts_with('/')) rest.remove_prefix(1);
    std::size_t length = 0;
    while (length < rest.size() && is_name_char(rest[length])) ++length;
    return std::string(rest.substr(0, length));
  }

  std::string output_;
  std::string tag_;
  bool in_tag_ = false;
  char quote_ = '\0';
  std::string skip_name_;
  std::size_t skip_depth_ = 0;
};

}  // namespace

std::string first_line(std::string_view text) {
  std::string cleaned;
  cleaned.reserve(text.size());
  for (const char c : text) {
    if (c != '\x01') cleaned.push_back(c);
  }
  std::string_view rest = cleaned;
  for (;;) {
    const std::size_t feed = rest.find('\n');
    // A "\r" before the line feed is white space, so trimming removes it.
    const std::string_view line = trim_white_space(rest.substr(0, feed));
    if (!line.empty()) return std::string(line);
    if (feed == std::string_view::npos) return {};
    rest.remove_prefix(feed + 1);
  }
}

std::string html_first_line(std::string_view html) {
  VisibleText scan(html.size());
  for (const char c : html) scan.feed(c);
  std::string text = scan.take();
  // Order matters: "&amp;" goes last so that "&amp;lt;" decodes once only.
  replace_all(text, "&lt;", "<");
  replace_all(text, "&gt;", ">");
  replace_all(text, "&quot;", "\"");
  replace_all(text, "&#39;", "'");
  replace_all(text, "&nbsp;", " ");
  replace_all(text, "&amp;", "&");
  return first_line(text);
}

std::string_view strip_plain_reply_fallback(std::string_view body) {
  if (!body.starts_with("> <@")) return body;
  std::string_view rest = body;
  for (;;) {
    const std::size_t feed = rest.find('\n');
    if (feed == std::string_view::npos) return body;
    const std::string_view line = rest.substr(0, feed);
    rest.remove_prefix(feed + 1);
    if (trim_white_space(line).empty()) return rest;
    if (!line.starts_with('>')) return body;
  }
}

bool has_attribute(std::string_view tag, std::string_view name) {
  std::size_t pos = find_white_space(tag, 0);  // past the element name
  for (;;) {
    while (pos < tag.size()) {
      if (tag[pos] == '/') {
        ++pos;
        continue;
      }
      const auto c = decode_at(tag, pos);
      if (!is_white_space(c.code)) break;
      pos += c.length;
    }
    const std::size_t name_start = pos;
    while (pos < tag.size() && tag[pos] != '/' && tag[pos] != '=') {
      const auto c = decode_at(tag, pos);
      if (is_white_space(c.code)) break;
      pos += c.length;
    }
    if (pos == name_start) return false;
    if (equals_ignoring_ascii_case(tag.substr(name_start, pos - name_start), name)) return true;
    pos = skip_white_space(tag, pos);
    if (pos < tag.size() && tag[pos] == '=') {
      pos = skip_white_space(tag, pos + 1);
      if (pos >= tag.size()) return false;
      const char first = tag[pos];
      if (first == '"' || first == '\'') {
        const std::size_t close = tag.find(first, pos + 1);
        pos = close == std::string_view::npos ? tag.size() : close + 1;
      } else {
        pos = find_white_space(tag, pos + decode_at(tag, pos).length);
      }
    }
  }
}

}  // namespace morvane_sdk_ffi::client
