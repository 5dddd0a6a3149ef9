#include "client/html_sanitize/nesting_limit.hpp"

#include <algorithm>
#include <array>

namespace morvane_sdk_ffi::html_sanitize {

namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_char(char c) { return is_ascii_alpha(c) || (c >= '0' && c <= '9') || c == '-'; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr std::array<std::string_view, 16> kVoidElements = {
    "area", "base", "br",    "col",   "embed", "hr",   "img",    "input",
    "link", "meta", "param", "source", "track", "wbr", "keygen", "basefont",
};

// Elements whose content the parser reads as raw text up to their end tag:
// they cannot nest, and their tags always pass so that their content never
// turns into visible text.
constexpr std::array<std::string_view, 10> kRawTextElements = {
    "script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript", "plaintext",
};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Lower-case name of the tag whose text starts at `tag_text` ("<name ..." or
// "</name ..."); at most 16 characters, enough for every name compared here.
std::string tag_name(std::string_view tag_text) {
  std::string name;
  std::size_t k = tag_text.starts_with("</") ? 2 : 1;
  for (; k < tag_text.size() && is_name_char(tag_text[k]) && name.size() < 16; ++k) {
    name.push_back(ascii_lower(tag_text[k]));
  }
  return name;
}

bool is_self_closing(std::string_view tag_text) {
  return tag_text.size() >= 2 && tag_text[tag_text.size() - 2] == '/';  // "<x/>"
}

// Start of the end tag "</name" at or after `from`, ignoring case; the end
// of the text when there is none.
std::size_t find_end_tag(std::string_view html, std::size_t from, std::string_view name) {
  for (std::size_t pos = html.find("</", from); pos != std::string_view::npos; pos = html.find("</", pos + 2)) {
    if (tag_name(html.substr(pos, name.size() + 3)) == name) return pos;
  }
  return html.size();
}

// End (exclusive) of the tag starting at `lt`: just past its ">", honouring
// quoted attribute values; the text's end when it never closes.
std::size_t tag_end(std::string_view html, std::size_t lt) {
  char quote = '\0';
  for (std::size_t k = lt + 1; k < html.size(); ++k) {
    const char c = html[k];
    if (quote != '\0') {
      if (c == quote) quote = '\0';
    } else if ((c == '"' || c == '\'') && html[k - 1] == '=') {
      quote = c;
    } else if (c == '>') {
      return k + 1;
    }
  }
  return html.size();
}

}  // namespace

std::string limit_nesting(std::string_view html, std::size_t limit) {
  std::string out;
  std::size_t depth = 0;
  std::size_t dropped_open = 0;
  std::size_t copied_up_to = 0;  // `out` holds html[0, copied_up_to) minus dropped tags
  bool changed = false;
  std::size_t pos = 0;
  while (pos < html.size()) {
    const std::size_t lt = html.find('<', pos);
    if (lt == std::string_view::npos || lt + 1 >= html.size()) break;
    const char next = html[lt + 1];
    const bool start = is_ascii_alpha(next);
    const bool end = next == '/' && lt + 2 < html.size() && is_ascii_alpha(html[lt + 2]);
    if (!start && !end) {
      pos = lt + 1;
      continue;
    }
    const std::size_t after = tag_end(html, lt);
    const std::string_view tag_text = html.substr(lt, after - lt);
    const std::string name = tag_name(tag_text);
    if (start && contains(kRawTextElements, name)) {
      const std::size_t end_tag = name == "plaintext" ? html.size() : find_end_tag(html, after, name);
      pos = end_tag < html.size() ? tag_end(html, end_tag) : html.size();
      continue;
    }
    bool drop = false;
    if (start) {
      if (!contains(kVoidElements, name) && !is_self_closing(tag_text)) {
        if (depth >= limit) {
          drop = true;
          ++dropped_open;
        } else {
          ++depth;
        }
      }
    } else if (dropped_open > 0) {
      drop = true;
      --dropped_open;
    } else if (depth > 0) {
      --depth;
    }
    if (drop) {
      if (!changed) {
        out.reserve(html.size());
        changed = true;
      }
      out.append(html.substr(copied_up_to, lt - copied_up_to));
      copied_up_to = after;
    }
    pos = after;
  }
  if (!changed) return std::string(html);
  out.append(html.substr(copied_up_to));
  return out;
}

}  // namespace morvane_sdk_ffi::html_sanitize
