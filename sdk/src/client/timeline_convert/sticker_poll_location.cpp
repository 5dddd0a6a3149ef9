#include "client/timeline_convert/sticker_poll_location.hpp"

#include <algorithm>
#include <limits>

#include "client/timeline_convert/geo_uri.hpp"
#include "client/timeline_convert/media_source.hpp"
#include "client/timeline_record_rules.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {

morvane_ffi::TimelineEvent sticker_fields(const matrix::StickerContent& sticker) {
  morvane_ffi::TimelineEvent event;
  event.kind = "m.sticker";
  event.body = sticker.body;
  std::tie(event.media_url, event.media_encryption) = split_source(sticker.source);
  return event;
}

PollFields poll_fields(const std::vector<PollAnswerVotes>& answers, bool disclosed, bool ended,
                       std::string_view own_user_id) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  // finish_poll owns the visibility and total rules; feed it the raw counts.
  morvane_ffi::TimelineEvent poll;
  poll.poll_answers.reserve(answers.size());
  for (const auto& answer : answers) {
    morvane_ffi::PollAnswerFfi record;
    record.id = answer.id;
    record.text = answer.text;
    record.votes = static_cast<std::uint32_t>(std::min<std::size_t>(answer.voters.size(), kMax));
    record.chosen_by_me = !own_user_id.empty() &&
                          std::find(answer.voters.begin(), answer.voters.end(), own_user_id) != answer.voters.end();
    poll.poll_answers.push_back(std::move(record));
  }
  finish_poll(poll, disclosed, ended);
  return {std::move(poll.poll_answers), poll.poll_total_votes, poll.poll_results_visible};
}

LiveLocationFields live_location_fields(const std::optional<std::string>& latest_geo_uri,
                                        std::uint64_t latest_beacon_ms, bool live, std::uint64_t start_ms,
                                        std::uint64_t timeout_ms) {
  LiveLocationFields fields;
  if (latest_geo_uri) {
    if (const auto point = parse_geo_uri(*latest_geo_uri)) {
      fields.latitude = point->latitude;
      fields.longitude = point->longitude;
      fields.last_location_ms = latest_beacon_ms;
      fields.no_location = false;
    }
  }
  fields.live_until_ms = timeline_convert::live_until_ms(start_ms, timeout_ms);
  fields.live = live;
  return fields;
}

}  // namespace morvane_sdk_ffi::client::timeline_convert
