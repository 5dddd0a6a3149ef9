#include <algorithm>
#include <chrono>
#include <variant>
#include <vector>

#include <asio/experimental/awaitable_operators.hpp>
#include <nlohmann/json.hpp>

#include "client/logging.hpp"
#include "client/sync_watch_loop.hpp"
#include "client/sync_watchers.hpp"
#include "matrix/core/log.hpp"
#include "matrix/crypto/encryption_sync.hpp"
#include "matrix/runtime/time.hpp"

namespace morvane_sdk_ffi::client::sync {

namespace {

constexpr std::chrono::milliseconds kCryptoRetry{500};

// Compact JSON with the fields in ascending order; a profile that cannot be
// written compares as the empty text.
std::string profile_text(const matrix::ProfileFields& profile) {
  try {
    return nlohmann::json(profile).dump();
  } catch (const nlohmann::json::exception&) {
    return {};
  }
}

std::pair<bool, std::string> string_field(const matrix::ProfileFields& profile, const std::string& name) {
  auto it = profile.find(name);
  if (it == profile.end()) return {false, {}};
  return {true, it->second.is_string() ? it->second.get<std::string>() : std::string()};
}

}  // namespace

void OwnProfileReports::on_profile(const matrix::ProfileFields& profile, SendHandler& handler) {
  auto log = matrix::log::get(kEngineLogTarget);
  auto text = profile_text(profile);
  auto previous = std::exchange(last_, text);
  if (!previous) {
    log->info("own-profile watcher: stored MSC4262 profile {}",
              text == "{}" ? "empty (nothing received yet)" : "present");
    return;
  }
  if (*previous == text) return;
  log->info("own-profile watcher: global profile changed via MSC4262");
  const auto [has_name, name] = string_field(profile, "displayname");
  const auto [has_avatar, avatar] = string_field(profile, "avatar_url");
  std::lock_guard lock(handler.mutex);
  if (handler.bridge) handler.bridge->on_own_profile_changed(has_name, name, has_avatar, avatar);
}

asio::awaitable<void> watch_own_profile(std::shared_ptr<SendHandler> handler, std::shared_ptr<matrix::Client> client,
                                        matrix::Watch<bool>::Receiver stop) {
  auto subscribed = co_await client->own_profile().subscribe(client->api());
  if (!subscribed.ok()) {
    // A sync stop cancels the read; that is no failure worth a warning.
    if (!subscribed.error().is_cancelled())
      matrix::log::get(kEngineLogTarget)->warn("own-profile watcher not started: {}", subscribed.error().full_text());
    co_return;
  }
  auto profiles = std::move(*subscribed);
  OwnProfileReports reports;
  std::optional<matrix::ProfileFields> next = profiles.borrow();
  bool open = true;
  while (next) {
    reports.on_profile(*next, *handler);
    next = co_await next_or_stop<matrix::ProfileFields>(stop, open, [&] { return profiles.changed(); });
  }
}

asio::awaitable<void> watch_imported_keys(std::shared_ptr<SendHandler> handler,
                                          std::shared_ptr<matrix::Client> client,
                                          std::shared_ptr<BackupCells> cells, matrix::Watch<bool>::Receiver stop) {
  using namespace asio::experimental::awaitable_operators;
  using Batch = matrix::BroadcastItem<std::vector<matrix::crypto::ReceivedRoomKey>>;
  for (;;) {
    if (stop.borrow()) co_return;
    auto encryption = client->encryption();
    if (!encryption) {
      // The machine appears with the session; look again shortly.
      auto outcome = co_await (stop.changed() || matrix::sleep_for(kCryptoRetry));
      if (outcome.index() == 0 && stop_means_end(std::get<0>(outcome))) co_return;
      continue;
    }
    auto keys = encryption->subscribe_room_keys();
    bool open = true;
    for (;;) {
      auto batch = co_await next_or_stop<Batch>(stop, open, [&] { return keys.receive(); });
      if (!batch) co_return;
      const auto* received = std::get_if<0>(&*batch);
      if (received == nullptr) continue;  // a lag notice: the count goes on from the next batch
      const auto total = cells->imported_keys.fetch_add(received->size()) + received->size();
      const morvane_ffi::BackupProgress progress{cells->backup_state.load(), total, 0};
      std::lock_guard lock(handler->mutex);
      if (handler->bridge) handler->bridge->on_backup_progress(progress);
    }
  }
}

asio::awaitable<void> watch_user_identities(std::shared_ptr<SendHandler> handler,
                                            std::shared_ptr<matrix::Client> client,
                                            matrix::Watch<bool>::Receiver stop) {
  using Update = matrix::BroadcastItem<matrix::crypto::IdentityUpdates>;
  auto encryption = client->encryption();
  if (!encryption) {
    matrix::log::get(kEngineLogTarget)->warn("user identity watcher not started: {}", "no encryption for this client");
    co_return;
  }
  auto updates = encryption->subscribe_identity_updates();
  bool open = true;
  for (;;) {
    auto update = co_await next_or_stop<Update>(stop, open, [&] { return updates.receive(); });
    if (!update) co_return;
    const auto* identities = std::get_if<0>(&*update);
    if (identities == nullptr || identities->changed_identities.empty()) continue;
    std::vector<std::string> users;
    // The map keeps its keys in ascending order.
    for (const auto& [user, identity] : identities->changed_identities) users.push_back(user);
    std::lock_guard lock(handler->mutex);
    if (handler->bridge) handler->bridge->on_user_identities_changed(users);
  }
}

}  // namespace morvane_sdk_ffi::client::sync
