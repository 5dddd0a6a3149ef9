#include "client/timeline_convert/reply_preview.hpp"

#include "client/text_utils/text_utils.hpp"
#include "client/timeline_convert/snippets.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {
namespace {

std::string embedded_sender_name(const matrix::EmbeddedEvent& event) {
  const auto* ready = std::get_if<matrix::ProfileReady>(&event.sender_profile);
  if (ready == nullptr || !ready->display_name || ready->display_name->empty()) return event.sender;
  std::string name = text_utils::strip_bidi_overrides(*ready->display_name);
  if (!name.empty() && ready->display_name_ambiguous) name += " (" + event.sender + ")";
  return name;
}

}  // namespace

asio::awaitable<EmbeddedPreview> embedded_event_preview(std::shared_ptr<matrix::Room> /*room*/,
                                                        const matrix::EmbeddedEvent& event) {
  EmbeddedPreview preview;
  preview.sender_name = embedded_sender_name(event);
  preview.snippet = msglike_snippet(event.content);
  preview.formatted_body = msglike_snippet_html(event.content);
  preview.timestamp_ms = event.timestamp_ms;
  co_return preview;
}

asio::awaitable<ReplyFields> extract_in_reply_to(std::shared_ptr<matrix::Room> /*room*/,
                                                 const matrix::EventItem& item) {
  ReplyFields fields;
  if (item.in_reply_to) fields.event_id = item.in_reply_to->event_id;
  co_return fields;
}

bool reply_target_redacted(const matrix::EventItem& item) {
  if (!item.in_reply_to) return false;
  const auto* ready = std::get_if<matrix::DetailsReady>(&item.in_reply_to->details);
  return ready != nullptr && ready->event && std::holds_alternative<matrix::RedactedContent>(ready->event->content);
}

}  // namespace morvane_sdk_ffi::client::timeline_convert
