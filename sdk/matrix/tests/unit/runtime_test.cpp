#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

#include "matrix/runtime/channel.hpp"
#include "matrix/runtime/runtime.hpp"
#include "matrix/runtime/time.hpp"
#include "matrix/runtime/watch.hpp"

using namespace std::chrono_literals;

namespace matrix {
namespace {

TEST(Runtime, BlockOnReturnsTheJobsValue) {
  Runtime rt;
  auto r = rt.block_on([]() -> asio::awaitable<int> { co_return 42; }());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 42);
}

TEST(Runtime, WorkerThreadsHaveTheRequestedStack) {
  Runtime rt(2, 8u << 20);
  // A 6 MiB frame fits in 8 MiB but not in the 2 MiB glibc default... of a
  // plain std::thread on some systems; touch it to be sure it is real.
  auto r = rt.block_on([]() -> asio::awaitable<std::size_t> {
    volatile char big[6u << 20];
    for (std::size_t i = 0; i < sizeof big; i += 4096) big[i] = 1;
    co_return sizeof big;
  }());
  ASSERT_TRUE(r.ok());
}

TEST(Runtime, AbortingAJobRunsItsCleanup) {
  Runtime rt;
  std::atomic<bool> cleaned{false};
  std::latch started(1);
  // Coroutine lambdas take what they use as parameters: captures would dangle
  // once the temporary closure is gone.
  auto job = rt.spawn([](std::atomic<bool>* flag, std::latch* started) -> asio::awaitable<int> {
    struct Cleanup {
      std::atomic<bool>* flag;
      ~Cleanup() { *flag = true; }
    } cleanup{flag};
    started->count_down();
    co_await sleep_for(1h);
    co_return 1;
  }(&cleaned, &started));
  started.wait();
  job.abort();
  auto r = job.wait();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is_cancelled());
  EXPECT_TRUE(cleaned.load());
}

TEST(Runtime, AbortReachesAJobWaitingOnAChannel) {
  Runtime rt;
  Channel<int> ch;
  std::latch started(1);
  auto job = rt.spawn([](Channel<int> ch, std::latch* started) -> asio::awaitable<int> {
    started->count_down();
    auto v = co_await ch.receive();
    co_return v.value_or(-1);
  }(ch, &started));
  started.wait();
  std::this_thread::sleep_for(10ms);
  job.abort();
  auto r = job.wait();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is_cancelled());
  // The aborted receiver must not swallow a later value.
  ch.send(7);
  EXPECT_EQ(ch.try_receive(), 7);
}

TEST(Runtime, ShutdownAbortsRunningJobs) {
  auto rt = std::make_unique<Runtime>();
  auto job = rt->spawn([]() -> asio::awaitable<void> { co_await sleep_for(1h); }());
  rt->shutdown();
  auto r = job.wait();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is_cancelled());
  EXPECT_TRUE(rt->stop_token().is_cancelled());
}

TEST(Runtime, HandlesMayOutliveTheirRuntime) {
  JoinHandle<int> done, pending;
  {
    Runtime rt;
    done = rt.spawn([]() -> asio::awaitable<int> { co_return 3; }());
    ASSERT_TRUE(done.wait().ok());
    pending = rt.spawn([]() -> asio::awaitable<int> {
      co_await sleep_for(1h);
      co_return 4;
    }());
  }
  EXPECT_EQ(*done.wait(), 3);
  auto r = pending.wait();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is_cancelled());
  pending.abort();  // harmless once the runtime is gone
}

TEST(Runtime, JobExceptionBecomesAnError) {
  Runtime rt;
  auto r = rt.block_on([]() -> asio::awaitable<int> {
    throw std::runtime_error("boom");
    co_return 0;
  }());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::Internal);
  EXPECT_EQ(r.error().message, "boom");
}

TEST(Runtime, ResultReturningJobsAreNotWrappedTwice) {
  Runtime rt;
  Result<std::string> r = rt.block_on([]() -> asio::awaitable<Result<std::string>> {
    co_return Error::parse("bad");
  }());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::Parse);
}

TEST(Watch, EveryWaiterWakesOnAChange) {
  Runtime rt;
  Watch<int> w(0);
  constexpr int kWaiters = 5;
  std::latch subscribed(kWaiters);
  std::vector<JoinHandle<std::optional<int>>> jobs;
  for (int i = 0; i < kWaiters; ++i)
    jobs.push_back(rt.spawn([](Watch<int> w, std::latch* subscribed) -> asio::awaitable<std::optional<int>> {
      auto rx = w.subscribe();
      subscribed->count_down();
      co_return co_await rx.changed();
    }(w, &subscribed)));
  subscribed.wait();
  w.set(9);
  for (auto& j : jobs) {
    auto r = j.wait();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, std::optional<int>(9));
  }
}

TEST(Watch, SlowReceiverSeesOnlyTheLatestValueThenClose) {
  Runtime rt;
  Watch<int> w(0);
  auto rx = w.subscribe();
  w.set(1);
  w.set(2);
  w.close();
  auto r = rt.block_on([](Watch<int>::Receiver rx) -> asio::awaitable<std::vector<int>> {
    std::vector<int> seen;
    while (auto v = co_await rx.changed()) seen.push_back(*v);
    co_return seen;
  }(rx));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, std::vector<int>{2});
}

TEST(Channel, ClosingEndsTheReceiverAfterDraining) {
  Runtime rt;
  Channel<int> ch;
  auto job = rt.spawn([](Channel<int> ch) -> asio::awaitable<std::vector<int>> {
    std::vector<int> got;
    while (auto v = co_await ch.receive()) got.push_back(*v);
    co_return got;
  }(ch));
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(ch.send(i));
  ch.close();
  EXPECT_FALSE(ch.send(100));
  auto r = job.wait();
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ((*r)[i], i);
}

TEST(Channel, ManyProducersLoseNothing) {
  Runtime rt(4);
  Channel<int> ch;
  constexpr int kProducers = 4, kEach = 1000;
  std::vector<std::thread> producers;
  auto consumer = rt.spawn([](Channel<int> ch, int count) -> asio::awaitable<long> {
    long sum = 0;
    for (int n = 0; n < count; ++n) sum += (co_await ch.receive()).value();
    co_return sum;
  }(ch, kProducers * kEach));
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&] {
      for (int i = 1; i <= kEach; ++i) ch.send(i);
    });
  for (auto& t : producers) t.join();
  auto r = consumer.wait();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, long{kProducers} * kEach * (kEach + 1) / 2);
}

TEST(Time, TimeoutAndCancelTokenEndSlowOperations) {
  Runtime rt;
  auto slow = []() -> asio::awaitable<Result<int>> {
    co_await sleep_for(1h);
    co_return 1;
  };
  auto timed = rt.block_on(with_timeout(20ms, slow()));
  ASSERT_FALSE(timed.ok());
  EXPECT_EQ(timed.error().kind, ErrorKind::Timeout);

  CancelToken token;
  auto job = rt.spawn(with_cancel(token, slow()));
  std::this_thread::sleep_for(10ms);
  token.cancel();
  auto cancelled = job.wait();
  ASSERT_FALSE(cancelled.ok());
  EXPECT_TRUE(cancelled.error().is_cancelled());

  auto fast = rt.block_on(with_timeout(1h, []() -> asio::awaitable<Result<int>> { co_return 5; }()));
  ASSERT_TRUE(fast.ok());
  EXPECT_EQ(*fast, 5);
}

}  // namespace
}  // namespace matrix
