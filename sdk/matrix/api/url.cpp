#include "matrix/api/url.hpp"

namespace matrix {
namespace {

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0f]);
    }
  }
  return out;
}

std::string make_path(std::initializer_list<std::string_view> segments) {
  std::string path;
  for (auto segment : segments) {
    path.push_back('/');
    path += percent_encode(segment);
  }
  return path;
}

std::string make_query(const QueryParams& params) {
  std::string query;
  for (const auto& [key, value] : params) {
    query.push_back(query.empty() ? '?' : '&');
    query += percent_encode(key);
    query.push_back('=');
    query += percent_encode(value);
  }
  return query;
}

std::string join_url(std::string_view base_url, std::string_view path, const QueryParams& params) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  std::string url(base_url);
  if (!path.empty() && path.front() != '/') url.push_back('/');
  url += path;
  url += make_query(params);
  return url;
}

}  // namespace matrix
