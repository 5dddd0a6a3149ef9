#pragma once

// The application's own timeline items. The engine's TimelineEvent lives only
// while a timeline callback runs; the callback turns each one into an owned
// Event of the class its kind word names, and everything after that (shell,
// room pane, views) works with these objects alone.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/media_source.hpp"
#include "app/timeline_records.hpp"
#include "morvane_ffi/timeline_event.hpp"

namespace morvane {

// The views switch on this code; the values are fixed.
enum class EventKind : std::uint32_t {
  text = 0,
  image = 1,
  file = 2,
  sticker = 3,
  audio = 4,
  voice = 5,
  video = 6,
  redacted = 7,
  notice = 8,
  emote = 9,
  unhandled = 10,
  day_separator = 11,
  read_marker = 12,
  timeline_start = 13,
  location = 14,
  utd = 15,
  pinned_state = 16,
  call_notification = 17,
  membership_state = 18,
  room_name_state = 19,
  room_tombstone_state = 20,
  poll = 21,
  gallery = 22,
  dev_unhandled = 23,
  room_server_acl_state = 24,
  room_topic_state = 25,
};

enum class MembershipAction : std::uint32_t {
  join = 0,
  left = 1,
  banned = 2,
  unbanned = 3,
  kicked = 4,
  invited = 5,
  kicked_and_banned = 6,
  invitation_accepted = 7,
  invitation_rejected = 8,
  invitation_revoked = 9,
  knocked = 10,
  knock_accepted = 11,
  knock_retracted = 12,
  knock_denied = 13,
  avatar_changed = 14,
  avatar_removed = 15,
  display_name_changed = 16,
  display_name_removed = 17,
  profile_changed = 18,
};

enum class GalleryItemKind : std::uint32_t { image = 0, video = 1, audio = 2, file = 3 };

// Exact, case-sensitive words; anything unknown is `join`.
MembershipAction parse_membership_action(std::string_view word);
// "m.image", "m.video", "m.audio"; everything else (including "m.file") is `file`.
GalleryItemKind parse_gallery_item_kind(std::string_view word);

struct Reaction {
  std::string key;
  std::uint64_t count = 0;
  bool reacted_by_me = false;
  // Set only for a custom-emoji reaction.
  std::shared_ptr<MediaSource> image;
  std::vector<std::string> senders;
};

struct GalleryItem {
  GalleryItemKind kind = GalleryItemKind::file;
  std::string body;
  std::shared_ptr<MediaSource> source;
  std::shared_ptr<MediaSource> thumbnail;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::string mime_type;
  std::string file_name;
  std::uint64_t size_bytes = 0;
  std::uint64_t duration_ms = 0;
  std::vector<std::uint16_t> waveform;
  std::string blurhash;
  bool is_animated = false;
};

Reaction from_ffi(const morvane_ffi::ReactionGroup& group);
GalleryItem from_ffi(const morvane_ffi::GalleryItemFfi& item);

extern template std::vector<Reaction> ffi_vec(const std::vector<morvane_ffi::ReactionGroup>&);
extern template std::vector<GalleryItem> ffi_vec(const std::vector<morvane_ffi::GalleryItemFfi>&);

// What every timeline item carries. Default-constructed it is an unhandled
// item with everything empty.
class Event {
 public:
  Event() = default;
  explicit Event(EventKind kind) : event_kind(kind) {}
  virtual ~Event() = default;

  std::string event_id;
  std::string room_id;
  std::string sender;
  std::string sender_display_name;
  bool sender_name_ambiguous = false;
  std::string sender_avatar_url;
  std::string sender_status_emoji;
  std::string sender_status_text;
  std::string body;
  std::string formatted_body;
  std::uint64_t timestamp_ms = 0;
  EventKind event_kind = EventKind::unhandled;
  std::vector<Reaction> reactions;
  std::vector<ReadReceipt> read_receipts;
  std::vector<UrlPreview> link_previews;
  bool has_sender_previews = false;
  std::string reply_to_event_id;
  std::string reply_sender;
  std::string reply_body;
  std::string reply_formatted_body;
  bool reply_redacted = false;
  std::string reply_image_url;
  std::string reply_image_encryption;
  bool edited = false;
  bool is_forwarded = false;
  std::string forward_sender;
  std::string forward_sender_name;
  std::string forward_room_id;
  std::string forward_event_id;
  std::uint64_t forward_ts_ms = 0;
  std::string bot_command;
  std::string bot_command_args;
  std::string profile_id;
  std::string profile_display_name;
  bool profile_has_avatar = false;
  std::string profile_avatar_url;
  std::string profile_avatar_encryption;
  std::string thread_root_id;
  bool is_thread_root = false;
  std::uint64_t thread_reply_count = 0;
  std::string thread_latest_sender;
  std::string thread_latest_body;
  std::uint64_t thread_latest_ts_ms = 0;
  std::string send_state;
  std::string send_error;
  bool send_error_recoverable = false;
  std::string transaction_id;
  std::vector<std::string> send_blocking_users;

