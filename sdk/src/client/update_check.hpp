#pragma once

// Whether a newer release of the program exists: the code-hosting service's
// latest release of a repository, or the distribution package's version.
// Every failure reads as "nothing newer"; nothing is followed beyond the one
// answer, and its only use is a version comparison.

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <asio/awaitable.hpp>

#include "matrix/http/http_client.hpp"

namespace morvane_sdk_ffi::client::update {

// major.minor.patch; a pre-release sorts below the release with the same
// numbers, and its identifiers take no part in the order.
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  bool is_release = true;

  friend auto operator<=>(const SemVer&, const SemVer&) = default;
};

// One leading lowercase "v" is dropped, build metadata after "+" ignored, a
// "-" starts the pre-release part. Fields that are empty, missing, not plain
// decimal digits or above 2^64-1 read as 0.
SemVer parse_semver(std::string_view text);

// The text before its last "-" (the package release), or the whole text.
std::string_view strip_pkgrel(std::string_view text);

bool is_newer(std::string_view candidate, std::string_view current);

// A newer version: its text and the page to open for it.
using NewerVersion = std::pair<std::string, std::string>;

// GET <api_base>/repos/<repository>/releases/latest.
asio::awaitable<std::optional<NewerVersion>> check_github_release(std::shared_ptr<matrix::http::HttpClient> http,
                                                                  std::string api_base, std::string repository,
                                                                  std::string current_version);

// GET <aur_base>/rpc/v5/info?arg[]=<package>.
asio::awaitable<std::optional<NewerVersion>> check_aur_package(std::shared_ptr<matrix::http::HttpClient> http,
                                                               std::string aur_base, std::string package,
                                                               std::string current_version);

}  // namespace morvane_sdk_ffi::client::update
