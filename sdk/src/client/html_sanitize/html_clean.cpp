#include "client/html_sanitize/html_clean.hpp"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvane_sdk_ffi::html_sanitize {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// How an attribute value is checked before it is kept.
enum class ValueRule {
  any,         // plain text, escaped on output
  link,        // a link target with an allowed scheme
  media,       // an mxc URI
  color,       // "#rgb", "#rrggbb" or a colour name
  integer,     // optionally signed decimal
  dimension,   // unsigned decimal
  code_class,  // "language-..." class names only
  target,      // a browsing-context keyword
};

struct AllowedAttribute {
  std::string_view element;
  std::string_view name;
  ValueRule rule;
};

// The elements permitted in Matrix formatted bodies.
constexpr std::array<std::string_view, 37> kAllowedElements = {
    "del", "h1",   "h2",   "h3",    "h4",    "h5",    "h6",      "blockquote", "p",       "a",
    "ul",  "ol",   "sup",  "sub",   "li",    "b",     "i",       "u",          "strong",  "em",
    "s",   "code", "hr",   "br",    "div",   "table", "thead",   "tbody",      "tr",      "th",
    "td",  "caption", "pre", "span", "img", "details", "summary",
};

// Deprecated elements older clients still send, and the rich-reply fallback
// (kept unless the caller asks to remove it).
constexpr std::array<std::string_view, 3> kCompatElements = {"font", "strike", "mx-reply"};

// The attributes permitted in formatted bodies, the deprecated ones older
// clients still send ("color", "name") and our renderer's additions
// ("data-mx-emoticon" on images, "style" on table cells).
constexpr std::array<AllowedAttribute, 21> kAllowedAttributes = {{
    {"font", "data-mx-bg-color", ValueRule::color},
    {"font", "data-mx-color", ValueRule::color},
    {"font", "color", ValueRule::color},
    {"span", "data-mx-bg-color", ValueRule::color},
    {"span", "data-mx-color", ValueRule::color},
    {"span", "data-mx-spoiler", ValueRule::any},
    {"span", "data-mx-maths", ValueRule::any},
    {"div", "data-mx-maths", ValueRule::any},
    {"a", "name", ValueRule::any},
    {"a", "target", ValueRule::target},
    {"a", "href", ValueRule::link},
    {"img", "width", ValueRule::dimension},
    {"img", "height", ValueRule::dimension},
    {"img", "alt", ValueRule::any},
    {"img", "title", ValueRule::any},
    {"img", "src", ValueRule::media},
    {"img", "data-mx-emoticon", ValueRule::any},
    {"ol", "start", ValueRule::integer},
    {"code", "class", ValueRule::code_class},
    {"td", "style", ValueRule::any},
    {"th", "style", ValueRule::any},
}};

constexpr std::array<std::string_view, 6> kLinkSchemes = {"http", "https", "ftp", "mailto", "magnet", "matrix"};

