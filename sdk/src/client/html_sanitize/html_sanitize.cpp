#include "client/html_sanitize/html_sanitize.hpp"

#include "client/html_sanitize/html_clean.hpp"
#include "client/html_sanitize/html_passes.hpp"
#include "client/html_sanitize/html_serialize.hpp"
#include "client/html_sanitize/nesting_limit.hpp"

namespace morvane_sdk_ffi::html_sanitize {

std::string sanitize_formatted_body(std::string_view html, bool remove_reply_fallback) {
  if (html.empty()) return {};
  const std::string bounded = limit_nesting(html);
  HtmlFragment fragment = parse_clean_fragment(bounded, remove_reply_fallback);
  normalize_table_cell_styles(fragment);
  strip_non_mxc_img_src(fragment);
  return serialize_fragment(fragment);
}

}  // namespace morvane_sdk_ffi::html_sanitize
