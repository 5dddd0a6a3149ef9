#pragma once

// The library event handlers of a running sync: typing notices go to the
// application, messages and stickers to the desktop-notification path, and
// call-membership and image-pack changes mark work for the sync's jobs.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/send_handler.hpp"
#include "matrix/base/event_handlers.hpp"
#include "matrix/base/sync_events.hpp"
#include "matrix/client/client.hpp"
#include "matrix/runtime/channel.hpp"

namespace morvane_sdk_ffi::client::sync {

// What a desktop notification is made from.
struct NotificationContent {
  std::string room_id;
  std::shared_ptr<matrix::Room> room;
  std::string sender;
  std::string event_id;
  std::int64_t origin_server_ts = 0;
  std::string body;
  // The image's source (a plain "mxc://" text or an encrypted-file object)
  // for images and stickers; none otherwise.
  std::optional<nlohmann::json> image;
  nlohmann::json raw;
  std::uint64_t sync_start_ms = 0;
};

// Builds and shows the notification (push rules, unread counts, names);
// decides silently.
using NotificationEmitter = std::function<void(const NotificationContent&, const std::shared_ptr<SendHandler>&)>;

// The trimmed body of the message a forwarded message carries, from the raw
// event JSON text; none when the event is no forward or the forwarded
// content is not a message with a text body. An empty text (the forwarded
// body was blank) makes the caller skip the notification.
std::optional<std::string> forwarded_notification_body(std::string_view raw_event);

// The notification content of a message, or none: edits, empty bodies and
// message types that never notify (location, server notices, verification
// requests, custom types) give none. A forward notifies with the body of the
// message it carries.
std::optional<NotificationContent> message_notification(const matrix::RoomTimelineEvent& event,
                                                        std::uint64_t sync_start_ms);
// The same for a sticker: none when its body is empty.
std::optional<NotificationContent> sticker_notification(const matrix::RoomTimelineEvent& event,
                                                        std::uint64_t sync_start_ms);

// The names of the typing members in event order, without the signed-in
// user: the display name the room knows, else the user id's localpart.
std::vector<std::string> typing_names(const matrix::TypingEvent& event, const std::optional<std::string>& own_user_id);

// Whether global account data of `type` changes the user's image packs.
bool is_image_pack_account_data(std::string_view type);

// Whether the room shows call activity: a call-membership state event with
// at least one membership in it.
bool room_has_call_activity(const matrix::Room& room);

// Registrations, each returning its handles in registration order.
std::vector<matrix::EventHandlerHandle> register_notification_handlers(matrix::Client& client,
                                                                       std::shared_ptr<SendHandler> handler,
                                                                       std::uint64_t sync_start_ms,
                                                                       NotificationEmitter emit);
matrix::EventHandlerHandle register_typing_handler(matrix::Client& client, std::shared_ptr<SendHandler> handler,
                                                   std::optional<std::string> own_user_id);
std::vector<matrix::EventHandlerHandle> register_call_member_handlers(matrix::Client& client,
                                                                      matrix::Channel<std::string> room_list_refresh);
matrix::EventHandlerHandle register_image_pack_handler(matrix::Client& client,
                                                       std::shared_ptr<std::atomic<bool>> image_pack_refresh);

}  // namespace morvane_sdk_ffi::client::sync
