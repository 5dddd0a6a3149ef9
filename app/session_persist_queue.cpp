#include "app/session_persist_queue.hpp"

#include <algorithm>
#include <cstdio>

namespace morvane {

SessionPersistQueue::SessionPersistQueue() : thread_([this] { run_(); }) {}

SessionPersistQueue::~SessionPersistQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void SessionPersistQueue::enqueue(std::string user_id, std::string session_json) {
  {
    std::lock_guard lock(mutex_);
    if (discarded_.contains(user_id)) return;
    auto same = std::find_if(pending_.begin(), pending_.end(), [&](const auto& p) { return p.first == user_id; });
    if (same != pending_.end()) {
      same->second = std::move(session_json);
    } else {
      pending_.emplace_back(std::move(user_id), std::move(session_json));
    }
  }
  wake_.notify_one();
}

void SessionPersistQueue::discard_user(const std::string& user_id) {
  {
    std::lock_guard lock(mutex_);
    discarded_.insert(user_id);
    std::erase_if(pending_, [&](const auto& p) { return p.first == user_id; });
  }
  idle_.notify_all();
}

void SessionPersistQueue::set_writer(Writer writer) {
  {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return !writing_; });
    writer_ = std::move(writer);
  }
  wake_.notify_one();
  idle_.notify_all();
}

void SessionPersistQueue::flush() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return !writing_ && (pending_.empty() || !writer_); });
}

void SessionPersistQueue::run_() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || (writer_ && !pending_.empty()); });
    // Without a writer the queued sessions have nowhere safe to go.
    if (pending_.empty() || !writer_) {
      if (stopping_) return;
      continue;
    }
    {
      auto [user_id, json] = std::move(pending_.front());
      pending_.pop_front();
      // set_writer waits while `writing_` is set, so the writer stays put.
      const Writer& writer = writer_;
      writing_ = true;
      lock.unlock();
      try {
        writer(user_id, json);
      } catch (...) {
        // The exception's text is not shown: it might quote the session.
        std::fprintf(stderr, "[morvane] session writer failed for %s (dropped)\n", user_id.c_str());
      }
    }
    lock.lock();
    writing_ = false;
    idle_.notify_all();
  }
}

SessionPersistQueue& session_persist_queue() {
  static SessionPersistQueue queue;
  return queue;
}

}  // namespace morvane