// Elements whose content is code, markup of another language or form state:
// shown as text it would only be noise, so it goes with the element.
constexpr std::array<std::string_view, 19> kDroppedWithContent = {
    "script", "style",  "template", "noscript", "noembed", "noframes", "iframe", "frame", "frameset", "object",
    "embed",  "applet", "textarea", "select",   "title",   "head",     "svg",    "math",  "xmp",
};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Browsers ignore leading and trailing C0 controls and spaces in URLs.
std::string_view trim_url(std::string_view value) {
  while (!value.empty() && is_c0_or_space(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_c0_or_space(value.back())) value.remove_suffix(1);
  return value;
}

// The scheme before the first ":", or empty when there is none.
std::string_view url_scheme(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return {};
  return url.substr(0, colon);
}

bool is_color(std::string_view value) {
  if (value.starts_with('#')) {
    const std::string_view digits = value.substr(1);
    return (digits.size() == 3 || digits.size() == 6) && std::all_of(digits.begin(), digits.end(), is_hex_digit);
  }
  return !value.empty() && value.size() <= 32 && std::all_of(value.begin(), value.end(), is_ascii_alpha);
}

bool is_decimal(std::string_view value) {
  return !value.empty() && value.size() <= 9 && std::all_of(value.begin(), value.end(), is_ascii_digit);
}

bool is_class_char(char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '-' || c == '_' || c == '+' || c == '#' || c == '.';
}

// The "language-..." names of a class list, the others dropped.
std::string language_classes(std::string_view value) {
  std::string kept;
  std::size_t pos = 0;
  while (pos < value.size()) {
    const std::size_t end = std::min(value.find_first_of(" \t\n\f\r", pos), value.size());
    const std::string_view token = value.substr(pos, end - pos);
    if (token.size() > 9 && token.starts_with("language-") && std::all_of(token.begin(), token.end(), is_class_char)) {
      if (!kept.empty()) kept.push_back(' ');
      kept += token;
    }
    pos = end + 1;
  }
  return kept;
}

// The value to keep for an allowed attribute, or nothing when it fails its rule.
std::optional<std::string> checked_value(ValueRule rule, std::string_view value) {
  switch (rule) {
    case ValueRule::any:
      return std::string(value);
    case ValueRule::link: {
      const std::string_view url = trim_url(value);
      const std::string_view scheme = url_scheme(url);
      for (const auto allowed : kLinkSchemes) {
        if (equals_ignoring_ascii_case(scheme, allowed)) return std::string(url);
      }
      return std::nullopt;
    }
    case ValueRule::media: {
      const std::string_view url = trim_url(value);
      if (equals_ignoring_ascii_case(url_scheme(url), "mxc")) return std::string(url);
      return std::nullopt;
    }
    case ValueRule::color:
      if (is_color(value)) return std::string(value);
      return std::nullopt;
    case ValueRule::integer:
      if (is_decimal(value.starts_with('-') ? value.substr(1) : value)) return std::string(value);
      return std::nullopt;
    case ValueRule::dimension:
      if (is_decimal(value)) return std::string(value);
      return std::nullopt;
    case ValueRule::code_class: {
      std::string classes = language_classes(value);
      if (classes.empty()) return std::nullopt;
      return classes;
    }
    case ValueRule::target:
      if (!value.empty() && value.size() <= 32 &&
          std::all_of(value.begin(), value.end(), [](char c) { return is_ascii_alpha(c) || c == '_'; })) {
        return std::string(value);
      }
      return std::nullopt;
  }
  return std::nullopt;
}

const AllowedAttribute* find_allowed_attribute(std::string_view element, std::string_view name) {
  for (const auto& allowed : kAllowedAttributes) {
    if (allowed.element == element && allowed.name == name) return &allowed;
  }
  return nullptr;
}

std::string element_name(const GumboElement& element) {
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  GumboStringPiece piece = element.original_tag;
  if (piece.data == nullptr || piece.length == 0) return {};
  gumbo_tag_from_original_text(&piece);
  std::string name(piece.data, piece.length);
  for (char& c : name) c = ascii_lower(c);
  return name;
}

void append_text(std::string_view text, HtmlFragment& out) {
  if (text.empty()) return;
  if (!out.empty() && out.back().kind == HtmlNode::Kind::text) {
    out.back().text += text;
    return;
  }
  HtmlNode node;
  node.kind = HtmlNode::Kind::text;
  node.text = std::string(text);
  out.push_back(std::move(node));
}

class Cleaner {
 public:
  explicit Cleaner(bool remove_reply_fallback) : remove_reply_fallback_(remove_reply_fallback) {}

  void clean_children(const GumboVector& children, std::size_t depth, HtmlFragment& out) const {
    for (unsigned k = 0; k < children.length; ++k) {
      clean_node_(static_cast<const GumboNode*>(children.data[k]), depth, out);
    }
  }

 private:
  // Whether an element goes together with everything inside it.
  bool drops_whole_(const GumboNode* node, const std::string& name) const {
    if (node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) return true;
    if (remove_reply_fallback_ && name == "mx-reply") return true;
    return contains(kDroppedWithContent, name);
  }

  void clean_node_(const GumboNode* node, std::size_t depth, HtmlFragment& out) const {
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        append_text(node->v.text.text, out);
        return;
      case GUMBO_NODE_ELEMENT:
        break;
      default:  // comments, templates, the document
        return;
    }
    const std::string name = element_name(node->v.element);
    if (drops_whole_(node, name)) return;
    if (depth >= kMaxDepth) {
      append_text(flattened_text_(node), out);
      return;
    }
    if (!contains(kAllowedElements, name) && !contains(kCompatElements, name)) {
      clean_children(node->v.element.children, depth + 1, out);
      return;
    }
    HtmlNode element;
    element.kind = HtmlNode::Kind::element;
    element.name = name;
    const GumboVector& attributes = node->v.element.attributes;
    for (unsigned k = 0; k < attributes.length; ++k) {
      const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[k]);
      if (attribute->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE) continue;
      const AllowedAttribute* allowed = find_allowed_attribute(name, attribute->name);
      if (allowed == nullptr) continue;
      if (auto value = checked_value(allowed->rule, attribute->value)) {
        element.attributes.push_back({attribute->name, std::move(*value)});
      }
    }
    clean_children(node->v.element.children, depth + 1, element.children);
    out.push_back(std::move(element));
  }

  // The text of a subtree too deep to keep as markup, gathered without
  // recursion.
  std::string flattened_text_(const GumboNode* root) const {
    std::string text;
    std::vector<std::pair<const GumboNode*, unsigned>> stack{{root, 0}};
    while (!stack.empty()) {
      auto& [node, next] = stack.back();
      if (node->type != GUMBO_NODE_ELEMENT) {
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA) {
          text += node->v.text.text;
        }
        stack.pop_back();
        continue;
      }
      const GumboVector& children = node->v.element.children;
      if (next >= children.length) {
        stack.pop_back();
        continue;
      }
      const auto* child = static_cast<const GumboNode*>(children.data[next++]);
      if (child->type == GUMBO_NODE_ELEMENT && drops_whole_(child, element_name(child->v.element))) continue;
      stack.emplace_back(child, 0);
    }
    return text;
  }

  bool remove_reply_fallback_;
};

