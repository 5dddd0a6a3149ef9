#include "client/timeline_convert/bundled_url_previews.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <string>

#include "client/timeline_convert/media_source.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {
namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

bool is_absolute_http_url(const std::string& text) {
  const std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || scheme == nullptr) return false;
  const std::string_view found(scheme);
  const bool http = found == "http" || found == "https";
  curl_free(scheme);
  return http;
}

}  // namespace

std::optional<morvane_ffi::UrlPreviewFfi> map_bundled_url_previews(const std::vector<morvane_ffi::UrlSpan>& body_spans,
                                                                   const matrix::LinkPreview& preview) {
  if (!preview.matched_url) return std::nullopt;
  const auto& matched = *preview.matched_url;
  const bool in_body =
      std::any_of(body_spans.begin(), body_spans.end(), [&](const auto& span) { return span.url == matched; });
  if (!in_body || !is_absolute_http_url(matched)) return std::nullopt;

  morvane_ffi::UrlPreviewFfi record;
  record.matched_url = matched;
  record.title = preview.title.value_or("");
  record.description = preview.description.value_or("");
  record.canonical_url = preview.canonical_url.value_or("");
  if (preview.image) {
    std::tie(record.image_url, record.image_source) = split_source(preview.image->source);
    record.image_width = preview.image->width.value_or(0);
    record.image_height = preview.image->height.value_or(0);
  }
  return record;
}

}  // namespace morvane_sdk_ffi::client::timeline_convert
