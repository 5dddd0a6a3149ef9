#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace matrix::http {

// The pieces of an absolute URL that routing decisions need.
struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, IPv6 without brackets
  int port = 0;        // explicit port, else the scheme's default (0 if unknown)
};

std::optional<UrlParts> parse_url(std::string_view url);

// The URL without user info, query and fragment: fit for logs and error texts.
std::string redact_url(std::string_view url);

// Applies redact_url to every URL found inside a free text (curl's messages).
std::string redact_urls_in_text(std::string_view text);

}  // namespace matrix::http