 protected:
  Event(const Event&) = default;
  Event& operator=(const Event&) = default;
};

// Kinds that add nothing to the base.
class TextEvent : public Event {
 public:
  TextEvent() : Event(EventKind::text) {}
};

class NoticeEvent : public Event {
 public:
  NoticeEvent() : Event(EventKind::notice) {}
};

class EmoteEvent : public Event {
 public:
  EmoteEvent() : Event(EventKind::emote) {}
};

class RedactedEvent : public Event {
 public:
  RedactedEvent() : Event(EventKind::redacted) {}
};

class UtdEvent : public Event {
 public:
  UtdEvent() : Event(EventKind::utd) {}
};

class DaySeparatorEvent : public Event {
 public:
  DaySeparatorEvent() : Event(EventKind::day_separator) {}
};

class ReadMarkerEvent : public Event {
 public:
  ReadMarkerEvent() : Event(EventKind::read_marker) {}
};

class TimelineStartEvent : public Event {
 public:
  TimelineStartEvent() : Event(EventKind::timeline_start) {}
};

class PinnedStateEvent : public Event {
 public:
  PinnedStateEvent() : Event(EventKind::pinned_state) {}
};

class RoomTopicStateEvent : public Event {
 public:
  RoomTopicStateEvent() : Event(EventKind::room_topic_state) {}
};

class RoomServerAclStateEvent : public Event {
 public:
  RoomServerAclStateEvent() : Event(EventKind::room_server_acl_state) {}
};

class CallNotificationEvent : public Event {
 public:
  CallNotificationEvent() : Event(EventKind::call_notification) {}
};

class DevUnhandledEvent : public Event {
 public:
  DevUnhandledEvent() : Event(EventKind::dev_unhandled) {}
};

class ImageEvent : public Event {
 public:
  ImageEvent() : Event(EventKind::image) {}
  std::shared_ptr<MediaSource> source;
  std::shared_ptr<MediaSource> thumbnail;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::string file_name;
  std::string mime_type;
  std::string blurhash;
  bool is_animated = false;
};

class StickerEvent : public Event {
 public:
  StickerEvent() : Event(EventKind::sticker) {}
  std::shared_ptr<MediaSource> source;
  std::shared_ptr<MediaSource> thumbnail;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::string blurhash;
  std::string info_json;
  bool is_animated = false;
};

class VideoEvent : public Event {
 public:
  VideoEvent() : Event(EventKind::video) {}
  std::shared_ptr<MediaSource> source;
  std::shared_ptr<MediaSource> thumbnail;
  std::string mime_type;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t duration_ms = 0;
  std::string file_name;
  std::string blurhash;
  bool hint_autoplay = false;
  bool hint_loop = false;
  bool hint_no_audio = false;
  bool hint_hide_controls = false;
  bool hint_gif = false;
};

class FileEvent : public Event {
 public:
  FileEvent() : Event(EventKind::file) {}
  std::shared_ptr<MediaSource> source;
  std::uint64_t size_bytes = 0;
  std::string file_name;
  std::string mime_type;
};

class AudioEvent : public Event {
 public:
  AudioEvent() : Event(EventKind::audio) {}
  std::shared_ptr<MediaSource> source;
  std::string mime_type;
  std::uint64_t duration_ms = 0;
  std::string name;
  std::uint64_t size_bytes = 0;
};

class VoiceEvent : public Event {
 public:
  VoiceEvent() : Event(EventKind::voice) {}
  std::shared_ptr<MediaSource> source;
  std::string mime_type;
  std::uint64_t duration_ms = 0;
  std::vector<std::uint16_t> waveform;
};

class LocationEvent : public Event {
 public:
  LocationEvent() : Event(EventKind::location) {}
  double latitude = 0.0;
  double longitude = 0.0;
  std::string geo_uri;
  bool is_live = false;
  bool live_active = false;
  bool location_pending = false;
  std::uint64_t live_until_ms = 0;
  std::uint64_t location_timestamp_ms = 0;
};

class PollEvent : public Event {
 public:
  PollEvent() : Event(EventKind::poll) {}
  std::vector<PollAnswer> answers;
  std::uint32_t max_selections = 0;
  bool ended = false;
  bool results_visible = false;
  std::uint32_t total_votes = 0;
};

class MembershipStateEvent : public Event {
 public:
  MembershipStateEvent() : Event(EventKind::membership_state) {}
  MembershipAction action = MembershipAction::join;
  std::string user_id;
  std::string display_name;
  std::string avatar_url;
  std::string reason;
};

class RoomNameStateEvent : public Event {
 public:
  RoomNameStateEvent() : Event(EventKind::room_name_state) {}
  std::string name;
  std::string previous_name;
};

class RoomTombstoneStateEvent : public Event {
 public:
  RoomTombstoneStateEvent() : Event(EventKind::room_tombstone_state) {}
  std::string replacement_room_id;
};

class GalleryEvent : public Event {
 public:
  GalleryEvent() : Event(EventKind::gallery) {}
  std::vector<GalleryItem> items;
};

class UnhandledEvent : public Event {
 public:
  explicit UnhandledEvent(std::string kind_word) : Event(EventKind::unhandled), kind(std::move(kind_word)) {}
  // The kind word the item came with.
  std::string kind;
};

// Fills every shared member of a freshly made event from the record; the
// kind code stays as the subclass set it.
void assign_base(Event& event, const morvane_ffi::TimelineEvent& record);

// Always returns an object: unknown kind words become an UnhandledEvent.
std::unique_ptr<Event> make_event(const morvane_ffi::TimelineEvent& record);

}  // namespace morvane
