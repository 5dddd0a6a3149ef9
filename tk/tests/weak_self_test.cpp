#include "tk/ui_poster.hpp"
#include "tk/weak_self.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

class Owner : public tk::EnableWeakSelf<Owner> {
public:
    ~Owner() { end_weak_self_(); }

    int calls = 0;
};

TEST(Guarded, DestroyedOwnerSilencesEveryLaterCall)
{
    auto owner = std::make_unique<Owner>();
    const auto token = owner->alive_token();
    EXPECT_TRUE(token.alive());
    int ran = 0;
    std::function<void(int)> fn = owner->guarded([&ran, o = owner.get()](int n) {
        ran += n;
        ++o->calls;
    });
    fn(2);
    EXPECT_EQ(ran, 2);
    owner.reset();
    EXPECT_FALSE(token.alive());
    fn(5);
    fn(7);
    EXPECT_EQ(ran, 2);
}

TEST(Guarded, CopiesOutliveEachOther)
{
    Owner owner;
    std::function<void()> a = owner.guarded([&owner] { ++owner.calls; });
    auto b = std::make_unique<std::function<void()>>(a);
    std::function<void()> c = *b;
    b.reset();
    a();
    c();
    EXPECT_EQ(owner.calls, 2);
}

TEST(Guarded, NestedCallsRaiseDepthAndRestoreIt)
{
    Owner owner;
    int inner_seen = -1;
    int outer_seen = -1;
    auto inner = owner.guarded([&] { inner_seen = owner.in_own_callback() ? tk::detail::running_callback_depth() : 0; });
    auto outer = owner.guarded([&] {
        outer_seen = owner.in_own_callback() ? tk::detail::running_callback_depth() : 0;
        inner();
    });
    EXPECT_FALSE(owner.in_own_callback());
    outer();
    EXPECT_EQ(outer_seen, 1);
    EXPECT_EQ(inner_seen, 2);
    EXPECT_FALSE(owner.in_own_callback());
    EXPECT_EQ(tk::detail::running_callback_depth(), 0);
}

TEST(Guarded, StateIsReleasedWhenCallbackThrows)
{
    Owner owner;
    auto fn = owner.guarded([] { throw 42; });
    EXPECT_THROW(fn(), int);
    EXPECT_FALSE(owner.in_own_callback());
}

// Under AddressSanitizer this also proves that the guard itself touches only
// the state it keeps alive, never the destroyed object.
TEST(Guarded, DestroyingOwnerInsideOwnCallbackIsReportedOnceAndSurvived)
{
    auto owner = std::make_unique<Owner>();
    const auto before = tk::detail::destroyed_in_own_callback_count();
    bool returned = false;
    auto fn = owner->guarded([&] {
        auto token = owner->alive_token();
        owner.reset();
        // The callback learns the object is gone and stops touching it.
        EXPECT_FALSE(token.alive());
        returned = true;
    });
    testing::internal::CaptureStderr();
    fn();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(returned);
    EXPECT_EQ(tk::detail::destroyed_in_own_callback_count(), before + 1);
    EXPECT_NE(err.find("[morvane] "), std::string::npos);
    EXPECT_NE(err.find("Owner was destroyed from inside one of its own guarded() callbacks"), std::string::npos);
    EXPECT_EQ(err.find("[morvane]", 1), std::string::npos);
    fn(); // and every later call is dropped
    EXPECT_EQ(tk::detail::destroyed_in_own_callback_count(), before + 1);
}

class PolymorphicBase : public tk::EnableWeakSelf<PolymorphicBase> {
public:
    virtual ~PolymorphicBase() { end_weak_self_(); }

    std::function<void()> on_done; // a callback the object stores itself
};

class ClosingDialog : public PolymorphicBase {};

