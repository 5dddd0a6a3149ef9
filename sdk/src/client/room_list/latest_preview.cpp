#include "client/room_list/latest_preview.hpp"

#include "client/room_list/forward_envelope.hpp"
#include "client/room_list/preview_text.hpp"
#include "client/text_code.hpp"
#include "matrix/base/latest_event.hpp"

namespace morvane_sdk_ffi::client {

namespace {

using nlohmann::json;

// The event classes a preview tells apart.
enum class EventClass { State, Message, Sticker, PollStart, Other };

// The typed reading of one timeline event: what the preview needs of it, or
// none when the event does not have the shape its type demands.
struct TypedEvent {
  EventClass cls = EventClass::Other;
  bool redacted = false;
  std::string sender;
  // For messages: the content the preview reads (the new content of an
  // edit), inside the event parsed; it lives as long as that event.
  const json* content = nullptr;
  bool is_edit = false;
  // Unstable poll start: the question of a new poll; none for a poll edit.
  std::optional<std::string> poll_question;
};

const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &*it;
}

bool string_member(const json& object, std::string_view key) {
  const json* v = member(object, key);
  return v && v->is_string();
}

bool has_media_source(const json& content) {
  const json* file = member(content, "file");
  if (file) return file->is_object();
  return string_member(content, "url");
}

// A message content is well formed when it has its type's required members.
bool message_content_ok(const json& content) {
  if (!content.is_object() || !string_member(content, "msgtype") || !string_member(content, "body")) return false;
  const auto& msgtype = content["msgtype"].get_ref<const std::string&>();
  if (msgtype == "m.image" || msgtype == "m.video" || msgtype == "m.audio" || msgtype == "m.file")
    return has_media_source(content);
  if (msgtype == "m.location") return string_member(content, "geo_uri");
  if (const json* formatted = member(content, "formatted_body"); formatted && !formatted->is_string()) return false;
  return true;
}

bool is_replacement(const json& content) {
  const json* relates = member(content, "m.relates_to");
  if (!relates) return false;
  const json* rel_type = member(*relates, "rel_type");
  return rel_type && rel_type->is_string() && *rel_type == "m.replace";
}

std::optional<std::string> poll_question(const json& content) {
  const json* start = member(content, kUnstablePollStart);
  if (!start || !start->is_object()) return std::nullopt;
  const json* question = member(*start, "question");
  const json* answers = member(*start, "answers");
  if (!question || !answers || !answers->is_array()) return std::nullopt;
  for (auto key : {"org.matrix.msc1767.text", "body"}) {
    const json* text = member(*question, key);
    if (text && text->is_string()) return text->get<std::string>();
  }
  return std::nullopt;
}

std::optional<TypedEvent> typed_event(const json& event) {
  if (!event.is_object()) return std::nullopt;
  const json* type = member(event, "type");
  const json* sender = member(event, "sender");
  const json* content = member(event, "content");
  const json* event_id = member(event, "event_id");
  const json* ts = member(event, "origin_server_ts");
  if (!type || !type->is_string() || !sender || !sender->is_string() || !content || !content->is_object() ||
      !event_id || !event_id->is_string() || !ts || !ts->is_number_integer())
    return std::nullopt;
  TypedEvent out;
  out.sender = sender->get<std::string>();
  if (const json* state_key = member(event, "state_key")) {
    if (!state_key->is_string()) return std::nullopt;
    out.cls = EventClass::State;
    return out;
  }
  if (const json* unsigned_ = member(event, "unsigned")) out.redacted = member(*unsigned_, "redacted_because") != nullptr;
  const auto& t = type->get_ref<const std::string&>();
  if (t == "m.room.message") {
    out.cls = EventClass::Message;
    if (out.redacted) return out;
    if (!message_content_ok(*content)) return std::nullopt;
    out.content = content;
    if (is_replacement(*content)) {
      const json* fresh = member(*content, "m.new_content");
      if (!fresh || !message_content_ok(*fresh)) return std::nullopt;
      out.content = fresh;
      out.is_edit = true;
    }
    return out;
  }
  if (t == "m.sticker") {
    out.cls = EventClass::Sticker;
    if (out.redacted) return out;
    if (!string_member(*content, "body") || !has_media_source(*content)) return std::nullopt;
    out.content = content;
    return out;
  }
  if (t == kUnstablePollStart) {
    out.cls = EventClass::PollStart;
    if (out.redacted) return out;
    if (is_replacement(*content)) return out;
    out.poll_question = poll_question(*content);
    if (!out.poll_question) return std::nullopt;
    return out;
  }
  out.cls = EventClass::Other;
  return out;
}

// "mxc://…" as written, or the encrypted-file description wrapped as
// {"file": …}; empty when there is neither.
std::string media_source(const json& content) {
  if (const json* file = member(content, "file"); file && file->is_object()) {
    try {
      return json{{"file", *file}}.dump();
    } catch (const json::exception&) {
      return {};  // invalid UTF-8 inside cannot be serialised
    }
  }
  if (const json* url = member(content, "url"); url && url->is_string()) return url->get<std::string>();
  return {};
}

bool gif_hint_at(const json& root, const json::json_pointer& info) {
  if (!root.contains(info)) return false;
  const json& object = root.at(info);
  const json* hint = member(object, kGifHintKey);
  return hint && hint->is_boolean() && hint->get<bool>();
}

// Unicode White_Space, for the test whether a formatted body says anything.
bool is_blank(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
      ++i;
      continue;
    }
    auto at = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u; };
    if (c == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) {
      i += 2;
      continue;
    }
    if (c == 0xE1 && at(1) == 0x9A && at(2) == 0x80) {  // U+1680
      i += 3;
      continue;
    }
    if (c == 0xE2 && at(1) == 0x80 &&
        (at(2) <= 0x8A || at(2) == 0xA8 || at(2) == 0xA9 || at(2) == 0xAF)) {  // U+2000..200A, 2028, 2029, 202F
      i += 3;
      continue;
    }
    if (c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) {  // U+205F
      i += 3;
      continue;
    }
    if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80) {  // U+3000
      i += 3;
      continue;
    }
    return false;
  }
  return true;
}

