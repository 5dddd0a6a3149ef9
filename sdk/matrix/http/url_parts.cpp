#include "matrix/http/url_parts.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace matrix::http {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool is_scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Characters that end a URL embedded in prose.
bool ends_url(char c) {
  return std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == '<' || c == '>' ||
         c == '(' || c == ')';
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view url) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  UrlParts parts;
  parts.scheme = lower(url.substr(0, sep));
  if (!std::all_of(parts.scheme.begin(), parts.scheme.end(), is_scheme_char)) return std::nullopt;

  auto authority = url.substr(sep + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host = authority, port_text;
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    auto rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return std::nullopt;
      port_text = rest.substr(1);
    }
  } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port_text = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  parts.host = lower(host);

  if (!port_text.empty()) {
    auto [ptr, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), parts.port);
    if (ec != std::errc{} || ptr != port_text.data() + port_text.size() || parts.port <= 0 || parts.port > 65535)
      return std::nullopt;
  } else if (parts.scheme == "http") {
    parts.port = 80;
  } else if (parts.scheme == "https") {
    parts.port = 443;
  }
  return parts;
}

std::string redact_url(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return std::string(url);
  auto authority_start = sep + 3;
  auto authority_end = std::min(url.find('/', authority_start), url.size());
  auto at = url.substr(authority_start, authority_end - authority_start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, authority_start));
  out += url.substr(authority_start + at + 1);
  return out;
}

std::string redact_urls_in_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto sep = text.find("://", pos);
    if (sep == std::string_view::npos) break;
    auto start = sep;
    while (start > pos && is_scheme_char(text[start - 1])) --start;
    auto end = sep + 3;
    while (end < text.size() && !ends_url(text[end])) ++end;
    out += text.substr(pos, start - pos);
    out += redact_url(text.substr(start, end - start));
    pos = end;
  }
  out += text.substr(pos);
  return out;
}

}  // namespace matrix::http
