#include "app/session_persist_queue.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "morvane_ffi/persist_session.hpp"

namespace morvane {
namespace {

using Pair = std::pair<std::string, std::string>;

// Collects what the queue writes.
struct Store {
  std::mutex mutex;
  std::vector<Pair> written;

  SessionPersistQueue::Writer writer() {
    return [this](const std::string& user, const std::string& json) {
      std::lock_guard lock(mutex);
      written.emplace_back(user, json);
    };
  }
  std::vector<Pair> take() {
    std::lock_guard lock(mutex);
    return std::exchange(written, {});
  }
};

TEST(SessionPersistQueue, WithoutAWriterTheLatestSessionPerUserWaits) {
  Store store;
  SessionPersistQueue queue;
  queue.enqueue("@a:hs", "a1");
  queue.enqueue("@b:hs", "b1");
  queue.enqueue("@a:hs", "a2");
  queue.flush();  // nothing can be written yet, so this returns at once
  EXPECT_TRUE(store.take().empty());

  queue.set_writer(store.writer());
  queue.flush();
  EXPECT_EQ(store.take(), (std::vector<Pair>{{"@a:hs", "a2"}, {"@b:hs", "b1"}}));

  queue.enqueue("@b:hs", "b2");
  queue.flush();
  EXPECT_EQ(store.take(), (std::vector<Pair>{{"@b:hs", "b2"}}));
}

TEST(SessionPersistQueue, DiscardedUsersAreNeverWritten) {
  Store store;
  SessionPersistQueue queue;
  queue.enqueue("@gone:hs", "g1");
  queue.enqueue("@kept:hs", "k1");
  queue.discard_user("@gone:hs");
  queue.enqueue("@gone:hs", "g2");
  queue.set_writer(store.writer());
  queue.flush();
  EXPECT_EQ(store.take(), (std::vector<Pair>{{"@kept:hs", "k1"}}));
}

TEST(SessionPersistQueue, AFailingWriteLosesOnlyThatUpdateAndQuotesNothing) {
  Store store;
  SessionPersistQueue queue;
  bool fail = true;
  queue.set_writer([&](const std::string& user, const std::string& json) {
    if (fail) {
      fail = false;
      throw std::runtime_error("disk full writing " + json);
    }
    store.writer()(user, json);
  });
  ::testing::internal::CaptureStderr();
  queue.enqueue("@a:hs", "syt_queue_secret");
  queue.flush();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[morvane] session writer failed for @a:hs (dropped)\n");

  queue.enqueue("@a:hs", "a2");
  queue.flush();
  EXPECT_EQ(store.take(), (std::vector<Pair>{{"@a:hs", "a2"}}));
}

TEST(SessionPersistQueue, QueuedSessionsAreWrittenBeforeTheQueueStops) {
  Store store;
  {
    SessionPersistQueue queue;
    queue.enqueue("@a:hs", "a1");
    queue.set_writer(store.writer());
  }
  EXPECT_EQ(store.take(), (std::vector<Pair>{{"@a:hs", "a1"}}));
}

TEST(PersistSession, QueuesOnTheProcessQueueWithoutAnyHandler) {
  Store store;
  morvane_ffi::persist_session("@p:hs", R"({"user_id":"@p:hs"})");
  session_persist_queue().set_writer(store.writer());
  session_persist_queue().flush();
  session_persist_queue().set_writer({});
  EXPECT_EQ(store.take(), (std::vector<Pair>{{"@p:hs", R"({"user_id":"@p:hs"})"}}));
}

}  // namespace
}  // namespace morvane
