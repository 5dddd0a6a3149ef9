#include "client/sync_handlers.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace morvane_sdk_ffi::client::sync {

namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 8> kNotifyingMsgtypes = {
    "m.text", "m.emote", "m.notice", "m.image", "m.file", "m.audio", "m.video", "m.gallery"};

bool is_space(char32_t c) {
  return c == U' ' || (c >= 0x09 && c <= 0x0d) || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// Length of the UTF-8 sequence led by `lead`; 1 for stray bytes.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xf0) return 4;
  if (lead >= 0xe0) return 3;
  if (lead >= 0xc0) return 2;
  return 1;
}

char32_t decode(std::string_view s, std::size_t at, std::size_t len) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[at + i]); };
  switch (len) {
    case 2: return (char32_t(b(0) & 0x1f) << 6) | (b(1) & 0x3f);
    case 3: return (char32_t(b(0) & 0x0f) << 12) | (char32_t(b(1) & 0x3f) << 6) | (b(2) & 0x3f);
    case 4:
      return (char32_t(b(0) & 0x07) << 18) | (char32_t(b(1) & 0x3f) << 12) | (char32_t(b(2) & 0x3f) << 6) |
             (b(3) & 0x3f);
    default: return b(0);
  }
}

// Trims Unicode white space from both ends.
std::string trimmed(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const auto len = std::min(sequence_length(static_cast<unsigned char>(s[begin])), s.size() - begin);
    if (!is_space(decode(s, begin, len))) break;
    begin += len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80) --start;
    if (!is_space(decode(s, start, end - start))) break;
    end = start;
  }
  return std::string(s.substr(begin, end - begin));
}

std::string body_of(const json& content) {
  auto it = content.find("body");
  return it != content.end() && it->is_string() ? trimmed(it->get_ref<const std::string&>()) : std::string();
}

// The image's source: the encrypted-file object when present, else the URI.
std::optional<json> image_source(const json& content) {
  if (auto file = content.find("file"); file != content.end() && file->is_object()) return *file;
  if (auto url = content.find("url"); url != content.end() && url->is_string()) return *url;
  return std::nullopt;
}

bool is_edit(const json& content) {
  auto rel = content.find("m.relates_to");
  if (rel == content.end() || !rel->is_object()) return false;
  auto type = rel->find("rel_type");
  return type != rel->end() && type->is_string() && *type == "m.replace";
}

NotificationContent content_of(const matrix::RoomTimelineEvent& event, std::string body, std::uint64_t sync_start_ms) {
  NotificationContent out;
  out.room_id = event.room_id;
  out.room = event.room;
  out.sender = event.sender;
  out.event_id = event.event_id;
  out.origin_server_ts = event.origin_server_ts;
  out.body = std::move(body);
  out.raw = event.raw;
  out.sync_start_ms = sync_start_ms;
  return out;
}

std::string localpart(const std::string& user_id) {
  const auto colon = user_id.find(':');
  const std::size_t begin = !user_id.empty() && user_id[0] == '@' ? 1 : 0;
  return user_id.substr(begin, colon == std::string::npos ? std::string::npos : colon - begin);
}

bool has_memberships(const json& content) {
  if (!content.is_object() || content.empty()) return false;
  // The older form lists every device of the sender in one event.
  if (auto list = content.find("memberships"); list != content.end()) return list->is_array() && !list->empty();
  return true;
}

constexpr std::string_view kForwardKey = "org.matrix.msc4553.forwarded";
constexpr std::string_view kForwardKeyUnstable = "com.famedly.app.forwarded";

// The forward envelope of a content: the stable key's object first.
const json* forward_envelope(const json& content) {
  if (!content.is_object()) return nullptr;
  for (auto key : {kForwardKey, kForwardKeyUnstable}) {
    auto it = content.find(key);
    if (it != content.end() && it->is_object()) return &*it;
  }
  return nullptr;
}

std::optional<std::string> forwarded_body_of(const json& event) {
  if (!event.is_object()) return std::nullopt;
  auto content = event.find("content");
  if (content == event.end()) return std::nullopt;
  const json* envelope = forward_envelope(*content);
  if (!envelope) return std::nullopt;
  // The carried content counts only as a message: a text type and a text body.
  auto inner = envelope->find("content");
  if (inner == envelope->end() || !inner->is_object()) return std::nullopt;
  auto msgtype = inner->find("msgtype");
  auto body = inner->find("body");
  if (msgtype == inner->end() || !msgtype->is_string() || body == inner->end() || !body->is_string())
    return std::nullopt;
  return trimmed(body->get_ref<const std::string&>());
}

}  // namespace

std::optional<std::string> forwarded_notification_body(std::string_view raw_event) {
  // Most messages are no forwards: a plain text search spares the parse.
  if (raw_event.find(kForwardKey) == std::string_view::npos &&
      raw_event.find(kForwardKeyUnstable) == std::string_view::npos)
    return std::nullopt;
  auto event = json::parse(raw_event, nullptr, false);
  if (event.is_discarded()) return std::nullopt;
  return forwarded_body_of(event);
}

