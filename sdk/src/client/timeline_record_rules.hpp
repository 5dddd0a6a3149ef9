#pragma once

// Value rules of the timeline record that hold whoever fills it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "morvane_ffi/timeline_event.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {

// How a sender is named in replies and exports: the display name; with
// "(user id)" added when the name is ambiguous; the user id when there is no
// display name.
std::string sender_label(std::string_view display_name, std::string_view user_id, bool ambiguous);

// A GIF-like video plays automatically, loops, is silent and hides controls.
void apply_gif_hint(morvane_ffi::TimelineEvent& event);

// Answers one voter may choose: 0 becomes 1, values above 32 bits saturate.
std::uint32_t poll_max_selections(std::uint64_t content_value);

// Sets the poll's visibility and totals from the answers' votes. Hidden results
// (an undisclosed poll still running) show no votes at all, but every answer
// keeps whether the user chose it.
void finish_poll(morvane_ffi::TimelineEvent& event, bool discloses_results, bool ended);

// End of a live location share: start plus timeout, saturating.
std::uint64_t live_until_ms(std::uint64_t start_ms, std::uint64_t timeout_ms);

// A fresher thread summary from the thread engine.
struct ThreadSummaryPatch {
  std::uint64_t reply_count = 0;
  bool has_latest = false;
  std::string latest_sender;
  std::string latest_body;
  std::uint64_t latest_ts_ms = 0;
};

// Applies `patch` to a thread root. A record not yet marked as root takes the
// whole summary; a root keeps its count and takes the latest reply only when
// it has none with a body that is at least as new.
void apply_thread_summary(morvane_ffi::TimelineEvent& event, const ThreadSummaryPatch& patch);

// Newest first; equal times by user id, bytewise ascending.
void sort_read_receipts(std::vector<morvane_ffi::ReadReceipt>& receipts);

}  // namespace morvane_sdk_ffi::client::timeline_convert
