#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/timeline/event_item_builder.hpp"
#include "matrix/timeline/timeline_item.hpp"

namespace matrix {

// Folds a room's events (in the order the timeline received them) into
// items, one per shown event, in that order:
// - edits ("m.replace") from the original's sender replace the content; the
//   latest by timestamp (then order) wins; the item keeps its own relations;
// - reactions ("m.annotation") group by key; a redacted reaction is removed;
// - redactions turn their target into its redacted form (edits, votes and
//   reactions they target are undone);
// - poll responses and ends fold into their poll, beacons into their share;
// - thread summaries come from the bundled "m.thread" relation, or from the
//   replies in the list when nothing is bundled;
// - reply details are looked up among the items (else unavailable).
// Relation events whose target is not in the list are dropped. Never throws.
std::vector<EventItem> fold_timeline_events(const std::vector<RawTimelineEvent>& events,
                                            const UtdContext& utd = {});

// Sets the reply details of `item` from `known` (by event id): ready when the
// replied-to event is there, else unavailable. Items without a reply are left alone.
void resolve_reply_details(EventItem& item, const std::vector<EventItem>& known);

}  // namespace matrix
