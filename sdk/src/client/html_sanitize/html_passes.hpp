#pragma once

// Clean-up passes over a cleaned fragment. Each visits every node depth-first
// in document order.

#include "client/html_sanitize/html_tree.hpp"

namespace morvane_sdk_ffi::html_sanitize {

// Table cells ("td", "th") keep at most their first "text-align" declaration,
// as "text-align:left|right|center"; any other style, or an invalid first
// text-align value, leaves the cell without a style attribute.
void normalize_table_cell_styles(HtmlFragment& fragment);

// Image "src" attributes are kept only when they begin with "mxc://"
// (byte for byte); the image element itself stays.
void strip_non_mxc_img_src(HtmlFragment& fragment);

}  // namespace morvane_sdk_ffi::html_sanitize
