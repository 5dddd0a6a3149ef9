#include "matrix/timeline/message_content.hpp"

#include "matrix/core/json_fields.hpp"

namespace matrix {

using namespace json_fields;

namespace {

std::optional<FormattedBody> formatted_from(const nlohmann::json& content) {
  auto body = string_member(content, "formatted_body");
  if (!body) return std::nullopt;
  return FormattedBody{string_member(content, "format").value_or(""), std::move(*body)};
}

std::optional<LinkPreview> link_preview_from(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  LinkPreview preview;
  preview.matched_url = string_member(value, "matched_url");
  preview.canonical_url = string_member(value, "og:url");
  preview.title = string_member(value, "og:title");
  preview.description = string_member(value, "og:description");
  if (auto source = media_source_from_json(value, "beeper:image:encryption", "og:image")) {
    LinkPreviewImage image{std::move(*source), unsigned_member(value, "matrix:image:size"),
                           unsigned_member(value, "og:image:width"), unsigned_member(value, "og:image:height"),
                           string_member(value, "og:image:type")};
    preview.image = std::move(image);
  }
  return preview;
}

std::optional<std::vector<LinkPreview>> link_previews_from(const nlohmann::json& content) {
  const auto* list = member(content, "com.beeper.linkpreviews");
  if (!list) list = member(content, "m.url_previews");
  if (!list || !list->is_array()) return std::nullopt;
  std::vector<LinkPreview> out;
  for (const auto& element : *list) {
    if (auto preview = link_preview_from(element)) out.push_back(std::move(*preview));
  }
  return out;
}

// The members shared by image, video, audio and file messages.
struct MediaFields {
  std::string body;
  std::optional<FormattedBody> formatted;
  std::optional<std::string> filename;
  MediaSource source;
  std::optional<MediaInfo> info;
};

Result<MediaFields> media_fields_from(const nlohmann::json& content, bool body_required) {
  auto body = string_member(content, "body");
  if (!body && body_required) return Error::parse("missing or invalid body");
  auto source = media_source_from_json(content);
  if (!source) return Error::parse("missing or invalid url/file");
  MediaFields fields{body.value_or(""), formatted_from(content), string_member(content, "filename"),
                     std::move(*source), std::nullopt};
  if (const auto* info = object_member(content, "info")) fields.info = MediaInfo::from_json(*info);
  return fields;
}

std::optional<AudioDetails> audio_details_from(const nlohmann::json& content) {
  const auto* block = object_member(content, "org.matrix.msc1767.audio");
  if (!block) return std::nullopt;
  AudioDetails details;
  details.duration_ms = unsigned_member(*block, "duration").value_or(0);
  if (const auto* waveform = member(*block, "waveform")) {
    if (!waveform->is_array()) return std::nullopt;
    details.waveform.reserve(waveform->size());
    for (const auto& amplitude : *waveform) {
      // A float amplitude is not what the block promises: the block is dropped, not the message.
      if (!amplitude.is_number_integer()) return std::nullopt;
      auto value = as_unsigned(amplitude);
      if (!value) return std::nullopt;
      details.waveform.push_back(*value);
    }
  }
  return details;
}

bool has_marker(const nlohmann::json& content, std::string_view key) {
  const auto* value = member(content, key);
  return value && !value->is_null();
}

template <class T>
Result<T> media_message(const nlohmann::json& content, bool body_required) {
  auto fields = media_fields_from(content, body_required);
  if (!fields) return std::move(fields).error();
  T message;
  message.body = std::move(fields->body);
  message.formatted = std::move(fields->formatted);
  message.filename = std::move(fields->filename);
  message.source = std::move(fields->source);
  message.info = std::move(fields->info);
  if constexpr (std::is_same_v<T, AudioMessage>) {
    message.audio = audio_details_from(content);
    message.voice = has_marker(content, "org.matrix.msc3245.voice") || has_marker(content, "m.voice");
  }
  return message;
}

std::optional<GalleryItem> gallery_item_from(const nlohmann::json& item) {
  auto itemtype = string_member(item, "itemtype");
  if (!itemtype) return std::nullopt;
  auto to_item = [](auto result) -> std::optional<GalleryItem> {
    if (!result) return std::nullopt;
    return GalleryItem{std::move(*result)};
  };
  if (*itemtype == "m.image") return to_item(media_message<ImageMessage>(item, false));
  if (*itemtype == "m.video") return to_item(media_message<VideoMessage>(item, false));
  if (*itemtype == "m.audio") return to_item(media_message<AudioMessage>(item, false));
  if (*itemtype == "m.file") return to_item(media_message<FileMessage>(item, false));
  return GalleryItem{OtherGalleryItem{*itemtype, string_member(item, "body").value_or(""), item}};
}

bool is_gallery_msgtype(std::string_view msgtype) {
  return msgtype == "dev.e2e.gallery" || msgtype == "m.gallery";
}

}  // namespace

Result<MessageType> parse_message_type(const nlohmann::json& content) {
  if (!content.is_object()) return Error::parse("content is not an object");
  auto msgtype = string_member(content, "msgtype");
  if (!msgtype) return Error::parse("missing or invalid msgtype");
  auto body = string_member(content, "body");
  if (!body) return Error::parse("missing or invalid body");

  if (*msgtype == "m.text") {
    return MessageType{TextMessage{*body, formatted_from(content), link_previews_from(content)}};
  }
  if (*msgtype == "m.notice") return MessageType{NoticeMessage{*body, formatted_from(content)}};
  if (*msgtype == "m.emote") return MessageType{EmoteMessage{*body, formatted_from(content)}};

  auto wrap = [](auto result) -> Result<MessageType> {
    if (!result) return std::move(result).error();
    return MessageType{std::move(*result)};
  };
  if (*msgtype == "m.image") return wrap(media_message<ImageMessage>(content, true));
  if (*msgtype == "m.video") return wrap(media_message<VideoMessage>(content, true));
  if (*msgtype == "m.audio") return wrap(media_message<AudioMessage>(content, true));
  if (*msgtype == "m.file") return wrap(media_message<FileMessage>(content, true));

  if (*msgtype == "m.location") {
    auto geo_uri = string_member(content, "geo_uri");
    if (!geo_uri) return Error::parse("missing or invalid geo_uri");
    LocationMessage location{*body, std::move(*geo_uri), std::nullopt};
    const auto* block = object_member(content, "org.matrix.msc3488.location");
    if (!block) block = object_member(content, "m.location");
    if (block) {
      if (auto uri = string_member(*block, "uri")) {
        location.location = LocationBlock{std::move(*uri), string_member(*block, "description")};
      }
    }
    return MessageType{std::move(location)};
  }

  if (is_gallery_msgtype(*msgtype)) {
    const auto* items = member(content, "itemtypes");
    if (!items || !items->is_array()) return Error::parse("missing or invalid itemtypes");
    GalleryMessage gallery{*msgtype, *body, formatted_from(content), {}};
    for (const auto& item : *items) {
      if (auto parsed = gallery_item_from(item)) gallery.items.push_back(std::move(*parsed));
    }
    return MessageType{std::move(gallery)};
  }

  if (*msgtype == "m.server_notice") {
    auto type = string_member(content, "server_notice_type");
    if (!type) return Error::parse("missing or invalid server_notice_type");
    return MessageType{ServerNoticeMessage{*body, std::move(*type), string_member(content, "admin_contact"),
                                           string_member(content, "limit_type")}};
  }

  if (*msgtype == "m.key.verification.request") {
    auto from_device = string_member(content, "from_device");
    auto methods = strings_member(content, "methods");
    auto to = string_member(content, "to");
    if (!from_device || !methods || !to) return Error::parse("missing or invalid from_device/methods/to");
    return MessageType{VerificationRequestMessage{*body, std::move(*from_device), std::move(*methods), std::move(*to)}};
  }

  return MessageType{CustomMessage{*msgtype, *body, content}};
}

std::string msgtype_of(const MessageType& type) {
  struct Visitor {
    std::string operator()(const TextMessage&) const { return "m.text"; }
    std::string operator()(const NoticeMessage&) const { return "m.notice"; }
    std::string operator()(const EmoteMessage&) const { return "m.emote"; }
    std::string operator()(const ImageMessage&) const { return "m.image"; }
    std::string operator()(const VideoMessage&) const { return "m.video"; }
    std::string operator()(const AudioMessage&) const { return "m.audio"; }
    std::string operator()(const FileMessage&) const { return "m.file"; }
    std::string operator()(const LocationMessage&) const { return "m.location"; }
    std::string operator()(const GalleryMessage& m) const { return m.msgtype; }
    std::string operator()(const ServerNoticeMessage&) const { return "m.server_notice"; }
    std::string operator()(const VerificationRequestMessage&) const { return "m.key.verification.request"; }
    std::string operator()(const CustomMessage& m) const { return m.msgtype; }
  };
  return std::visit(Visitor{}, type);
}

const std::string& body_of(const MessageType& type) {
  return std::visit([](const auto& message) -> const std::string& { return message.body; }, type);
}

const FormattedBody* formatted_of(const MessageType& type) {
  return std::visit(
      [](const auto& message) -> const FormattedBody* {
        if constexpr (requires { message.formatted; }) {
          return message.formatted ? &*message.formatted : nullptr;
        } else {
          return nullptr;
        }
      },
      type);
}

}  // namespace matrix