// The guard is stored inside the object it guards, and the callback destroys
// that object: the rest of the callback must still run on intact captures,
// which AddressSanitizer checks. The report names the most derived class.
TEST(Guarded, CallbackStoredInItsOwnerSurvivesDestroyingIt)
{
    auto dialog = std::make_unique<ClosingDialog>();
    const auto before = tk::detail::destroyed_in_own_callback_count();
    std::string seen;
    dialog->on_done = dialog->guarded([&dialog, &seen, label = std::string(64, 'x')] {
        dialog.reset(); // frees the std::function holding this very closure
        seen = label;   // a capture, read after its holder is gone
    });
    testing::internal::CaptureStderr();
    dialog->on_done();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(seen, std::string(64, 'x'));
    EXPECT_EQ(tk::detail::destroyed_in_own_callback_count(), before + 1);
    EXPECT_NE(err.find("ClosingDialog was destroyed from inside"), std::string::npos) << err;
    EXPECT_EQ(tk::detail::running_callback_depth(), 0);
}

TEST(Guarded, CopiesKeepTheirOwnCallable)
{
    Owner owner;
    auto counting = owner.guarded([n = 0](int* out) mutable { *out = ++n; });
    auto copy = counting;
    int a = 0;
    int b = 0;
    counting(&a);
    counting(&a);
    copy(&b);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1); // a copy is a value, not a second handle on one closure
}

TEST(KeepUntilCallbacksReturn, HoldsObjectsUntilOutermostCallbackEnds)
{
    Owner owner;
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    std::shared_ptr<void> doomed = std::move(alive);
    EXPECT_FALSE(tk::detail::keep_until_callbacks_return(doomed)); // nothing runs: caller keeps it
    EXPECT_TRUE(doomed);

    bool kept_during_inner = false;
    auto inner = owner.guarded([&] {
        EXPECT_TRUE(tk::detail::keep_until_callbacks_return(doomed));
        kept_during_inner = !watch.expired();
    });
    auto outer = owner.guarded([&] {
        EXPECT_EQ(tk::detail::running_callback_depth(), 1);
        inner();
        EXPECT_FALSE(watch.expired()); // the inner callback returned, the outer still runs
    });
    outer();
    EXPECT_TRUE(kept_during_inner);
    EXPECT_TRUE(watch.expired());
}

TEST(Guarded, NormalDestructionIsNotReported)
{
    const auto before = tk::detail::destroyed_in_own_callback_count();
    { Owner owner; auto fn = owner.guarded([] {}); fn(); }
    EXPECT_EQ(tk::detail::destroyed_in_own_callback_count(), before);
}

// A minimal UI thread queue: workers post, the test thread drains.
class UiQueue {
public:
    void post(std::function<void()> fn)
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(fn));
    }

    void drain()
    {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(mutex_);
            tasks.swap(tasks_);
        }
        for (auto& t : tasks)
            t();
    }

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

TEST(UiPoster, WorkerResultRunsOnUiThreadAndGuardDecides)
{
    UiQueue queue;
    tk::UiPosterFn poster([&queue](std::function<void()> fn) { queue.post(std::move(fn)); });
    const auto ui_thread = std::this_thread::get_id();

    auto kept = std::make_unique<Owner>();
    auto dropped = std::make_unique<Owner>();
    std::thread::id ran_on;
    int kept_result = 0;
    int dropped_calls = 0;
    auto kept_done = kept->guarded([&](int r) {
        ran_on = std::this_thread::get_id();
        kept_result = r;
    });
    auto dropped_done = dropped->guarded([&](int) { ++dropped_calls; });

    std::thread worker([&] {
        poster([kept_done, r = 41 + 1] { kept_done(r); });
        poster([dropped_done] { dropped_done(7); });
    });
    worker.join();
    dropped.reset(); // gone before its result arrives
    queue.drain();

    EXPECT_EQ(kept_result, 42);
    EXPECT_EQ(ran_on, ui_thread);
    EXPECT_EQ(dropped_calls, 0);
}

TEST(UiPoster, EmptyPosterThrows)
{
    tk::UiPosterFn poster;
    EXPECT_FALSE(poster);
    EXPECT_THROW(poster([] {}), std::bad_function_call);
}

} // namespace
