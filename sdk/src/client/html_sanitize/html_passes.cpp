#include "client/html_sanitize/html_passes.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "client/text_utils/unicode_text.hpp"

namespace morvane_sdk_ffi::html_sanitize {

namespace {

using text_utils::trim_white_space;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

template <typename Visit>
void visit_elements(HtmlFragment& nodes, const Visit& visit) {
  for (auto& node : nodes) {
    if (node.kind != HtmlNode::Kind::element) continue;
    visit(node);
    visit_elements(node.children, visit);
  }
}

// The canonical style of a cell from its declarations: the first text-align
// decides, whatever follows it.
std::optional<std::string> canonical_cell_style(std::string_view style) {
  std::size_t pos = 0;
  for (;;) {
    const std::size_t semicolon = style.find(';', pos);
    const std::string_view declaration =
        style.substr(pos, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - pos);
    const std::size_t colon = declaration.find(':');
    const std::string_view property = trim_white_space(declaration.substr(0, colon));
    if (equals_ignoring_ascii_case(property, "text-align")) {
      if (colon == std::string_view::npos) return std::nullopt;
      std::string value(trim_white_space(declaration.substr(colon + 1)));
      for (char& c : value) c = ascii_lower(c);
      if (value == "left" || value == "right" || value == "center") return "text-align:" + value;
      return std::nullopt;
    }
    if (semicolon == std::string_view::npos) return std::nullopt;
    pos = semicolon + 1;
  }
}

}  // namespace

void normalize_table_cell_styles(HtmlFragment& fragment) {
  visit_elements(fragment, [](HtmlNode& element) {
    if (element.name != "td" && element.name != "th") return;
    auto& attributes = element.attributes;
    const auto first = std::find_if(attributes.begin(), attributes.end(),
                                    [](const HtmlAttribute& a) { return a.name == "style"; });
    if (first == attributes.end()) return;
    const std::string style = first->value;
    std::erase_if(attributes, [](const HtmlAttribute& a) { return a.name == "style"; });
    if (auto canonical = canonical_cell_style(style)) attributes.push_back({"style", std::move(*canonical)});
  });
}

void strip_non_mxc_img_src(HtmlFragment& fragment) {
  visit_elements(fragment, [](HtmlNode& element) {
    if (element.name != "img") return;
    std::erase_if(element.attributes, [](const HtmlAttribute& a) {
      return a.name == "src" && !(a.value.size() >= 6 && a.value.starts_with("mxc://"));
    });
  });
}

}  // namespace morvane_sdk_ffi::html_sanitize
