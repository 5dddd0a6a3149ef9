#include "client/timeline_convert/message_type_fields.hpp"

#include <limits>
#include <type_traits>

#include "client/html_sanitize/html_sanitize.hpp"
#include "client/text_utils/text_utils.hpp"
#include "client/timeline_convert/bot_command_invocation.hpp"
#include "client/timeline_convert/bundled_url_previews.hpp"
#include "client/timeline_convert/gallery_items.hpp"
#include "client/timeline_convert/geo_uri.hpp"
#include "client/timeline_record_rules.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {
namespace {

using morvane_ffi::TimelineEvent;
using nlohmann::json;

// The formatted text when it is HTML, else empty.
std::string html_of(const std::optional<matrix::FormattedBody>& formatted) {
  if (!formatted || !formatted->is_html()) return {};
  return formatted->body;
}

// A media caption: only when the body is a caption (an explicit file name
// that differs from it) and the caption has HTML.
std::string caption_html(const std::optional<std::string>& filename, const std::string& body,
                         const std::optional<matrix::FormattedBody>& formatted, const FormattedBodyHook& hook) {
  if (!filename || *filename == body) return {};
  const std::string html = html_of(formatted);
  if (html.empty()) return {};
  return hook(html_sanitize::sanitize_formatted_body(html, /*remove_reply_fallback=*/false));
}

bool hint(const json& info, std::string_view key) {
  const auto it = info.find(key);
  return it != info.end() && it->is_boolean() && it->get<bool>();
}

void apply_video_hints(TimelineEvent& event, const json* raw_info) {
  if (raw_info == nullptr || !raw_info->is_object()) return;
  event.hint_gif = hint(*raw_info, kHintGifKey);
  event.hint_autoplay = hint(*raw_info, kHintAutoplayKey);
  event.hint_loop = hint(*raw_info, kHintLoopKey);
  event.hint_no_audio = hint(*raw_info, kHintNoAudioKey);
  event.hint_hide_controls = hint(*raw_info, kHintHideControlsKey);
  apply_gif_hint(event);
}

TimelineEvent text_fields(const matrix::TextMessage& text, const FormattedBodyHook& hook) {
  TimelineEvent event;
  event.kind = "m.text";
  event.body = text.body;
  event.formatted_body = hook(html_of(text.formatted));
  if (text.link_previews) {
    const auto spans = text_utils::find_preview_url_spans(text.body);
    for (const auto& preview : *text.link_previews) {
      if (auto record = map_bundled_url_previews(spans, preview)) event.link_previews.push_back(std::move(*record));
    }
    event.has_sender_previews = true;
  }
  return event;
}

template <class Message>
TimelineEvent plain_text_fields(const Message& message, std::string kind, const FormattedBodyHook& hook) {
  TimelineEvent event;
  event.kind = std::move(kind);
  event.body = message.body;
  event.formatted_body = hook(html_of(message.formatted));
  return event;
}

TimelineEvent image_fields(const matrix::ImageMessage& image, const FormattedBodyHook& hook) {
  TimelineEvent event;
  event.kind = "m.image";
  std::tie(event.media_url, event.media_encryption) = split_source(image.source);
  if (image.info) {
    const auto& info = *image.info;
    event.width = info.width.value_or(0);
    event.height = info.height.value_or(0);
    event.image_mime_type = info.mimetype.value_or("");
    event.blurhash = info.blurhash.value_or("");
    event.is_animated = info.is_animated.value_or(false);
    std::tie(event.image_thumbnail_url, event.image_thumbnail_encryption) = split_source_opt(info.thumbnail_source);
  }
  event.media_file_name = image.filename.value_or("");
  event.body = image.body;
  event.formatted_body = caption_html(image.filename, image.body, image.formatted, hook);
  return event;
}

TimelineEvent video_fields(const matrix::VideoMessage& video, const FormattedBodyHook& hook, const json* raw_info) {
  TimelineEvent event;
  event.kind = "m.video";
  std::tie(event.media_url, event.media_encryption) = split_source(video.source);
  if (video.info) {
    const auto& info = *video.info;
    event.width = info.width.value_or(0);
    event.height = info.height.value_or(0);
    event.video_duration_ms = info.duration_ms.value_or(0);
    event.video_mime_type = info.mimetype.value_or("");
    event.blurhash = info.blurhash.value_or("");
    std::tie(event.video_thumbnail_url, event.video_thumbnail_encryption) = split_source_opt(info.thumbnail_source);
  }
  event.media_file_name = video.filename.value_or("");
  event.body = video.body;
  event.formatted_body = caption_html(video.filename, video.body, video.formatted, hook);
  apply_video_hints(event, raw_info);
  return event;
}

TimelineEvent audio_fields(const matrix::AudioMessage& audio) {
  TimelineEvent event;
  event.kind = audio.voice ? "m.voice" : "m.audio";
  std::tie(event.audio_url, event.audio_encryption) = split_source(audio.source);
  if (audio.info) {
    event.audio_mime_type = audio.info->mimetype.value_or("");
    event.duration_ms = audio.info->duration_ms.value_or(0);
  }
  event.body = audio.body;
  if (!audio.voice) {
    if (audio.info) event.size_bytes = audio.info->size.value_or(0);
    event.attachment_name = audio.filename.value_or(audio.body);
    return event;
  }
  if (audio.audio) {
    event.waveform.reserve(audio.audio->waveform.size());
    for (const auto amplitude : audio.audio->waveform) event.waveform.push_back(waveform_sample(amplitude));
    if (audio.audio->duration_ms != 0) event.duration_ms = audio.audio->duration_ms;
  }
  return event;
}

TimelineEvent file_fields(const matrix::FileMessage& file, const FormattedBodyHook& hook) {
  TimelineEvent event;
  event.kind = "m.file";
  std::tie(event.file_url, event.file_encryption) = split_source(file.source);
  event.file_name = file.filename.value_or("");
  event.attachment_name = file.filename && !file.filename->empty() ? *file.filename : file.body;
  if (file.info) {
    event.size_bytes = file.info->size.value_or(0);
    event.file_mime_type = file.info->mimetype.value_or("");
  }
  event.body = file.body;
  event.formatted_body = caption_html(file.filename, file.body, file.formatted, hook);
  return event;
}

TimelineEvent location_fields(const matrix::LocationMessage& location) {
  TimelineEvent event;
  event.kind = "m.location";
  event.geo_uri = location.location ? location.location->uri : location.geo_uri;
  if (const auto point = parse_geo_uri(event.geo_uri)) {
    event.latitude = point->latitude;
    event.longitude = point->longitude;
  }
  event.body = location.body;
  return event;
}

TimelineEvent gallery_fields(const matrix::GalleryMessage& gallery, const FormattedBodyHook& hook) {
  TimelineEvent event;
  event.kind = "m.gallery";
  event.body = gallery.body;
  const std::string html = html_of(gallery.formatted);
  event.formatted_body = hook(html.empty() ? html : html_sanitize::sanitize_formatted_body(html, false));
  event.gallery_items.reserve(gallery.items.size());
  for (const auto& item : gallery.items) event.gallery_items.push_back(gallery_item_ffi_from_type(item));
  return event;
}

const json* at_pointer(const json& root, const char* pointer) {
  const json::json_pointer ptr(pointer);
  if (!root.contains(ptr)) return nullptr;
  return &root.at(ptr);
}

}  // namespace

