#include "client/timeline_convert/timeline_item_to_ffi.hpp"

#include <algorithm>
#include <limits>

#include "client/timeline_convert/event_family_fields.hpp"
#include "client/timeline_convert/forwards.hpp"
#include "client/timeline_convert/message_type_fields.hpp"
#include "client/timeline_convert/profile_view.hpp"
#include "client/timeline_convert/reactions_receipts.hpp"
#include "client/timeline_convert/reply_preview.hpp"
#include "client/timeline_convert/send_block_code.hpp"
#include "client/timeline_convert/snippets.hpp"
#include "client/timeline_convert/sticker_poll_location.hpp"
#include "client/timeline_record_rules.hpp"
#include "client/wall_clock.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {
namespace {

using morvane_ffi::TimelineEvent;
using OptionalEvent = std::optional<TimelineEvent>;
using RoomPtr = std::shared_ptr<matrix::Room>;

struct SendStateFields {
  std::string state;
  std::string error;
  bool recoverable = false;
  std::string transaction_id;
  std::vector<std::string> blocked_users;
};

SendStateFields send_state_fields(const matrix::EventItem& item) {
  SendStateFields fields;
  const auto* echo = std::get_if<matrix::LocalEcho>(&item.origin);
  if (echo == nullptr) return fields;
  fields.transaction_id = echo->transaction_id;
  if (std::holds_alternative<matrix::NotSentYet>(echo->send_state)) {
    fields.state = "sending";
  } else if (const auto* failed = std::get_if<matrix::SendFailed>(&echo->send_state)) {
    fields.state = "failed";
    if (auto code = crypto_send_block_code(*failed)) {
      fields.error = std::move(code->code);
      fields.recoverable = true;
      fields.blocked_users = std::move(code->users);
    } else {
      fields.error = failed->error;
      fields.recoverable = failed->recoverable;
    }
  }
  return fields;
}

void apply_identity(TimelineEvent& event, const matrix::EventItem& item, const std::string& room_id,
                    const SenderProfileView& profile) {
  event.event_id = item.event_id().value_or("");
  event.room_id = room_id;
  event.sender = item.sender;
  apply_sender_profile(event, profile);
  event.timestamp_ms = item.timestamp_ms;
}

void apply_send_state(TimelineEvent& event, SendStateFields fields) {
  event.send_state = std::move(fields.state);
  event.send_error = std::move(fields.error);
  event.send_error_recoverable = fields.recoverable;
  event.transaction_id = std::move(fields.transaction_id);
  event.send_blocking_users = std::move(fields.blocked_users);
}

// Reply, reactions, receipts and thread of a message, sticker or poll.
asio::awaitable<void> apply_event_row_fields(TimelineEvent& event, const matrix::EventItem& item, RoomPtr room,
                                             std::optional<std::string> own_user_id) {
  event.reactions = co_await collect_reactions(own_user_id, item.reactions, room);
  event.read_receipts = co_await collect_read_receipts(item, room, own_user_id);

  ReplyFields reply = co_await extract_in_reply_to(room, item);
  event.reply_to_event_id = std::move(reply.event_id);
  event.reply_sender = std::move(reply.sender_name);
  event.reply_body = std::move(reply.body);
  event.reply_formatted_body = std::move(reply.formatted_body);
  event.reply_image_url = std::move(reply.thumbnail_url);
  event.reply_image_encryption = std::move(reply.thumbnail_encryption);
  event.reply_redacted = reply_target_redacted(item);

  event.thread_root_id = item.thread_root.value_or("");
  event.is_thread_root = false;
  event.thread_reply_count = 0;
  event.thread_latest_sender.clear();
  event.thread_latest_body.clear();
  event.thread_latest_ts_ms = 0;
  if (!item.thread_summary) co_return;
  event.is_thread_root = true;
  event.thread_reply_count = item.thread_summary->reply_count;
  const auto* latest = std::get_if<matrix::DetailsReady>(&item.thread_summary->latest_reply);
  if (latest == nullptr || !latest->event) co_return;
  EmbeddedPreview preview = co_await embedded_event_preview(room, *latest->event);
  event.thread_latest_sender = std::move(preview.sender_name);
  event.thread_latest_body = std::move(preview.snippet);
  event.thread_latest_ts_ms = preview.timestamp_ms;
}

OptionalEvent unhandled(const matrix::EventItem& item, const std::string& room_id, const SenderProfileView& profile,
                        bool show_unhandled) {
  if (!show_unhandled) return std::nullopt;
  TimelineEvent event = dev_unhandled_event(item);
  apply_identity(event, item, room_id, profile);
  return event;
}

// A record that carries only the identity fields besides its content.
OptionalEvent with_identity(OptionalEvent event, const matrix::EventItem& item, const std::string& room_id,
                            const SenderProfileView& profile) {
  if (event) apply_identity(*event, item, room_id, profile);
  return event;
}

asio::awaitable<void> apply_forward_view(TimelineEvent& event, const ForwardView& forward, RoomPtr room) {
  const bool verified = co_await forwarded_origin_verified(room, forward);
  std::string name;
  if (verified) name = co_await forwarded_sender_name(room, forward);
  apply_forward(event, forward, std::move(name), verified);
}

asio::awaitable<OptionalEvent> message_record(const matrix::EventItem& item, const matrix::MessageContent& message,
                                              const std::string& room_id, std::optional<std::string> own_user_id,
                                              RoomPtr room, bool show_unhandled, const SenderProfileView& profile) {
  const std::optional<ForwardView> forward = original_forward(item, "m.room.message");
  const std::optional<ProfileView> profile_view = latest_profile(item);
  const bool strip = profile_view && !forward && profile_view->strips_fallback;

  OptionalEvent record;
  if (forward) record = forwarded_message_fields(*forward);
  if (!record) {
    const FormattedBodyHook hook = [&item, strip](std::string_view html) {
      return resanitized_formatted_body(item, html, strip);
    };
    std::optional<nlohmann::json> raw_info;
    if (std::holds_alternative<matrix::VideoMessage>(message.type)) raw_info = original_content_info(item);
    record = message_type_fields(message.type, hook, raw_info ? &*raw_info : nullptr);
  }
  if (!record) co_return unhandled(item, room_id, profile, show_unhandled);

  TimelineEvent event = std::move(*record);
  if (forward) {
    co_await apply_forward_view(event, *forward, room);
  } else {
    std::optional<BotCommand> bot = original_bot_command(item);
    if (bot) {
      event.bot_command = std::move(bot->command);
      event.bot_command_args = std::move(bot->arguments);
    }
  }
  if (profile_view) {
    if (strip) strip_profile_fallback_body(event, *profile_view);
    apply_profile(event, profile_view->profile);
  }
  apply_identity(event, item, room_id, profile);
  apply_send_state(event, send_state_fields(item));
  co_await apply_event_row_fields(event, item, room, own_user_id);
  event.edited = item.edited && !forward;
  co_return event;
}

asio::awaitable<OptionalEvent> sticker_record(const matrix::EventItem& item, const matrix::StickerContent& sticker,
                                              const std::string& room_id, std::optional<std::string> own_user_id,
                                              RoomPtr room, const SenderProfileView& profile) {
  const std::optional<ForwardView> forward = original_forward(item, "m.sticker");
  const std::optional<ProfileView> profile_view = latest_profile(item);
  OptionalEvent record;
  if (forward) record = forwarded_sticker_fields(*forward);
  TimelineEvent event = record ? std::move(*record) : sticker_fields(sticker);
  if (forward) co_await apply_forward_view(event, *forward, room);
  if (profile_view) apply_profile(event, profile_view->profile);
  apply_identity(event, item, room_id, profile);
  apply_send_state(event, send_state_fields(item));
  co_await apply_event_row_fields(event, item, room, own_user_id);
  event.edited = false;
  co_return event;
}

asio::awaitable<OptionalEvent> poll_record(const matrix::EventItem& item, const matrix::PollContent& poll,
                                           const std::string& room_id, std::optional<std::string> own_user_id,
                                           RoomPtr room, const SenderProfileView& profile) {
  const auto votes = poll.votes();
  std::vector<PollAnswerVotes> answers;
  answers.reserve(poll.answers.size());
  for (const auto& answer : poll.answers) {
    PollAnswerVotes entry{answer.id, answer.text, {}};
    const auto found = votes.find(answer.id);
    if (found != votes.end()) entry.voters = found->second;
    answers.push_back(std::move(entry));
  }
  PollFields fields =
      poll_fields(answers, poll.kind == matrix::PollKind::Disclosed, poll.ended(), own_user_id.value_or(""));

  TimelineEvent event = ffi_event_defaults();
  event.kind = "m.poll";
  event.body = poll.question;
  event.poll_answers = std::move(fields.answers);
  event.poll_max_selections = poll_max_selections(poll.max_selections);
  event.poll_ended = poll.ended();
  event.poll_results_visible = fields.results_visible;
  event.poll_total_votes = fields.total_votes;
  apply_identity(event, item, room_id, profile);
  apply_send_state(event, send_state_fields(item));
  co_await apply_event_row_fields(event, item, room, own_user_id);
  co_return event;
}

asio::awaitable<OptionalEvent> live_location_record(const matrix::EventItem& item,
                                                    const matrix::LiveLocationContent& share,
                                                    const std::string& room_id,
                                                    std::optional<std::string> own_user_id, RoomPtr room,
                                                    const SenderProfileView& profile) {
  const matrix::Beacon* latest = share.latest();
  std::optional<std::string> geo_uri;
  std::uint64_t beacon_ms = 0;
  if (latest != nullptr) {
    geo_uri = latest->geo_uri;
    beacon_ms = latest->timestamp_ms;
  }
  const auto now = static_cast<std::uint64_t>(std::max<std::int64_t>(0, now_unix_ms()));
  const LiveLocationFields fields = live_location_fields(geo_uri, beacon_ms, share.is_live_at(now),
                                                         share.info.start_ts_ms, share.info.timeout_ms);

  TimelineEvent event = ffi_event_defaults();
  event.kind = "m.location";
  event.is_live_location = true;
  event.latitude = fields.latitude;
  event.longitude = fields.longitude;
  event.geo_uri = geo_uri.value_or("");
  event.live_until_ms = fields.live_until_ms;
  event.location_timestamp_ms = fields.last_location_ms;
  event.live_location_active = fields.live;
  event.location_pending = fields.no_location;
  apply_identity(event, item, room_id, profile);
  event.reactions = co_await collect_reactions(own_user_id, item.reactions, room);
  event.read_receipts = co_await collect_read_receipts(item, room, own_user_id);
  co_return event;
}

}  // namespace

