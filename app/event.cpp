#include "app/event.hpp"

#include <array>
#include <utility>

#include "app/ffi_vec_impl.hpp"

namespace morvane {

MembershipAction parse_membership_action(std::string_view word) {
  static constexpr std::array<std::pair<std::string_view, MembershipAction>, 19> kWords{{
      {"join", MembershipAction::join},
      {"left", MembershipAction::left},
      {"banned", MembershipAction::banned},
      {"unbanned", MembershipAction::unbanned},
      {"kicked", MembershipAction::kicked},
      {"invited", MembershipAction::invited},
      {"kicked_and_banned", MembershipAction::kicked_and_banned},
      {"invitation_accepted", MembershipAction::invitation_accepted},
      {"invitation_rejected", MembershipAction::invitation_rejected},
      {"invitation_revoked", MembershipAction::invitation_revoked},
      {"knocked", MembershipAction::knocked},
      {"knock_accepted", MembershipAction::knock_accepted},
      {"knock_retracted", MembershipAction::knock_retracted},
      {"knock_denied", MembershipAction::knock_denied},
      {"avatar_changed", MembershipAction::avatar_changed},
      {"avatar_removed", MembershipAction::avatar_removed},
      {"display_name_changed", MembershipAction::display_name_changed},
      {"display_name_removed", MembershipAction::display_name_removed},
      {"profile_changed", MembershipAction::profile_changed},
  }};
  for (const auto& [w, action] : kWords) {
    if (w == word) return action;
  }
  return MembershipAction::join;
}

GalleryItemKind parse_gallery_item_kind(std::string_view word) {
  if (word == "m.image") return GalleryItemKind::image;
  if (word == "m.video") return GalleryItemKind::video;
  if (word == "m.audio") return GalleryItemKind::audio;
  return GalleryItemKind::file;
}

Reaction from_ffi(const morvane_ffi::ReactionGroup& group) {
  Reaction r;
  r.key = group.key;
  r.count = group.count;
  r.reacted_by_me = group.reacted_by_me;
  if (!group.image_url.empty()) r.image = MediaSource::plain(group.image_url);
  r.senders = group.senders;
  return r;
}

GalleryItem from_ffi(const morvane_ffi::GalleryItemFfi& item) {
  GalleryItem g;
  g.kind = parse_gallery_item_kind(item.kind);
  g.body = item.body;
  g.source = make_source(item.url, item.encryption);
  g.thumbnail = make_source(item.thumbnail_url, item.thumbnail_encryption);
  g.width = item.width;
  g.height = item.height;
  g.mime_type = item.mime_type;
  g.file_name = item.file_name;
  g.size_bytes = item.size_bytes;
  g.duration_ms = item.duration_ms;
  g.waveform = item.waveform;
  g.blurhash = item.blurhash;
  g.is_animated = item.is_animated;
  return g;
}

template std::vector<Reaction> ffi_vec(const std::vector<morvane_ffi::ReactionGroup>&);
template std::vector<GalleryItem> ffi_vec(const std::vector<morvane_ffi::GalleryItemFfi>&);

void assign_base(Event& e, const morvane_ffi::TimelineEvent& r) {
  e.event_id = r.event_id;
  e.room_id = r.room_id;
  e.sender = r.sender;
  e.sender_display_name = r.sender_display_name;
  e.sender_name_ambiguous = r.sender_name_ambiguous;
  e.sender_avatar_url = r.sender_avatar_url;
  e.sender_status_emoji = r.sender_status_emoji;
  e.sender_status_text = r.sender_status_text;
  e.body = r.body;
  e.formatted_body = r.formatted_body;
  e.timestamp_ms = r.timestamp_ms;
  e.reactions = ffi_vec<Reaction>(r.reactions);
  e.read_receipts = ffi_vec<ReadReceipt>(r.read_receipts);
  e.link_previews = ffi_vec<UrlPreview>(r.link_previews);
  e.has_sender_previews = r.has_sender_previews;
  e.reply_to_event_id = r.reply_to_event_id;
  e.reply_sender = r.reply_sender;
  e.reply_body = r.reply_body;
  e.reply_formatted_body = r.reply_formatted_body;
  e.reply_redacted = r.reply_redacted;
  e.reply_image_url = r.reply_image_url;
  e.reply_image_encryption = r.reply_image_encryption;
  e.edited = r.edited;
  e.is_forwarded = r.is_forwarded;
  e.forward_sender = r.forward_sender;
  e.forward_sender_name = r.forward_sender_name;
  e.forward_room_id = r.forward_room_id;
  e.forward_event_id = r.forward_event_id;
  e.forward_ts_ms = r.forward_ts_ms;
  e.bot_command = r.bot_command;
  e.bot_command_args = r.bot_command_args;
  e.profile_id = r.profile_id;
  e.profile_display_name = r.profile_display_name;
  e.profile_has_avatar = r.profile_has_avatar;
  e.profile_avatar_url = r.profile_avatar_url;
  e.profile_avatar_encryption = r.profile_avatar_encryption;
  e.thread_root_id = r.thread_root_id;
  e.is_thread_root = r.is_thread_root;
  e.thread_reply_count = r.thread_reply_count;
  e.thread_latest_sender = r.thread_latest_sender;
  e.thread_latest_body = r.thread_latest_body;
  e.thread_latest_ts_ms = r.thread_latest_ts_ms;
  e.send_state = r.send_state;
  e.send_error = r.send_error;
  e.send_error_recoverable = r.send_error_recoverable;
  e.transaction_id = r.transaction_id;
  e.send_blocking_users = r.send_blocking_users;
}

namespace {

template <class T>
std::unique_ptr<T> with_base(const morvane_ffi::TimelineEvent& r) {
  auto e = std::make_unique<T>();
  assign_base(*e, r);
  return e;
}

std::unique_ptr<Event> make_image(const morvane_ffi::TimelineEvent& r) {
  auto e = with_base<ImageEvent>(r);
  e->source = make_source(r.media_url, r.media_encryption);
  e->thumbnail = make_source(r.image_thumbnail_url, r.image_thumbnail_encryption);
  e->width = r.width;
  e->height = r.height;
  e->file_name = r.media_file_name;
  e->mime_type = r.image_mime_type;
  e->blurhash = r.blurhash;
  e->is_animated = r.is_animated;
  return e;
}

std::unique_ptr<Event> make_sticker(const morvane_ffi::TimelineEvent& r) {
  auto e = with_base<StickerEvent>(r);
  e->source = make_source(r.media_url, r.media_encryption);
  e->thumbnail = make_source(r.image_thumbnail_url, r.image_thumbnail_encryption);
  e->width = r.width;
  e->height = r.height;
  e->blurhash = r.blurhash;
  e->info_json = r.sticker_info_json;
  e->is_animated = r.is_animated;
  return e;
}

std::unique_ptr<Event> make_video(const morvane_ffi::TimelineEvent& r) {
  auto e = with_base<VideoEvent>(r);
  e->source = make_source(r.media_url, r.media_encryption);
  e->thumbnail = make_source(r.video_thumbnail_url, r.video_thumbnail_encryption);
  e->mime_type = r.video_mime_type;
  e->width = r.width;
  e->height = r.height;
  e->duration_ms = r.video_duration_ms;
  e->file_name = r.media_file_name;
  e->blurhash = r.blurhash;
  e->hint_autoplay = r.hint_autoplay;
  e->hint_loop = r.hint_loop;
  e->hint_no_audio = r.hint_no_audio;
  e->hint_hide_controls = r.hint_hide_controls;
  e->hint_gif = r.hint_gif;
  return e;
}

std::unique_ptr<Event> make_file(const morvane_ffi::TimelineEvent& r) {
  auto e = with_base<FileEvent>(r);
  e->source = make_source(r.file_url, r.file_encryption);
  e->size_bytes = r.size_bytes;
  e->file_name = r.file_name;
  e->mime_type = r.file_mime_type;
  return e;
}

std::unique_ptr<Event> make_audio(const morvane_ffi::TimelineEvent& r) {
  auto e = with_base<AudioEvent>(r);
  e->source = make_source(r.audio_url, r.audio_encryption);
  e->mime_type = r.audio_mime_type;
  e->duration_ms = r.duration_ms;
  e->name = r.attachment_name;
  e->size_bytes = r.size_bytes;
  return e;
}

std::unique_ptr<Event> make_voice(const morvane_ffi::TimelineEvent& r) {
  auto e = with_base<VoiceEvent>(r);
  e->source = make_source(r.audio_url, r.audio_encryption);
  e->mime_type = r.audio_mime_type;
  e->duration_ms = r.duration_ms;
  e->waveform = r.waveform;
  return e;
}

std::unique_ptr<Event> make_location(const morvane_ffi::TimelineEvent& r) {
  auto e = with_base<LocationEvent>(r);
  e->latitude = r.latitude;
  e->longitude = r.longitude;
  e->geo_uri = r.geo_uri;
  e->is_live = r.is_live_location;
  e->live_active = r.live_location_active;
  e->location_pending = r.location_pending;
  e->live_until_ms = r.live_until_ms;
  e->location_timestamp_ms = r.location_timestamp_ms;
  return e;
}

std::unique_ptr<Event> make_poll(const morvane_ffi::TimelineEvent& r) {
  auto e = with_base<PollEvent>(r);
  e->answers = ffi_vec<PollAnswer>(r.poll_answers);
  e->max_selections = r.poll_max_selections;
  e->ended = r.poll_ended;
  e->results_visible = r.poll_results_visible;
  e->total_votes = r.poll_total_votes;
  return e;
}

std::unique_ptr<Event> make_membership(const morvane_ffi::TimelineEvent& r) {
  auto e = with_base<MembershipStateEvent>(r);
  e->action = parse_membership_action(r.membership_action);
  e->user_id = r.member_user_id;
  e->display_name = r.member_display_name;
  e->avatar_url = r.member_avatar_url;
  e->reason = r.membership_reason;
  return e;
}

std::unique_ptr<Event> make_room_name(const morvane_ffi::TimelineEvent& r) {
  auto e = with_base<RoomNameStateEvent>(r);
  e->name = r.room_name;
  e->previous_name = r.previous_room_name;
  return e;
}

std::unique_ptr<Event> make_tombstone(const morvane_ffi::TimelineEvent& r) {
  auto e = with_base<RoomTombstoneStateEvent>(r);
  e->replacement_room_id = r.replacement_room_id;
  return e;
}

std::unique_ptr<Event> make_gallery(const morvane_ffi::TimelineEvent& r) {
  auto e = with_base<GalleryEvent>(r);
  e->items = ffi_vec<GalleryItem>(r.gallery_items);
  return e;
}

template <class T>
std::unique_ptr<Event> make_plain(const morvane_ffi::TimelineEvent& r) {
  return with_base<T>(r);
}

using Maker = std::unique_ptr<Event> (*)(const morvane_ffi::TimelineEvent&);

constexpr std::array<std::pair<std::string_view, Maker>, 25> kMakers{{
    {"m.text", &make_plain<TextEvent>},
    {"m.emote", &make_plain<EmoteEvent>},
    {"m.image", &make_image},
    {"m.notice", &make_plain<NoticeEvent>},
    {"m.sticker", &make_sticker},
    {"m.redacted", &make_plain<RedactedEvent>},
    {"m.utd", &make_plain<UtdEvent>},
    {"m.file", &make_file},
    {"m.audio", &make_audio},
    {"m.voice", &make_voice},
    {"m.video", &make_video},
    {"virtual.date_divider", &make_plain<DaySeparatorEvent>},
    {"virtual.read_marker", &make_plain<ReadMarkerEvent>},
    {"virtual.timeline_start", &make_plain<TimelineStartEvent>},
    {"m.location", &make_location},
    {"m.poll", &make_poll},
    {"m.room.pinned_events", &make_plain<PinnedStateEvent>},
    {"m.room.name", &make_room_name},
    {"m.room.topic", &make_plain<RoomTopicStateEvent>},
    {"m.room.tombstone", &make_tombstone},
    {"m.room.server_acl", &make_plain<RoomServerAclStateEvent>},
    {"org.matrix.msc4075.rtc.notification", &make_plain<CallNotificationEvent>},
    {"m.room.member", &make_membership},
    {"dev.unhandled", &make_plain<DevUnhandledEvent>},
    {"m.gallery", &make_gallery},
}};

}  // namespace

std::unique_ptr<Event> make_event(const morvane_ffi::TimelineEvent& record) {
  for (const auto& [word, make] : kMakers) {
    if (word == record.kind) return make(record);
  }
  auto e = std::make_unique<UnhandledEvent>(record.kind);
  assign_base(*e, record);
  return e;
}

}  // namespace morvane
