#include "client/media_preview_config.hpp"

#include <memory>

#include "client/client_ffi.hpp"
#include "client/room_list/account_json_reads.hpp"
#include "matrix/api/account_data.hpp"
#include "matrix/runtime/turn_guard.hpp"

namespace morvane_sdk_ffi {
namespace media_preview {
namespace {

const char* mode_word(std::uint8_t mode) {
  switch (normalize_mode(mode)) {
    case kModeOff: return "off";
    case kModePrivate: return "private";
    default: return "on";
  }
}

}  // namespace

std::uint8_t normalize_mode(std::uint8_t mode) { return mode <= kModePrivate ? mode : kModeOn; }

std::pair<bool, std::uint8_t> parse_global(const nlohmann::json& content) {
  bool invite_avatars = true;
  std::uint8_t mode = kModeOn;
  if (!content.is_object()) return {invite_avatars, mode};
  if (auto it = content.find("media_previews"); it != content.end()) {
    if (*it == "on")
      mode = kModeOn;
    else if (*it == "private")
      mode = kModePrivate;
    else
      mode = kModeOff;
  }
  if (auto it = content.find("invite_avatars"); it != content.end()) invite_avatars = *it == "on";
  return {invite_avatars, mode};
}

nlohmann::json serialize(bool invite_avatars, std::uint8_t mode) {
  return {{"invite_avatars", invite_avatars ? "on" : "off"}, {"media_previews", mode_word(mode)}};
}

}  // namespace media_preview

namespace client {
namespace account {
namespace {

constexpr const char* kTypes[] = {kMediaPreviewConfigType, kMediaPreviewConfigUnstableType};

asio::awaitable<void> write_media_preview_config(std::shared_ptr<matrix::Client> client, nlohmann::json content,
                                                 std::shared_ptr<AccountDataWriteLock> lock, InFlightCtx ctx) {
  auto guard = ctx.guard("media-preview-config");
  auto token = co_await lock->turn().receive();
  if (!token) co_return;
  matrix::TurnGuard turn(lock->turn());
  auto user = client->user_id();
  if (!user) co_return;
  // Both types, stable first; a failed write does not stop the other, and
  // nothing is reported: the stored value comes back through sync.
  for (const char* type : kTypes)
    static_cast<void>(co_await matrix::set_global_account_data(client->api(), *user, type, content));
}

void deliver_media_preview_answer(const InFlightCtx& ctx, std::uint64_t request_id, const std::string& answer) {
  const auto& holder = ctx.handler();
  if (!holder) return;
  std::lock_guard lock(holder->mutex);
  if (holder->bridge) holder->bridge->on_media_preview_config_ready(request_id, answer);
}

asio::awaitable<void> answer_media_preview_config(std::shared_ptr<matrix::Client> client, std::uint64_t request_id,
                                                  InFlightCtx ctx) {
  auto guard = ctx.guard("media-preview-config");
  const auto [invite_avatars, mode] = read_media_preview_config(*client);
  deliver_media_preview_answer(ctx, request_id, media_preview_answer(invite_avatars, mode));
  co_return;
}

}  // namespace

std::pair<bool, std::uint8_t> read_media_preview_config(matrix::Client& client) {
  for (const char* type : kTypes) {
    auto content = client.base().get_account_data(type);
    if (content.ok() && *content) return media_preview::parse_global(**content);
  }
  return {true, media_preview::kModeOn};
}

std::string media_preview_answer(bool invite_avatars, std::uint8_t mode) {
  return "{\"media_previews\":" + std::to_string(media_preview::normalize_mode(mode)) +
         ",\"invite_avatars\":" + (invite_avatars ? "true" : "false") + "}";
}

}  // namespace account

void ClientFfi::set_media_preview_config(std::uint8_t mode, bool invite_avatars) const {
  auto signed_in = client();
  if (!signed_in) return;
  auto content = media_preview::serialize(invite_avatars, media_preview::normalize_mode(mode));
  runtime().spawn(account::write_media_preview_config(std::move(signed_in), std::move(content),
                                                      account_state_->write_lock, in_flight_ctx()));
}

void ClientFfi::media_preview_config_async(std::uint64_t request_id) const {
  auto signed_in = client();
  auto ctx = in_flight_ctx();
  if (!signed_in) {
    account::deliver_media_preview_answer(ctx, request_id,
                                          account::media_preview_answer(true, media_preview::kModeOn));
    return;
  }
  runtime().spawn(account::answer_media_preview_config(std::move(signed_in), request_id, std::move(ctx)));
}

}  // namespace client
}  // namespace morvane_sdk_ffi
