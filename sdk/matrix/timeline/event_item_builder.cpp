#include "matrix/timeline/event_item_builder.hpp"

#include "matrix/timeline/content_parsers.hpp"
#include "matrix/core/json_fields.hpp"
#include "matrix/timeline/member_content.hpp"

namespace matrix {

using namespace json_fields;

namespace {

std::optional<nlohmann::json> prev_content_of(const nlohmann::json& event) {
  const auto* unsigned_data = object_member(event, "unsigned");
  if (!unsigned_data) return std::nullopt;
  const auto* prev = object_member(*unsigned_data, "prev_content");
  if (!prev) return std::nullopt;
  return *prev;
}

ItemContent member_content(const nlohmann::json& event, const nlohmann::json& content, const std::string& state_key,
                           bool redacted) {
  auto details = member_details_from_json(content);
  if (!details) return FailedToParseState{"m.room.member", state_key, "missing or invalid membership"};
  std::optional<MemberDetails> previous;
  if (auto prev = prev_content_of(event)) previous = member_details_from_json(*prev);
  const bool by_self = string_member(event, "sender").value_or("") == state_key;

  if (!redacted && previous && previous->membership == "join" && details->membership == "join") {
    ProfileChange change{state_key, std::nullopt, std::nullopt};
    if (previous->display_name != details->display_name) {
      change.display_name = ProfileFieldChange{previous->display_name, details->display_name};
    }
    if (previous->avatar_url != details->avatar_url) {
      change.avatar_url = ProfileFieldChange{previous->avatar_url, details->avatar_url};
    }
    return change;
  }
  MembershipChange change;
  change.user_id = state_key;
  change.change = membership_change_kind(previous ? std::optional<std::string>(previous->membership) : std::nullopt,
                                         details->membership, by_self);
  change.content = std::move(*details);
  change.previous = std::move(previous);
  change.redacted = redacted;
  return change;
}

ItemContent state_content(const nlohmann::json& event, const std::string& type, const std::string& state_key,
                          const nlohmann::json* content, bool redacted) {
  if (!content) return FailedToParseState{type, state_key, "missing or invalid content"};
  if (type == "m.room.member") return member_content(event, *content, state_key, redacted);

  if (is_beacon_info_type(type) && !redacted) {
    auto info = beacon_info_from_json(*content, unsigned_member(event, "origin_server_ts").value_or(0));
    if (!info) return FailedToParseState{type, state_key, info.error().message};
    return LiveLocationContent{type, std::move(*info), {}};
  }

  OtherState state;
  state.event_type = type;
  state.state_key = state_key;
  state.redacted = redacted;
  state.content = *content;
  state.prev_content = prev_content_of(event);
  if (!redacted) {
    auto details = state_details_from_json(type, *content, state.prev_content);
    if (!details) return FailedToParseState{type, state_key, details.error().message};
    state.details = std::move(*details);
  }
  return state;
}

template <class T>
ItemContent or_failed(Result<T> result, const std::string& type) {
  if (!result) return FailedToParseMessageLike{type, result.error().message};
  return ItemContent{std::move(*result)};
}

ItemContent message_like_content(const nlohmann::json& event, const std::string& type, const nlohmann::json* content,
                                 const std::optional<crypto::DecryptionFailure>& failure, const UtdContext& utd) {
  if (is_redacted_event(event)) return RedactedContent{type};
  if (!content) return FailedToParseMessageLike{type, "missing or invalid content"};

  if (type == "m.room.encrypted") {
    UndecryptableContent utd_content;
    utd_content.algorithm = string_member(*content, "algorithm").value_or("");
    utd_content.session_id = string_member(*content, "session_id").value_or("");
    if (failure) utd_content.cause = utd_cause_for(*failure, event, utd);
    return utd_content;
  }
  if (type == "m.room.message") {
    auto parsed = parse_message_type(*content);
    if (!parsed) return FailedToParseMessageLike{type, parsed.error().message};
    return MessageContent{std::move(*parsed)};
  }
  if (type == "m.sticker") return or_failed(sticker_from_json(*content), type);
  if (is_poll_start_type(type)) return or_failed(poll_start_from_json(type, *content), type);
  if (type == "m.call.invite") return or_failed(call_invite_from_json(*content), type);
  if (is_rtc_notification_type(type)) return or_failed(rtc_notification_from_json(type, *content), type);
  return OtherMessageLike{type, *content};
}

// The thread and reply relations the content names.
void read_relations(const nlohmann::json* content, EventItem& item) {
  if (!content) return;
  const auto* relates_to = object_member(*content, "m.relates_to");
  if (!relates_to) return;
  const bool thread = string_member(*relates_to, "rel_type").value_or("") == "m.thread";
  if (thread) item.thread_root = string_member(*relates_to, "event_id");
  // A thread reply's "m.in_reply_to" that is only a fallback for clients without threads is no reply.
  if (thread && bool_member(*relates_to, "is_falling_back").value_or(false)) return;
  if (const auto* in_reply_to = object_member(*relates_to, "m.in_reply_to")) {
    if (auto id = string_member(*in_reply_to, "event_id")) item.in_reply_to = InReplyTo{std::move(*id), DetailsUnavailable{}};
  }
}

void read_thread_summary(const nlohmann::json& event, EventItem& item, const UtdContext& utd) {
  const auto* unsigned_data = object_member(event, "unsigned");
  const auto* relations = unsigned_data ? object_member(*unsigned_data, "m.relations") : nullptr;
  const auto* thread = relations ? object_member(*relations, "m.thread") : nullptr;
  if (!thread) return;
  ThreadSummary summary;
  summary.reply_count = unsigned_member(*thread, "count").value_or(0);
  summary.current_user_participated = bool_member(*thread, "current_user_participated").value_or(false);
  summary.latest_reply = DetailsUnavailable{};
  if (const auto* latest = object_member(*thread, "latest_event")) {
    // The latest reply's own bundle is not read: one level of embedding is enough.
    nlohmann::json latest_event = *latest;
    if (latest_event.contains("unsigned") && latest_event["unsigned"].is_object()) {
      latest_event["unsigned"].erase("m.relations");
    }
    if (auto reply = event_item_from_json(RawTimelineEvent{std::move(latest_event), std::nullopt}, utd)) {
      summary.latest_event_id = reply->event_id();
      summary.latest_reply = DetailsReady{std::make_shared<const EmbeddedEvent>(embedded_event_of(*reply))};
    }
  }
  item.thread_summary = std::move(summary);
}

ItemContent content_of(const nlohmann::json& event, const std::optional<crypto::DecryptionFailure>& failure,
                       const UtdContext& utd) {
  const std::string type = string_member(event, "type").value_or("");
  const auto* content = object_member(event, "content");
  if (auto state_key = string_member(event, "state_key")) {
    return state_content(event, type, *state_key, content, is_redacted_event(event));
  }
  return message_like_content(event, type, content, failure, utd);
}

ItemContent failed_content(const nlohmann::json& event, std::string error) {
  const std::string type = event.is_object() ? string_member(event, "type").value_or("") : "";
  if (auto state_key = event.is_object() ? string_member(event, "state_key") : std::nullopt) {
    return FailedToParseState{type, *state_key, std::move(error)};
  }
  return FailedToParseMessageLike{type, std::move(error)};
}

}  // namespace

ItemContent item_content_from_event(const nlohmann::json& event,
                                    const std::optional<crypto::DecryptionFailure>& failure, const UtdContext& utd) {
  try {
    return content_of(event, failure, utd);
  } catch (const std::exception&) {
    // The readers check types before reading; this only guards against the unforeseen.
    return failed_content(event, "unreadable content");
  }
}

RawTimelineEvent raw_event_from_decryption(
    const nlohmann::json& encrypted_event,
    const std::variant<crypto::DecryptedRoomEvent, crypto::DecryptionFailure>& result) {
  if (const auto* failure = std::get_if<crypto::DecryptionFailure>(&result)) {
    return RawTimelineEvent{encrypted_event, *failure};
  }
  // The machine already put the cleartext relation back into the content.
  return RawTimelineEvent{std::get<crypto::DecryptedRoomEvent>(result).event, std::nullopt};
}

std::optional<EventItem> event_item_from_json(const RawTimelineEvent& raw, const UtdContext& utd) {
  const auto& event = raw.event;
  auto event_id = string_member(event, "event_id");
  auto sender = string_member(event, "sender");
  auto type = string_member(event, "type");
  if (!event_id || !sender || !type) return std::nullopt;
  try {
    EventItem item;
    item.sender = std::move(*sender);
    item.sender_profile = ProfileNotRequested{};
    item.timestamp_ms = unsigned_member(event, "origin_server_ts").value_or(0);
    item.origin = RemoteEvent{std::move(*event_id)};
    item.original_json = dump(event);
    item.content = item_content_from_event(event, raw.decryption_failure, utd);
    item.state_key = string_member(event, "state_key");
    if (!is_redacted_event(event)) read_relations(object_member(event, "content"), item);
    read_thread_summary(event, item, utd);
    return item;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<EventItem> event_item_from_json_text(std::string_view text, const UtdContext& utd) {
  auto event = nlohmann::json::parse(text, nullptr, false);
  if (event.is_discarded()) return std::nullopt;
  return event_item_from_json(RawTimelineEvent{std::move(event), std::nullopt}, utd);
}

EventItem local_echo_item(std::string sender, std::string transaction_id, std::string event_type,
                          const nlohmann::json& content, SendState send_state, std::uint64_t timestamp_ms,
                          SenderProfile sender_profile) {
  EventItem item;
  item.sender = std::move(sender);
  item.sender_profile = std::move(sender_profile);
  item.timestamp_ms = timestamp_ms;
  item.origin = LocalEcho{std::move(transaction_id), std::move(send_state)};
  nlohmann::json event = {{"type", event_type}, {"sender", item.sender}, {"content", content},
                          {"origin_server_ts", timestamp_ms}};
  item.content = item_content_from_event(event);
  read_relations(content.is_object() ? &content : nullptr, item);
  return item;
}

EmbeddedEvent embedded_event_of(const EventItem& item) {
  EmbeddedEvent embedded{item.content, item.sender, item.sender_profile, item.timestamp_ms, {}, {}};
  if (auto id = item.event_id()) {
    embedded.event_id = std::move(*id);
  } else if (auto txn = item.transaction_id()) {
    embedded.transaction_id = std::move(*txn);
  }
  return embedded;
}

}  // namespace matrix