LatestPreview text_rule(const json& content) {
  std::string line;
  const json* formatted = member(content, "formatted_body");
  if (formatted && formatted->is_string() && !is_blank(formatted->get_ref<const std::string&>())) {
    line = html_first_line(formatted->get_ref<const std::string&>());
  } else if (const json* body = member(content, "body"); body && body->is_string()) {
    line = first_line(strip_plain_reply_fallback(body->get_ref<const std::string&>()));
  }
  // An HTML body that reduces to nothing (a bare reply block) is not retried
  // from the plain body, which would show the quoted fallback.
  if (line.empty()) return {};
  return {"text", std::move(line), {}, {}};
}

bool is_text_msgtype(std::string_view msgtype) {
  return msgtype == "m.text" || msgtype == "m.emote" || msgtype == "m.notice";
}

LatestPreview kind_only(std::string_view kind) { return {std::string(kind), {}, {}, {}}; }

// Remote m.room.message content (the new content of an edit) to its preview.
// `received` is the event as it came, which alone decides the GIF hint: a
// forward's display form does not make the forwarder's event a GIF.
LatestPreview remote_message_preview(const TypedEvent& typed, const json& received) {
  const json& content = *typed.content;
  const auto& msgtype = content.at("msgtype").get_ref<const std::string&>();
  if (is_text_msgtype(msgtype)) return text_rule(content);
  if (msgtype == "m.image") return {"image", {}, {}, media_source(content)};
  if (msgtype == "m.video") {
    const bool gif = gif_hint_at(received, typed.is_edit ? "/content/m.new_content/info"_json_pointer
                                                         : "/content/info"_json_pointer);
    return kind_only(gif ? "gif" : "video");
  }
  if (msgtype == "m.audio") return kind_only("audio");
  if (msgtype == "m.file") return kind_only("file");
  if (msgtype == kGalleryMsgtype) return kind_only("gallery");
  return {};
}