// Owns every block the parser allocates. The parser's own tree destructor
// recurses once per nesting level, which deeply nested input turns into a
// stack overflow; releasing the blocks here instead needs no tree walk.
class ParseArena {
 public:
  ParseArena() = default;
  ParseArena(const ParseArena&) = delete;
  ParseArena& operator=(const ParseArena&) = delete;
  ~ParseArena() {
    while (head_.next != &head_) release_(head_.next);
  }

  static void* allocate(void* arena, std::size_t size) { return static_cast<ParseArena*>(arena)->allocate_(size); }
  static void deallocate(void* arena, void* block) {
    if (block == nullptr) return;
    static_cast<ParseArena*>(arena)->release_(header_of_(block));
  }

 private:
  struct alignas(std::max_align_t) Header {
    Header* prev = nullptr;
    Header* next = nullptr;
  };

  static Header* header_of_(void* block) { return static_cast<Header*>(block) - 1; }

  void* allocate_(std::size_t size) {
    void* raw = std::malloc(sizeof(Header) + size);
    if (raw == nullptr) return nullptr;
    auto* header = new (raw) Header{&head_, head_.next};
    head_.next->prev = header;
    head_.next = header;
    return header + 1;
  }

  void release_(Header* header) {
    header->prev->next = header->next;
    header->next->prev = header->prev;
    std::free(header);
  }

  Header head_{&head_, &head_};
};

}  // namespace

HtmlFragment parse_clean_fragment(std::string_view html, bool remove_reply_fallback) {
  ParseArena arena;
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &ParseArena::allocate;
  options.deallocator = &ParseArena::deallocate;
  options.userdata = &arena;
  options.fragment_context = GUMBO_TAG_BODY;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  // Parse errors are of no use here; recording them would only cost memory.
  options.max_errors = 0;
  // The output lives in the arena and goes with it: no gumbo_destroy_output.
  const GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  HtmlFragment fragment;
  if (output == nullptr || output->root == nullptr || output->root->type != GUMBO_NODE_ELEMENT) return fragment;
  Cleaner(remove_reply_fallback).clean_children(output->root->v.element.children, 0, fragment);
  return fragment;
}

}  // namespace morvane_sdk_ffi::html_sanitize