std::optional<NotificationContent> message_notification(const matrix::RoomTimelineEvent& event,
                                                        std::uint64_t sync_start_ms) {
  const json& content = event.content;
  if (!content.is_object() || is_edit(content)) return std::nullopt;
  auto msgtype = content.find("msgtype");
  if (msgtype == content.end() || !msgtype->is_string()) return std::nullopt;
  const auto& type = msgtype->get_ref<const std::string&>();
  if (std::find(kNotifyingMsgtypes.begin(), kNotifyingMsgtypes.end(), type) == kNotifyingMsgtypes.end())
    return std::nullopt;
  auto body = body_of(content);
  if (auto forwarded = forwarded_body_of(event.raw)) body = std::move(*forwarded);
  if (body.empty()) return std::nullopt;
  auto out = content_of(event, std::move(body), sync_start_ms);
  if (type == "m.image") out.image = image_source(content);
  return out;
}

std::optional<NotificationContent> sticker_notification(const matrix::RoomTimelineEvent& event,
                                                        std::uint64_t sync_start_ms) {
  if (!event.content.is_object()) return std::nullopt;
  auto body = body_of(event.content);
  if (body.empty()) return std::nullopt;
  auto out = content_of(event, std::move(body), sync_start_ms);
  out.image = image_source(event.content);
  return out;
}

std::vector<std::string> typing_names(const matrix::TypingEvent& event, const std::optional<std::string>& own_user_id) {
  std::vector<std::string> names;
  for (const auto& user_id : event.user_ids) {
    if (own_user_id && user_id == *own_user_id) continue;
    std::optional<matrix::RoomMember> member;
    if (event.room) member = event.room->member(user_id);
    if (member && member->display_name && !member->display_name->empty())
      names.push_back(*member->display_name);
    else
      names.push_back(localpart(user_id));
  }
  return names;
}

bool is_image_pack_account_data(std::string_view type) {
  return type == "m.image_pack.rooms" || type == "im.ponies.emote_rooms" || type == "im.ponies.user_emotes";
}

bool room_has_call_activity(const matrix::Room& room) {
  for (const char* type : {matrix::kCallMemberEventType, matrix::kCallMemberStableEventType}) {
    for (const auto& [state_key, raw] : room.state_events(type)) {
      auto content = raw.find("content");
      if (content != raw.end() && has_memberships(*content)) return true;
    }
  }
  return false;
}

std::vector<matrix::EventHandlerHandle> register_notification_handlers(matrix::Client& client,
                                                                       std::shared_ptr<SendHandler> handler,
                                                                       std::uint64_t sync_start_ms,
                                                                       NotificationEmitter emit) {
  std::vector<matrix::EventHandlerHandle> handles;
  handles.push_back(client.event_handlers().add_timeline_handler(
      "m.room.message", false, [handler, sync_start_ms, emit](const matrix::RoomTimelineEvent& event) {
        if (!emit) return;
        if (auto content = message_notification(event, sync_start_ms)) emit(*content, handler);
      }));
  handles.push_back(client.event_handlers().add_timeline_handler(
      "m.sticker", false, [handler, sync_start_ms, emit](const matrix::RoomTimelineEvent& event) {
        if (!emit) return;
        if (auto content = sticker_notification(event, sync_start_ms)) emit(*content, handler);
      }));
  return handles;
}

matrix::EventHandlerHandle register_typing_handler(matrix::Client& client, std::shared_ptr<SendHandler> handler,
                                                   std::optional<std::string> own_user_id) {
  return client.event_handlers().add_typing_handler(
      [handler, own = std::move(own_user_id)](const matrix::TypingEvent& event) {
        auto names = typing_names(event, own);
        // Sent also with nobody left typing, so the application clears its line.
        std::lock_guard lock(handler->mutex);
        if (handler->bridge) handler->bridge->on_typing_changed(event.room_id, names);
      });
}

std::vector<matrix::EventHandlerHandle> register_call_member_handlers(matrix::Client& client,
                                                                      matrix::Channel<std::string> room_list_refresh) {
  std::vector<matrix::EventHandlerHandle> handles;
  for (const char* type : {matrix::kCallMemberEventType, matrix::kCallMemberStableEventType}) {
    // A closed channel drops the room: its job has ended.
    handles.push_back(client.event_handlers().add_state_handler(
        type, [room_list_refresh](const matrix::RoomStateEvent& event) mutable {
          (void)room_list_refresh.send(event.room_id);
        }));
  }
  return handles;
}

matrix::EventHandlerHandle register_image_pack_handler(matrix::Client& client,
                                                       std::shared_ptr<std::atomic<bool>> image_pack_refresh) {
  return client.event_handlers().add_account_data_handler(
      std::nullopt, [image_pack_refresh](const matrix::GlobalAccountDataEvent& event) {
        if (is_image_pack_account_data(event.type)) image_pack_refresh->store(true);
      });
}

}  // namespace morvane_sdk_ffi::client::sync
