#include "matrix/sync/sliding_sync.hpp"

#include <asio/experimental/awaitable_operators.hpp>

#include "matrix/runtime/time.hpp"
#include "matrix/runtime/turn_guard.hpp"

namespace matrix {
namespace {

const std::string& sync_path() {
  static const std::string path =
      make_path({"_matrix", "client", "unstable", "org.matrix.simplified_msc3575", "sync"});
  return path;
}

}  // namespace

SlidingSync::SlidingSync(ApiClient& api, std::string conn_id) : api_(api), conn_id_(std::move(conn_id)) {
  turn_.send(true);
}

void SlidingSync::changed_locked_() { params_version_.set(++version_); }

void SlidingSync::set_lists(std::map<std::string, SlidingSyncListConfig> lists) {
  std::lock_guard lock(mutex_);
  lists_ = std::move(lists);
  changed_locked_();
}

void SlidingSync::set_list(std::string name, SlidingSyncListConfig list) {
  std::lock_guard lock(mutex_);
  lists_[std::move(name)] = std::move(list);
  changed_locked_();
}

void SlidingSync::remove_list(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (lists_.erase(name) != 0) changed_locked_();
}

void SlidingSync::set_room_subscriptions(std::map<std::string, RoomSubscription> subscriptions) {
  std::lock_guard lock(mutex_);
  subscriptions_ = std::move(subscriptions);
  changed_locked_();
}

void SlidingSync::subscribe_room(std::string room_id, RoomSubscription subscription) {
  std::lock_guard lock(mutex_);
  subscriptions_[std::move(room_id)] = std::move(subscription);
  changed_locked_();
}

void SlidingSync::unsubscribe_room(const std::string& room_id) {
  std::lock_guard lock(mutex_);
  if (subscriptions_.erase(room_id) != 0) changed_locked_();
}

void SlidingSync::set_extensions(SlidingSyncExtensionsConfig extensions) {
  std::lock_guard lock(mutex_);
  if (extensions.to_device && extensions.to_device->since) to_device_since_ = extensions.to_device->since;
  extensions_ = std::move(extensions);
  changed_locked_();
}

void SlidingSync::set_poll_timeout(std::chrono::milliseconds timeout) {
  std::lock_guard lock(mutex_);
  poll_timeout_ = timeout;
}

void SlidingSync::set_to_device_since(std::optional<std::string> since) {
  std::lock_guard lock(mutex_);
  to_device_since_ = std::move(since);
}

void SlidingSync::set_presence(std::optional<SetPresence> presence) {
  std::lock_guard lock(mutex_);
  presence_ = presence;
}

void SlidingSync::set_reset_handler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  reset_handler_ = std::move(handler);
}

std::optional<std::string> SlidingSync::pos() const {
  std::lock_guard lock(mutex_);
  return pos_;
}

std::optional<std::string> SlidingSync::to_device_since() const {
  std::lock_guard lock(mutex_);
  return to_device_since_;
}

SlidingSyncRequest SlidingSync::next_request() const {
  std::lock_guard lock(mutex_);
  SlidingSyncRequest request;
  request.conn_id = conn_id_;
  request.pos = pos_;
  request.timeout = poll_timeout_;
  request.set_presence = presence_;
  request.lists = lists_;
  request.room_subscriptions = subscriptions_;
  request.extensions = extensions_;
  if (request.extensions.to_device) request.extensions.to_device->since = to_device_since_;
  return request;
}

void SlidingSync::reset_connection_() {
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    // Only pos is the connection's. The to-device token is the device's inbox
    // position (the server drops what it acknowledges), so it stays.
    pos_.reset();
    resets_.fetch_add(1);
    handler = reset_handler_;
  }
  // Outside the lock: the handler changes lists through the setters.
  if (handler) handler();
}

asio::awaitable<Result<SlidingSyncUpdate>> SlidingSync::sync_once() {
  using namespace asio::experimental::awaitable_operators;

  auto token = co_await turn_.receive();
  if (!token) co_return Error::cancelled();
  TurnGuard guard(turn_);

  bool reset = false;
  for (;;) {
    // Listen before reading the parameters: a change in between is then
    // both in this request and seen as a change, costing one spare resend.
    auto changes = params_version_.subscribe();
    SlidingSyncRequest request = next_request();
    RequestOptions options;
    options.timeout = request.timeout + kHttpTimeoutMargin;

    // Built before the co_await: GCC 12 mishandles temporaries inside awaited expressions.
    auto send = api_.request_json("POST", sync_path(), sliding_sync_request_query(request),
                                  sliding_sync_request_body(request), options);
    auto outcome = co_await (std::move(send) || changes.changed());
    // Parameters changed while waiting: the request was cancelled and its
    // answer, if any, is dropped; the same pos goes out again.
    if (outcome.index() == 1) continue;
    auto answer = std::get<0>(std::move(outcome));

    if (!answer.ok()) {
      bool forgotten = answer.error().is("M_UNKNOWN_POS") && request.pos.has_value() && !reset;
      if (!forgotten) co_return std::move(answer).error();
      reset_connection_();
      reset = true;
      continue;
    }

    auto parsed = parse_sliding_sync_response(std::move(*answer));
    if (!parsed.ok()) co_return std::move(parsed).error();
    {
      std::lock_guard lock(mutex_);
      pos_ = parsed->pos;
      if (parsed->extensions.to_device) to_device_since_ = parsed->extensions.to_device->next_batch;
    }
    SlidingSyncUpdate update{std::move(*parsed), reset};
    co_return update;
  }
}

asio::awaitable<Status> SlidingSync::run(Channel<SlidingSyncUpdate> updates, CancelToken stop) {
  struct CloseOnExit {
    Channel<SlidingSyncUpdate>& channel;
    ~CloseOnExit() { channel.close(); }
  } closer{updates};

  while (!stop.is_cancelled()) {
    auto update = co_await with_cancel(stop, sync_once());
    if (!update.ok()) {
      if (stop.is_cancelled()) break;
      co_return std::move(update).error();
    }
    bool delivered = updates.send(std::move(*update));
    if (!delivered) break;
  }
  co_return Status{};
}

}  // namespace matrix
