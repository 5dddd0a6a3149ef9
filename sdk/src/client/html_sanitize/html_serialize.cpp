#include "client/html_sanitize/html_serialize.hpp"

#include "client/text_utils/text_utils.hpp"

#include <string_view>

namespace morvane_sdk_ffi::html_sanitize {

namespace {

bool is_void_element(std::string_view name) { return name == "br" || name == "hr" || name == "img"; }

void append_escaped_text(std::string_view text, std::string& out) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out.push_back(c);
    }
  }
}

void append_nodes(const HtmlFragment& nodes, std::string& out);

void append_node(const HtmlNode& node, std::string& out) {
  if (node.kind == HtmlNode::Kind::text) {
    append_escaped_text(node.text, out);
    return;
  }
  out.push_back('<');
  out += node.name;
  for (const auto& attribute : node.attributes) {
    out.push_back(' ');
    out += attribute.name;
    out += "=\"";
    // Angle brackets are escaped in values too: lenient renderers must not
    // see markup inside an attribute either.
    out += text_utils::html_escape(attribute.value);
    out.push_back('"');
  }
  out.push_back('>');
  if (is_void_element(node.name)) return;
  // The parser drops one line feed right after "<pre>"; write it twice so a
  // leading line feed of the content survives the next parse.
  if (node.name == "pre" && !node.children.empty() && node.children.front().kind == HtmlNode::Kind::text &&
      node.children.front().text.starts_with('\n')) {
    out.push_back('\n');
  }
  append_nodes(node.children, out);
  out += "</";
  out += node.name;
  out.push_back('>');
}

void append_nodes(const HtmlFragment& nodes, std::string& out) {
  for (const auto& node : nodes) append_node(node, out);
}

}  // namespace

std::string serialize_fragment(const HtmlFragment& fragment) {
  std::string out;
  append_nodes(fragment, out);
  return out;
}

}  // namespace morvane_sdk_ffi::html_sanitize
