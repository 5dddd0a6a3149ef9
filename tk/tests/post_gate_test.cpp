#include "tk/post_gate.hpp"
#include "tk/weak_self.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// A UI object with its own queue, as a surface has.
struct Surface : tk::EnableWeakSelf<Surface> {
    Surface() : gate([this](std::function<void()> fn) { push(std::move(fn)); }) {}
    ~Surface()
    {
        gate.close();
        end_weak_self_();
    }

    void push(std::function<void()> fn)
    {
        std::lock_guard lock(*mutex);
        queue->push_back(std::move(fn));
    }

    // The queue belongs to the event loop and outlives the surface.
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::deque<std::function<void()>>> queue =
        std::make_shared<std::deque<std::function<void()>>>();
    int results = 0;
    tk::PostGate gate;
};

TEST(PostGate, PostsAfterTheOwnerIsGoneAreDropped)
{
    auto surface = std::make_unique<Surface>();
    auto queue = surface->queue;
    const tk::UiPosterFn poster = surface->gate.poster();
    auto done = surface->guarded([s = surface.get()](int r) { s->results += r; });

    std::thread([&] { poster([done] { done(1); }); }).join();
    ASSERT_EQ(queue->size(), 1u);
    queue->front()(); // runs while the surface lives
    queue->pop_front();
    EXPECT_EQ(surface->results, 1);

    std::thread([&] { poster([done] { done(2); }); }).join(); // queued before the close
    surface.reset();
    std::thread([&] { poster([done] { done(3); }); }).join(); // after: dropped at the gate
    EXPECT_EQ(queue->size(), 1u);
    queue->front()(); // the guard drops the late result of the destroyed surface
}

TEST(PostGate, CloseWaitsForAPostInFlightAndDropsTheRest)
{
    std::atomic<int> delivered{0};
    std::atomic<bool> closed{false};
    std::atomic<int> after_close{0};
    tk::PostGate gate([&](std::function<void()>) {
        ++delivered;
        if (closed.load())
            ++after_close; // a post finished after close() returned
    });
    const tk::UiPosterFn poster = gate.poster();
    std::thread worker([&] {
        for (int i = 0; i < 2000; ++i)
            poster([] {});
    });
    while (delivered.load() == 0)
        std::this_thread::yield();
    gate.close();
    closed = true;
    worker.join();
    EXPECT_FALSE(gate.is_open());
    EXPECT_GT(delivered.load(), 0);
    EXPECT_EQ(after_close.load(), 0);
}

} // namespace
