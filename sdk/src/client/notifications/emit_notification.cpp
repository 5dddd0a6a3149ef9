#include "client/notifications/emit_notification.hpp"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "client/notifications/evaluate_push_rules.hpp"
#include "matrix/api/media_download.hpp"
#include "matrix/timeline/media_source.hpp"

namespace morvane_sdk_ffi::client::media {

namespace {

std::string localpart_of(const std::string& user_id) {
  const std::size_t start = !user_id.empty() && user_id[0] == '@' ? 1 : 0;
  const auto colon = user_id.find(':', start);
  return user_id.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
}

std::optional<matrix::MediaSource> source_of(const nlohmann::json& source) {
  if (source.is_string()) return matrix::MediaSource::plain(source.get<std::string>());
  if (auto file = matrix::EncryptedFile::from_json(source)) return matrix::MediaSource::from_file(std::move(*file));
  return std::nullopt;
}

asio::awaitable<std::optional<std::string>> fetch_capped(std::shared_ptr<matrix::Client> client,
                                                         matrix::MediaSource source) {
  std::optional<matrix::ThumbnailSize> thumbnail;
  if (!source.is_encrypted()) thumbnail = matrix::ThumbnailSize{};
  auto bytes = co_await matrix::download_media_source(client->api(), std::move(source), std::move(thumbnail),
                                                      kNotificationMediaCap);
  if (!bytes.ok() || bytes->size() > kNotificationMediaCap) co_return std::nullopt;
  co_return std::move(*bytes);
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Outside the coroutine: its lock must not span a suspension or a co_return.
void deliver(SendHandler& handler, const std::string& room_id, const std::string& room_name,
             const std::string& sender_name, const sync::NotificationContent& content, bool highlight,
             const std::string& avatar, const std::string& image) {
  std::lock_guard lock(handler.mutex);
  if (!handler.bridge) return;
  handler.bridge->on_notification(room_id, room_name, sender_name, content.body, highlight, bytes_of(avatar),
                                  bytes_of(image), content.event_id);
}

}  // namespace

std::string notification_sender_name(const matrix::Room* room, const std::string& sender) {
  std::optional<matrix::RoomMember> member;
  if (room) member = room->member(sender);
  if (!member || !member->display_name || member->display_name->empty()) return localpart_of(sender);
  const std::string& name = *member->display_name;
  for (const auto& other : room->joined_members()) {
    if (other.user_id != sender && other.display_name == name) return name + " (" + sender + ")";
  }
  return name;
}

asio::awaitable<std::optional<std::string>> fetch_notification_image(std::shared_ptr<matrix::Client> client,
                                                                     nlohmann::json source) {
  auto parsed = source_of(source);
  if (!client || !parsed) co_return std::nullopt;
  co_return co_await fetch_capped(std::move(client), std::move(*parsed));
}

asio::awaitable<void> emit_notification(std::shared_ptr<matrix::Client> client, sync::NotificationContent content,
                                        std::shared_ptr<SendHandler> handler) {
  if (!client || !handler) co_return;
  // Own messages, from any of our devices, never notify.
  const auto own = client->user_id();
  if (own && *own == content.sender) co_return;
  if (!content.room) co_return;
  const std::string room_id = content.room->room_id();

  const auto verdict = co_await notifications::evaluate_push_rules(client, content.room, content.raw);
  if (!verdict.notify) co_return;

  // An event from before this sync started was likely seen already; it still
  // notifies while its room has something unread.
  const auto ts = static_cast<std::uint64_t>(content.origin_server_ts < 0 ? 0 : content.origin_server_ts);
  if (ts < content.sync_start_ms) {
    const auto unread = content.room->info().unread;
    if (unread.notifications == 0 && unread.mentions == 0) co_return;
  }

  const matrix::RoomInfo info = content.room->info();
  std::string room_name = info.display_name.text.empty() ? room_id : info.display_name.text;
  const std::string sender_name = notification_sender_name(content.room.get(), content.sender);

  std::string avatar;
  if (info.avatar_url) {
    auto bytes = co_await fetch_capped(client, matrix::MediaSource::plain(*info.avatar_url));
    if (bytes) avatar = std::move(*bytes);
  }
  if (avatar.empty()) {
    auto member = content.room->member(content.sender);
    if (member && member->avatar_url) {
      auto bytes = co_await fetch_capped(client, matrix::MediaSource::plain(*member->avatar_url));
      if (bytes) avatar = std::move(*bytes);
    }
  }

  std::string image;
  if (content.image) {
    auto bytes = co_await fetch_notification_image(client, *content.image);
    if (bytes) image = std::move(*bytes);
  }

  deliver(*handler, room_id, room_name, sender_name, content, verdict.highlight, avatar, image);
}

sync::NotificationEmitter notification_emitter(matrix::Runtime& runtime, const std::shared_ptr<matrix::Client>& client) {
  std::weak_ptr<matrix::Client> weak = client;
  matrix::Runtime* rt = &runtime;
  return [rt, weak](const sync::NotificationContent& content, const std::shared_ptr<SendHandler>& handler) {
    auto strong = weak.lock();
    if (!strong) return;
    // The handle is dropped: the task ends by itself, or with the runtime.
    (void)rt->spawn(emit_notification(std::move(strong), content, handler));
  };
}

}  // namespace morvane_sdk_ffi::client::media
