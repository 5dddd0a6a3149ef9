#include "client/timeline_convert/snippets.hpp"

#include <type_traits>

#include "client/html_sanitize/html_sanitize.hpp"
#include "client/text_code.hpp"
#include "client/timeline_convert/formatted_body_rules.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {

std::string message_snippet(const matrix::MessageType& type) {
  return std::visit(
      [](const auto& message) -> std::string {
        using T = std::decay_t<decltype(message)>;
        if constexpr (std::is_same_v<T, matrix::TextMessage>) {
          return text_code::user_text(message.body);
        } else if constexpr (std::is_same_v<T, matrix::AudioMessage>) {
          return text_code::text_code(message.voice ? "voice" : "audio");
        } else if constexpr (std::is_same_v<T, matrix::FileMessage>) {
          return text_code::text_code("file");
        } else if constexpr (std::is_same_v<T, matrix::GalleryMessage>) {
          return text_code::text_code("gallery");
        } else if constexpr (std::is_same_v<T, matrix::ImageMessage>) {
          return text_code::text_code("image");
        } else if constexpr (std::is_same_v<T, matrix::VideoMessage>) {
          return text_code::text_code("video");
        } else {
          return text_code::text_code("message");
        }
      },
      type);
}

std::string msglike_snippet(const matrix::ItemContent& content) {
  if (const auto* message = std::get_if<matrix::MessageContent>(&content)) return message_snippet(message->type);
  if (std::holds_alternative<matrix::StickerContent>(content)) return text_code::text_code("sticker");
  if (std::holds_alternative<matrix::PollContent>(content)) return text_code::text_code("poll");
  if (std::holds_alternative<matrix::RedactedContent>(content)) return text_code::text_code("deleted");
  return {};
}

std::string message_snippet_html(const matrix::MessageType& type) {
  const auto* text = std::get_if<matrix::TextMessage>(&type);
  if (text == nullptr || !text->formatted || !text->formatted->is_html()) return {};
  return html_sanitize::sanitize_formatted_body(text->formatted->body, /*remove_reply_fallback=*/true);
}

std::string msglike_snippet_html(const matrix::ItemContent& content) {
  const auto* message = std::get_if<matrix::MessageContent>(&content);
  return message == nullptr ? std::string() : message_snippet_html(message->type);
}

std::string resanitized_formatted_body(const matrix::EventItem& item, std::string_view library_html,
                                       bool strip_profile_fallback) {
  const auto& raw = item.latest_json();
  return resanitize_formatted_body(raw ? std::string_view(*raw) : std::string_view(), library_html,
                                   strip_profile_fallback, item.in_reply_to.has_value());
}

}  // namespace morvane_sdk_ffi::client::timeline_convert
