#pragma once

// Turns a synced message or sticker into one desktop notification: push
// rules decide, the local store names the room and the sender, and the
// pictures are fetched as small thumbnails.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "client/send_handler.hpp"
#include "client/sync_handlers.hpp"
#include "matrix/client/client.hpp"
#include "matrix/runtime/runtime.hpp"

namespace morvane_sdk_ffi::client::media {

// No picture longer than this crosses the engine interface.
inline constexpr std::size_t kNotificationMediaCap = 2'097'152;

// The sender as the notification names them: the display name the room
// knows (with the user id when another member uses the same name), else the
// localpart of the user id. No network request.
std::string notification_sender_name(const matrix::Room* room, const std::string& sender);

// The message image or sticker: a plain source as a 512×512 scaled
// thumbnail, an encrypted one as the whole file, decrypted. None when the
// source is unusable, the fetch fails or the bytes exceed the cap.
asio::awaitable<std::optional<std::string>> fetch_notification_image(std::shared_ptr<matrix::Client> client,
                                                                     nlohmann::json source);

// At most one on_notification for the event; silent on every failure.
asio::awaitable<void> emit_notification(std::shared_ptr<matrix::Client> client, sync::NotificationContent content,
                                        std::shared_ptr<SendHandler> handler);

// The emitter the sync handlers call: runs emit_notification as a task of
// `runtime`, so the sync answer goes on while pictures load. Holds the
// client weakly: the client's handler registry holds the emitter.
sync::NotificationEmitter notification_emitter(matrix::Runtime& runtime, const std::shared_ptr<matrix::Client>& client);

}  // namespace morvane_sdk_ffi::client::media
