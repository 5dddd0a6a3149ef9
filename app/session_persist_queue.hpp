#pragma once

// The process-wide queue of session updates waiting to be stored. Engines hand
// over a changed session from their own threads; one writer thread stores the
// latest update of each account.
//
// Sessions hold tokens, so the queue never writes anything itself: the
// application installs the writer that stores them safely. Until a writer is
// installed the updates stay queued, the latest one per account.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace morvane {

class SessionPersistQueue {
 public:
  // Stores one account's session; called on the writer thread, one call at a
  // time. An exception it throws loses that update.
  using Writer = std::function<void(const std::string& user_id, const std::string& session_json)>;

  SessionPersistQueue();
  // Hands what is still queued to the writer, if one is installed, then
  // stops the writer thread.
  ~SessionPersistQueue();
  SessionPersistQueue(const SessionPersistQueue&) = delete;
  SessionPersistQueue& operator=(const SessionPersistQueue&) = delete;

  // Queues the session of `user_id`, replacing an update of the same user
  // that is still waiting. Dropped for a discarded user. Throws
  // std::system_error only when the queue's mutex cannot be locked.
  void enqueue(std::string user_id, std::string session_json);
  // Drops the user's waiting update and every later one (the account was
  // signed out, so nothing may bring its session back).
  void discard_user(const std::string& user_id);
  // Installs the writer; an empty one stops the writing. Waits for a write
  // in progress, so the old writer is not called after this returns. Must not
  // be called from inside a writer.
  void set_writer(Writer writer);
  // Waits until every queued update is written, or returns at once while no
  // writer is installed.
  void flush();

 private:
  void run_();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::pair<std::string, std::string>> pending_;
  std::set<std::string> discarded_;
  Writer writer_;
  bool writing_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

// The process-wide queue, made on first use.
SessionPersistQueue& session_persist_queue();

}  // namespace morvane
