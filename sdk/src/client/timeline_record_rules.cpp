#include "client/timeline_record_rules.hpp"

#include <algorithm>
#include <limits>

namespace morvane_sdk_ffi::client::timeline_convert {

std::string sender_label(std::string_view display_name, std::string_view user_id, bool ambiguous) {
  if (display_name.empty()) return std::string(user_id);
  std::string label(display_name);
  if (ambiguous && !user_id.empty()) {
    label += " (";
    label += user_id;
    label += ")";
  }
  return label;
}

void apply_gif_hint(morvane_ffi::TimelineEvent& event) {
  if (!event.hint_gif) return;
  event.hint_autoplay = true;
  event.hint_loop = true;
  event.hint_no_audio = true;
  event.hint_hide_controls = true;
}

std::uint32_t poll_max_selections(std::uint64_t content_value) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  if (content_value == 0) return 1;
  return content_value > kMax ? kMax : static_cast<std::uint32_t>(content_value);
}

void finish_poll(morvane_ffi::TimelineEvent& event, bool discloses_results, bool ended) {
  event.poll_ended = ended;
  event.poll_results_visible = discloses_results || ended;
  std::uint32_t total = 0;
  for (auto& answer : event.poll_answers) {
    if (!event.poll_results_visible) {
      answer.votes = 0;
      continue;
    }
    const std::uint32_t room = std::numeric_limits<std::uint32_t>::max() - total;
    total += std::min(answer.votes, room);
  }
  event.poll_total_votes = total;
}

std::uint64_t live_until_ms(std::uint64_t start_ms, std::uint64_t timeout_ms) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  return timeout_ms > kMax - start_ms ? kMax : start_ms + timeout_ms;
}

void apply_thread_summary(morvane_ffi::TimelineEvent& event, const ThreadSummaryPatch& patch) {
  if (!event.is_thread_root) {
    event.is_thread_root = true;
    event.thread_reply_count = patch.reply_count;
    event.thread_latest_sender = patch.latest_sender;
    event.thread_latest_body = patch.latest_body;
    event.thread_latest_ts_ms = patch.latest_ts_ms;
    return;
  }
  if (!patch.has_latest) return;
  if (!event.thread_latest_body.empty() && event.thread_latest_ts_ms >= patch.latest_ts_ms) return;
  event.thread_latest_sender = patch.latest_sender;
  event.thread_latest_body = patch.latest_body;
  event.thread_latest_ts_ms = patch.latest_ts_ms;
}

void sort_read_receipts(std::vector<morvane_ffi::ReadReceipt>& receipts) {
  std::sort(receipts.begin(), receipts.end(), [](const auto& a, const auto& b) {
    if (a.timestamp_ms != b.timestamp_ms) return a.timestamp_ms > b.timestamp_ms;
    return a.user_id < b.user_id;
  });
}

}  // namespace morvane_sdk_ffi::client::timeline_convert
