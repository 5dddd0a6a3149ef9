#include "matrix/http/http_types.hpp"

#include <strings.h>

namespace matrix::http {

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers)
    if (k.size() == name.size() && strncasecmp(k.data(), name.data(), name.size()) == 0) return v;
  return std::nullopt;
}

}  // namespace matrix::http