LatestPreview typed_preview(const TypedEvent& typed, const json& received) {
  switch (typed.cls) {
    case EventClass::Sticker: {
      if (typed.redacted) return {};
      auto source = media_source(*typed.content);
      return {"sticker", {}, source, source};
    }
    case EventClass::Message:
      if (typed.redacted) return {};
      return remote_message_preview(typed, received);
    case EventClass::PollStart:
      if (typed.redacted || !typed.poll_question) return {};
      return {"poll", *typed.poll_question, {}, {}};
    case EventClass::State:
    case EventClass::Other:
      return {};
  }
  return {};
}

}  // namespace

LatestPreview remote_event_preview(const json& event) {
  // A forward previews as what it forwards, when its envelope holds usable
  // content; otherwise as the event received.
  if (auto shown = msc4553::display_event(event)) {
    if (auto typed = typed_event(*shown)) return typed_preview(*typed, event);
  }
  auto typed = typed_event(event);
  if (!typed) return {};
  return typed_preview(*typed, event);
}

std::optional<std::string> remote_event_sender(const json& event) {
  auto typed = typed_event(event);
  if (!typed || typed->redacted) return std::nullopt;
  if (typed->cls == EventClass::Message || typed->cls == EventClass::Sticker || typed->cls == EventClass::PollStart)
    return typed->sender;
  return std::nullopt;
}

LatestPreview local_echo_preview(std::string_view event_type, const json& content) {
  if (!content.is_object()) return {};
  if (event_type == kUnstablePollStart) {
    if (is_replacement(content)) return {};
    auto question = poll_question(content);
    if (!question) return {};
    return {"poll", std::move(*question), {}, {}};
  }
  if (event_type != "m.room.message") return {};
  if (!message_content_ok(content)) return {};
  // The GIF hint is read from the queued content, never the forwarded one.
  const bool gif = gif_hint_at(content, "/info"_json_pointer);
  const json* shown = &content;
  json forwarded;
  if (auto envelope = msc4553::parse(content, "m.room.message"); envelope && envelope->content) {
    forwarded = msc4553::without_relations(std::move(*envelope->content));
    if (message_content_ok(forwarded)) shown = &forwarded;
  }
  const auto& msgtype = shown->at("msgtype").get_ref<const std::string&>();
  if (is_text_msgtype(msgtype)) return text_rule(*shown);
  if (msgtype == "m.image") return kind_only("image");
  if (msgtype == "m.video") return kind_only(gif ? "gif" : "video");
  if (msgtype == "m.audio") return kind_only("audio");
  if (msgtype == "m.file") return kind_only("file");
  if (msgtype == kGalleryMsgtype) return kind_only("gallery");
  return {};
}

LatestPreview extract_local_preview(const matrix::LocalLatestEvent& echo) {
  return local_echo_preview(echo.event_type, echo.content);
}

LatestPreview latest_event_preview(const matrix::LatestEventValue& latest) {
  using Kind = matrix::LatestEventValue::Kind;
  switch (latest.kind) {
    case Kind::None:
    case Kind::RemoteInvite:
      return {};
    case Kind::Remote:
      return remote_event_preview(latest.remote);
    case Kind::LocalIsSending:
    case Kind::LocalHasBeenSent:
    case Kind::LocalCannotBeSent:
      return latest.local ? extract_local_preview(*latest.local) : LatestPreview{};
  }
  return {};
}

std::optional<std::string> latest_event_sender(const matrix::LatestEventValue& latest) {
  // Local echoes are always the user's own; they name nobody.
  if (latest.kind != matrix::LatestEventValue::Kind::Remote) return std::nullopt;
  return remote_event_sender(latest.remote);
}

std::string message_type_preview(const json& content) {
  const json* msgtype = member(content, "msgtype");
  const std::string type = msgtype && msgtype->is_string() ? msgtype->get<std::string>() : std::string();
  if (is_text_msgtype(type)) {
    const json* body = member(content, "body");
    return body && body->is_string() ? first_line(body->get_ref<const std::string&>()) : std::string();
  }
  if (type == "m.audio") return text_code::text_code(member(content, kVoiceMarkerKey) ? "voice" : "audio");
  if (type == "m.file") return text_code::text_code("file");
  if (type == kGalleryMsgtype) return text_code::text_code("gallery");
  if (type == "m.image") return text_code::text_code("image");
  if (type == "m.video") return text_code::text_code("video");
  return text_code::text_code("message");
}

}  // namespace morvane_sdk_ffi::client
