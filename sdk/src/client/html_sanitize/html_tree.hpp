#pragma once

// The sanitiser's own small node tree: the parser's output is copied into it
// through the allow-list, the clean-up passes rewrite it, and the serialiser
// writes it back out. Its depth is bounded (kMaxDepth), so recursive visits
// over it cannot exhaust the stack.

#include <cstddef>
#include <string>
#include <vector>

namespace morvane_sdk_ffi::html_sanitize {

// Elements nested deeper than this in the received HTML keep only their text.
inline constexpr std::size_t kMaxDepth = 100;

struct HtmlAttribute {
  std::string name;
  std::string value;  // unescaped

  friend bool operator==(const HtmlAttribute&, const HtmlAttribute&) = default;
};

struct HtmlNode {
  enum class Kind { element, text };

  Kind kind = Kind::text;
  std::string name;  // element: local name, lower case
  std::string text;  // text: content, unescaped
  std::vector<HtmlAttribute> attributes;
  std::vector<HtmlNode> children;

  friend bool operator==(const HtmlNode&, const HtmlNode&) = default;
};

// The top-level nodes of a fragment, in document order.
using HtmlFragment = std::vector<HtmlNode>;

}  // namespace morvane_sdk_ffi::html_sanitize