TimelineEvent ffi_event_defaults() { return TimelineEvent{}; }

asio::awaitable<OptionalEvent> timeline_item_to_ffi_opts(std::shared_ptr<const matrix::TimelineItem> item,
                                                         std::string room_id, std::optional<std::string> own_user_id,
                                                         RoomPtr room, bool show_unhandled) {
  if (!item) co_return std::nullopt;
  if (const auto* virtual_item = item->as_virtual()) co_return virtual_item_fields(*virtual_item, room_id);
  const matrix::EventItem& event = *item->as_event();
  const SenderProfileView profile = sender_profile_ffi(event.sender_profile);
  const matrix::ItemContent& content = event.content;

  if (const auto* message = std::get_if<matrix::MessageContent>(&content)) {
    OptionalEvent record =
        co_await message_record(event, *message, room_id, own_user_id, room, show_unhandled, profile);
    co_return record;
  }
  if (const auto* sticker = std::get_if<matrix::StickerContent>(&content)) {
    OptionalEvent record = co_await sticker_record(event, *sticker, room_id, own_user_id, room, profile);
    co_return record;
  }
  if (const auto* poll = std::get_if<matrix::PollContent>(&content)) {
    OptionalEvent record = co_await poll_record(event, *poll, room_id, own_user_id, room, profile);
    co_return record;
  }
  if (const auto* share = std::get_if<matrix::LiveLocationContent>(&content)) {
    OptionalEvent record = co_await live_location_record(event, *share, room_id, own_user_id, room, profile);
    co_return record;
  }

  OptionalEvent record;
  if (const auto* change = std::get_if<matrix::MembershipChange>(&content)) {
    record = with_identity(membership_change_fields(*change), event, room_id, profile);
  } else if (const auto* profile_change = std::get_if<matrix::ProfileChange>(&content)) {
    record = with_identity(profile_change_fields(*profile_change), event, room_id, profile);
  } else if (const auto* state = std::get_if<matrix::OtherState>(&content)) {
    record = with_identity(room_state_fields(event, *state, show_unhandled), event, room_id, profile);
  } else if (const auto* notification = std::get_if<matrix::RtcNotification>(&content)) {
    record = with_identity(call_notification_fields(*notification), event, room_id, profile);
  } else if (const auto* redacted = std::get_if<matrix::RedactedContent>(&content)) {
    record = with_identity(redacted_item_fields(*redacted), event, room_id, profile);
  } else if (const auto* utd = std::get_if<matrix::UndecryptableContent>(&content)) {
    record = with_identity(undecryptable_item_fields(*utd), event, room_id, profile);
  } else {
    // Other message-like kinds, events that failed to parse, call invites.
    record = unhandled(event, room_id, profile, show_unhandled);
  }
  co_return record;
}

asio::awaitable<OptionalEvent> timeline_item_to_ffi(std::shared_ptr<const matrix::TimelineItem> item,
                                                    std::string room_id, std::optional<std::string> own_user_id,
                                                    RoomPtr room) {
  OptionalEvent record = co_await timeline_item_to_ffi_opts(std::move(item), std::move(room_id),
                                                            std::move(own_user_id), std::move(room), false);
  co_return record;
}

}  // namespace morvane_sdk_ffi::client::timeline_convert
