#include "matrix/sync/sync_service.hpp"

#include <algorithm>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>

#include "matrix/client/client.hpp"
#include "matrix/core/log.hpp"
#include "matrix/runtime/time.hpp"
#include "matrix/sync/sync_processing.hpp"

namespace matrix {

bool is_offline_error(const Error& error) {
  switch (error.kind) {
    case ErrorKind::Transport:
    case ErrorKind::Timeout:
      return true;
    case ErrorKind::Http:
      // Gateways in front of a homeserver that is down answer these.
      return error.http_status == 502 || error.http_status == 503 || error.http_status == 504;
    default:
      return false;
  }
}

std::chrono::milliseconds next_offline_retry(std::chrono::milliseconds current, const SyncServiceOptions& options) {
  auto next = current * 2;
  return std::clamp(next, options.offline_retry_initial, std::max(options.offline_retry_initial, options.offline_retry_max));
}

namespace {

asio::awaitable<Status> sleep_status(std::chrono::milliseconds wait) {
  co_await sleep_for(wait);
  co_return Status{};
}

}  // namespace

Result<std::shared_ptr<SyncService>> SyncService::build(std::shared_ptr<Client> client, SyncServiceOptions options) {
  if (!client) return Error::invalid_argument("no client");
  if (!client->session()) return Error::invalid_argument("the client is not signed in");
  return std::shared_ptr<SyncService>(new SyncService(std::move(client), options));
}

SyncService::SyncService(std::shared_ptr<Client> client, SyncServiceOptions options)
    : client_(std::move(client)),
      options_(options),
      room_list_(std::make_unique<RoomListService>(client_->api(), !options.with_encryption_sync)) {
  room_list_->connection().set_poll_timeout(options_.poll_timeout);
  if (!options_.with_encryption_sync) room_list_->connection().set_to_device_since(client_->base().to_device_since());
  if (options_.with_encryption_sync) {
    encryption_ = EncryptionSyncConnection::create(client_);
    encryption_->connection().set_poll_timeout(options_.poll_timeout);
  }
}

SlidingSync& SyncService::sliding_sync_(Connection which) {
  return which == kRoomList ? room_list_->connection() : encryption_->connection();
}

asio::awaitable<Result<SlidingSyncUpdate>> SyncService::round_(Connection which) {
  if (which == kEncryption) co_return co_await encryption_->sync_once();
  auto update = co_await room_list_->sync_once();
  if (!update.ok()) co_return update;
  // Without an encryption connection this one carries the to-device events.
  auto encryption = encryption_ ? nullptr : client_->sync_encryption();
  process_sync_update(client_->base(), encryption.get(), *update, client_->user_id().value_or(""));
  if (encryption) {
    Status sent = co_await encryption->process_outgoing_requests();
    if (!sent.ok()) log::get(log::kTarget)->warn("encryption requests failed: {}", sent.error().describe());
  }
  co_return update;
}

void SyncService::note_connection_(Connection which, bool offline, std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (generation != generation_) return;
  offline_[which] = offline;
  const bool any_offline = offline_[kRoomList] || offline_[kEncryption];
  auto next = any_offline ? SyncServiceState::offline() : SyncServiceState::running();
  if (state_.get() != next) state_.set(next);
  if (which == kRoomList) {
    auto list_state = offline ? RoomListServiceState::Recovering : RoomListServiceState::Running;
    if (room_list_->state() != list_state) room_list_->set_state(list_state);
  }
}

void SyncService::finish_(Status outcome, std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (generation != generation_ || outcome.ok()) return;
  log::get(log::kTarget)->warn("sync stopped: {}", outcome.error().describe());
  room_list_->set_state(RoomListServiceState::Error);
  state_.set(SyncServiceState::failed(outcome.error().full_text()));
}

asio::awaitable<Status> SyncService::run_connection_(std::shared_ptr<SyncService> self, Connection which,
                                                     CancelToken stop, std::uint64_t generation) {
  auto retry = self->options_.offline_retry_initial;
  bool offline = false;
  while (!stop.is_cancelled()) {
    auto round = co_await with_cancel(stop, self->round_(which));
    if (stop.is_cancelled()) break;
    if (round.ok()) {
      if (offline) {
        offline = false;
        retry = self->options_.offline_retry_initial;
        self->sliding_sync_(which).set_poll_timeout(self->options_.poll_timeout);
      }
      self->note_connection_(which, false, generation);
      continue;
    }
    Error error = std::move(round).error();
    if (!self->options_.offline_mode || !is_offline_error(error)) co_return error;
    if (!offline) {
      offline = true;
      log::get(log::kTarget)->info("sync: server unreachable ({}); retrying", error.describe());
      // The first answer after the server is back should come at once rather
      // than after a full long poll, so the state turns Running promptly.
      self->sliding_sync_(which).set_poll_timeout(std::chrono::milliseconds(0));
    }
    self->note_connection_(which, true, generation);
    auto wait = retry;
    retry = next_offline_retry(retry, self->options_);
    auto slept = co_await with_cancel(stop, sleep_status(wait));
    (void)slept;
  }
  co_return Status{};
}

asio::awaitable<void> SyncService::supervise_(std::shared_ptr<SyncService> self, CancelToken stop,
                                              std::uint64_t generation) {
  using namespace asio::experimental::awaitable_operators;
  Status outcome;
  if (self->encryption_) {
    auto main = run_connection_(self, kRoomList, stop, generation);
    auto encryption = run_connection_(self, kEncryption, stop, generation);
    // The first connection to end ends the other: one failing fails both.
    auto first = co_await (std::move(main) || std::move(encryption));
    outcome = first.index() == 0 ? std::get<0>(std::move(first)) : std::get<1>(std::move(first));
  } else {
    outcome = co_await run_connection_(self, kRoomList, stop, generation);
  }
  self->finish_(std::move(outcome), generation);
}

asio::awaitable<void> SyncService::start() {
  auto executor = co_await asio::this_coro::executor;
  start_on_(executor);
}

void SyncService::start_on_(const asio::any_io_executor& executor) {
  std::lock_guard lock(mutex_);
  const auto current = state_.get().kind;
  const bool job_alive = job_.valid() && !job_.is_finished();
  if (current == SyncServiceState::Kind::Running && job_alive) return;
  // Offline, or a job left over from an earlier run: start over now.
  stop_.cancel();
  job_.abort();
  ++generation_;
  stop_ = CancelToken{};
  offline_ = {false, false};
  const bool resumed = room_list_->connection().pos().has_value();
  room_list_->set_state(resumed ? RoomListServiceState::Recovering : RoomListServiceState::SettingUp);
  state_.set(SyncServiceState::running());
  job_ = spawn(executor, supervise_(shared_from_this(), stop_, generation_));
}

asio::awaitable<void> SyncService::stop() {
  JoinHandle<void> job;
  {
    std::lock_guard lock(mutex_);
    if (!job_.valid()) {
      job = {};
    } else {
      ++generation_;
      stop_.cancel();
      job = job_;
    }
  }
  if (!job.valid()) co_return;
  static_cast<void>(co_await job.join());  // ended or aborted: either way it is over
  {
    std::lock_guard lock(mutex_);
    room_list_->set_state(RoomListServiceState::Terminated);
    state_.set(SyncServiceState::terminated());
  }
}

}  // namespace matrix
