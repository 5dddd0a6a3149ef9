#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace matrix {

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// Percent-encodes everything but RFC 3986 unreserved characters, so room ids
// ("!a:b"), aliases ("#a:b"), event ids ("$a/b+c") and transaction ids stay one
// path segment or one query value whatever they contain.
std::string percent_encode(std::string_view text);

// "/_matrix/client/v3/rooms/%21a%3Ab/send/..." from raw segments; every
// segment is encoded, so literal ones may be passed as they are.
std::string make_path(std::initializer_list<std::string_view> segments);

// "?a=1&b=x%20y", or "" when there is nothing to add. Keys may repeat
// (`via=a&via=b`).
std::string make_query(const QueryParams& params);

// Base URL (with or without a trailing slash, possibly with a path prefix)
// joined with an absolute path and a query string.
std::string join_url(std::string_view base_url, std::string_view path, const QueryParams& params = {});

}  // namespace matrix
