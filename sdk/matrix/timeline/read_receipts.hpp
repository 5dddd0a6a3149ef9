#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/timeline/timeline_item.hpp"

namespace matrix {

// Places the public and private read receipts of an "m.receipt" content on
// the items they point at. A user's receipt sits on one item only, the newest
// one any of their receipts points at: a receipt on an older item than the
// one already held is ignored, one on a newer item moves it. Receipts for
// events that are not among the items are ignored. Never throws.
void apply_read_receipts(std::vector<EventItem>& items, const nlohmann::json& receipt_content);

}  // namespace matrix