std::uint16_t waveform_sample(std::uint64_t amplitude) {
  constexpr auto kTop = std::numeric_limits<std::uint16_t>::max();
  return amplitude >= kTop ? kTop : static_cast<std::uint16_t>(amplitude);
}

std::optional<TimelineEvent> message_type_fields(const matrix::MessageType& type, const FormattedBodyHook& hook,
                                                 const json* raw_info) {
  return std::visit(
      [&](const auto& message) -> std::optional<TimelineEvent> {
        using T = std::decay_t<decltype(message)>;
        if constexpr (std::is_same_v<T, matrix::TextMessage>) {
          return text_fields(message, hook);
        } else if constexpr (std::is_same_v<T, matrix::NoticeMessage>) {
          return plain_text_fields(message, "m.notice", hook);
        } else if constexpr (std::is_same_v<T, matrix::EmoteMessage>) {
          return plain_text_fields(message, "m.emote", hook);
        } else if constexpr (std::is_same_v<T, matrix::ImageMessage>) {
          return image_fields(message, hook);
        } else if constexpr (std::is_same_v<T, matrix::VideoMessage>) {
          return video_fields(message, hook, raw_info);
        } else if constexpr (std::is_same_v<T, matrix::AudioMessage>) {
          return audio_fields(message);
        } else if constexpr (std::is_same_v<T, matrix::FileMessage>) {
          return file_fields(message, hook);
        } else if constexpr (std::is_same_v<T, matrix::LocationMessage>) {
          return location_fields(message);
        } else if constexpr (std::is_same_v<T, matrix::GalleryMessage>) {
          return gallery_fields(message, hook);
        } else {
          // Server notices, verification requests and unknown types.
          return std::nullopt;
        }
      },
      type);
}

SourcePair reply_image_source(const matrix::ItemContent& content) {
  const auto* message = std::get_if<matrix::MessageContent>(&content);
  if (message == nullptr) return {};
  const auto* image = std::get_if<matrix::ImageMessage>(&message->type);
  if (image == nullptr) return {};
  if (image->info && image->info->thumbnail_source) return split_source(*image->info->thumbnail_source);
  return split_source(image->source);
}

std::optional<json> original_content_info(const matrix::EventItem& item) {
  if (!item.original_json || item.original_json->find("\"info\"") == std::string::npos) return std::nullopt;
  const json event = json::parse(*item.original_json, nullptr, /*allow_exceptions=*/false);
  if (event.is_discarded()) return std::nullopt;
  const json* info = at_pointer(event, "/content/info");
  if (info == nullptr) return std::nullopt;
  return *info;
}

std::optional<BotCommand> bot_command_from_json(std::string_view raw_json) {
  if (raw_json.find("m.bot.command") == std::string_view::npos &&
      raw_json.find("org.matrix.msc4391.command") == std::string_view::npos) {
    return std::nullopt;
  }
  const json event = json::parse(raw_json, nullptr, /*allow_exceptions=*/false);
  if (event.is_discarded() || !event.is_object()) return std::nullopt;
  const auto content = event.find("content");
  auto invocation = bot_commands::parse_invocation(content == event.end() ? json() : *content);
  if (!invocation) return std::nullopt;
  std::string arguments;
  try {
    arguments = invocation->arguments.dump();
  } catch (const json::exception&) {
    return std::nullopt;
  }
  return BotCommand{std::move(invocation->command), std::move(arguments)};
}

std::optional<BotCommand> original_bot_command(const matrix::EventItem& item) {
  if (!item.original_json || item.original_json->empty()) return std::nullopt;
  return bot_command_from_json(*item.original_json);
}

}  // namespace morvane_sdk_ffi::client::timeline_convert
