#include "client/presence_poll.hpp"

#include <chrono>
#include <vector>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "client/activity/track.hpp"
#include "client/logging.hpp"
#include "matrix/core/log.hpp"
#include "matrix/runtime/spawn.hpp"

namespace morvane_sdk_ffi::client::sync {

namespace {

// The users of one pass, handed out one at a time to its workers.
struct PassQueue {
  std::vector<std::string> users;
  std::atomic<std::size_t> next{0};
};

// Remembers a refusal; the first one for a user is logged and stored.
void remember_refusal(const std::string& user_id, PresenceForbidden& forbidden, AppCacheSlot* app_cache) {
  // The store is only ever taken while the set is held, never the reverse.
  std::lock_guard lock(forbidden.mutex);
  if (!forbidden.users.insert(user_id).second) return;
  matrix::log::get(kEngineLogTarget)->info("presence: stopping polls for {} (homeserver forbids)", user_id);
  if (!app_cache) return;
  std::lock_guard db_lock(app_cache->mutex);
  if (app_cache->db) backfill::upsert_presence_forbidden_conn(*app_cache->db, user_id);
}

asio::awaitable<void> poll_user(std::string user_id, std::shared_ptr<matrix::Client> client,
                                std::shared_ptr<SendHandler> handler, std::shared_ptr<PresenceForbidden> forbidden,
                                std::shared_ptr<AppCacheSlot> app_cache) {
  if (!is_user_id(user_id)) co_return;
  bool refused = false;
  {
    std::lock_guard lock(forbidden->mutex);
    refused = forbidden->users.contains(user_id);
  }
  if (refused) co_return;

  auto answer = co_await client->get_presence(user_id);
  if (answer.ok()) {
    if (handler) {
      std::lock_guard lock(handler->mutex);
      if (handler->bridge) handler->bridge->on_presence_changed(user_id, presence_code(answer->presence));
    }
  } else if (matrix::is_forbidden(answer.error())) {
    remember_refusal(user_id, *forbidden, app_cache.get());
  }
  // Any other failure: asked again on the next pass.
}

asio::awaitable<void> pass_worker(std::shared_ptr<PassQueue> queue, std::shared_ptr<matrix::Client> client,
                                  std::shared_ptr<SendHandler> handler, std::shared_ptr<PresenceForbidden> forbidden,
                                  std::shared_ptr<AppCacheSlot> app_cache) {
  for (;;) {
    const std::size_t i = queue->next.fetch_add(1);
    if (i >= queue->users.size()) break;
    co_await poll_user(queue->users[i], client, handler, forbidden, app_cache);
  }
}

}  // namespace

std::uint8_t presence_code(matrix::PresenceState state) {
  switch (state) {
    case matrix::PresenceState::Online:
      return 1;
    case matrix::PresenceState::Unavailable:
      return 2;
    default:
      return 3;
  }
}

bool is_user_id(std::string_view text) {
  if (text.size() < 4 || text.size() > 255 || text.front() != '@') return false;
  const auto colon = text.find(':');
  return colon != std::string_view::npos && colon > 1 && colon + 1 < text.size();
}

void load_presence_forbidden(PresenceForbidden& forbidden, AppCacheSlot& app_cache) {
  std::vector<std::string> stored;
  {
    std::lock_guard db_lock(app_cache.mutex);
    if (app_cache.db) stored = backfill::load_presence_forbidden_conn(*app_cache.db);
  }
  std::lock_guard lock(forbidden.mutex);
  for (auto& user : stored) {
    if (is_user_id(user)) forbidden.users.insert(std::move(user));
  }
}

asio::awaitable<void> poll_presence_once(std::shared_ptr<matrix::Client> client, std::shared_ptr<SendHandler> handler,
                                         std::shared_ptr<DmCounterparts> counterparts,
                                         std::shared_ptr<PresenceForbidden> forbidden,
                                         std::shared_ptr<AppCacheSlot> app_cache) {
  if (!client || !client->user_id()) co_return;
  auto queue = std::make_shared<PassQueue>();
  {
    std::shared_lock lock(counterparts->mutex);
    queue->users.assign(counterparts->users.begin(), counterparts->users.end());
  }
  if (queue->users.empty()) co_return;

  // At most 16 requests in flight: as many workers, each taking the next
  // user when its previous one is done. Aborting the pass aborts them all.
  auto executor = co_await asio::this_coro::executor;
  const std::size_t workers = std::min(kMaxPresenceRequests, queue->users.size());
  std::vector<matrix::ScopedJob<void>> jobs;
  jobs.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    jobs.emplace_back(matrix::spawn(executor, pass_worker(queue, client, handler, forbidden, app_cache)));
  }
  for (auto& job : jobs) static_cast<void>(co_await job.handle().join());
}

asio::awaitable<void> watch_presence(std::shared_ptr<SendHandler> handler, std::shared_ptr<matrix::Client> client,
                                     matrix::Watch<bool>::Receiver stop, std::shared_ptr<std::atomic<bool>> enabled,
                                     std::shared_ptr<DmCounterparts> counterparts,
                                     std::shared_ptr<PresenceForbidden> forbidden,
                                     std::shared_ptr<AppCacheSlot> app_cache) {
  using namespace asio::experimental::awaitable_operators;
  using clock = std::chrono::steady_clock;
  auto executor = co_await asio::this_coro::executor;
  const auto first = clock::now();
  auto due = first;
  for (;;) {
    asio::steady_timer timer(executor, due);
    auto woke = co_await (stop.changed() || timer.async_wait(asio::use_awaitable));
    const bool stopped = woke.index() == 0;
    if (stopped) break;
    if (enabled->load()) {
      co_await activity::track(kPresencePollJob, "Sync", activity::JobKind::Periodic,
                               poll_presence_once(client, handler, counterparts, forbidden, app_cache));
    }
    // A pass that overran skips the ticks it missed: the next one is the next
    // multiple of the period after now.
    const auto periods = (clock::now() - first) / kPresencePollPeriod + 1;
    due = first + periods * kPresencePollPeriod;
  }
}

}  // namespace morvane_sdk_ffi::client::sync
