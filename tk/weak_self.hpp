#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace tk {

namespace detail {

struct WeakSelfState {
    std::int32_t depth = 0; // guarded callbacks of the object running now
    bool ended = false;     // the object is gone (the state may outlive it in a running callback)
    // The most derived type, learnt once the object hands out a callback; the
    // destructor of a base only knows the base.
    const std::type_info* type = nullptr;
};

// Guarded callbacks of any object running now on this thread.
std::int32_t running_callback_depth();

// Keeps `doomed` alive until the outermost guarded callback running on this
// thread returns, and answers true; answers false (and leaves `doomed` with
// the caller) when none runs. Lets the toolkit drop objects from inside a
// callback without pulling them from under it.
bool keep_until_callbacks_return(std::shared_ptr<void>& doomed);

void enter_callback_();
void leave_callback_();

// Objects destroyed while one of their own guarded callbacks was running.
std::int32_t destroyed_in_own_callback_count();

// Counts the event and prints the warning; called by end_weak_self_ only.
void report_destroyed_in_own_callback(const std::type_info& type);

// Holds the state alive and marks the callback as running for its duration.
class CallbackScope {
public:
    explicit CallbackScope(std::shared_ptr<WeakSelfState> state) : state_(std::move(state))
    {
        ++state_->depth;
        enter_callback_();
    }
    ~CallbackScope()
    {
        --state_->depth;
        leave_callback_();
    }

    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

private:
    std::shared_ptr<WeakSelfState> state_;
};

// The wrapped callable lives on the heap and every call holds it, so a callback
// that destroys the object storing this guard (and with it the guard) still
// finishes on intact captures. Copies copy the callable: each copy keeps value
// semantics.
template <typename F>
class Guarded {
public:
    Guarded(WeakSelfState* raw, std::weak_ptr<WeakSelfState> weak, F fn)
        : raw_(raw), weak_(std::move(weak)), fn_(std::make_shared<F>(std::move(fn)))
    {
    }

    Guarded(const Guarded& o) requires std::is_copy_constructible_v<F>
        : raw_(o.raw_), weak_(o.weak_), fn_(o.fn_ ? std::make_shared<F>(*o.fn_) : nullptr)
    {
    }
    Guarded(Guarded&&) noexcept = default;
    Guarded& operator=(const Guarded& o) requires std::is_copy_constructible_v<F>
    {
        if (this != &o)
            *this = Guarded(o);
        return *this;
    }
    Guarded& operator=(Guarded&&) noexcept = default;

    template <typename... Args>
    void operator()(Args&&... args) const
    {
        auto strong = weak_.lock();
        if (!strong || !fn_)
            return;
        // Nothing below touches `this` once the callable runs.
        const std::shared_ptr<F> fn = fn_;
        CallbackScope scope(std::move(strong));
        (*fn)(std::forward<Args>(args)...);
    }

    // The state identity, for diagnostics and tests; never dereferenced here.
    const WeakSelfState* state_address() const { return raw_; }

private:
    WeakSelfState* raw_;
    std::weak_ptr<WeakSelfState> weak_;
    std::shared_ptr<F> fn_;
};

} // namespace detail

// Lets code that calls out learn whether the call destroyed the object.
class AliveToken {
public:
    AliveToken() = default;
    explicit AliveToken(std::weak_ptr<detail::WeakSelfState> state) : state_(std::move(state)) {}

    bool alive() const
    {
        auto s = state_.lock();
        return s && !s->ended;
    }

private:
    std::weak_ptr<detail::WeakSelfState> state_;
};

// A non-owning reference that reads as null once its object is destroyed.
template <typename T>
class WeakRef {
public:
    WeakRef() = default;
    WeakRef(T* object) : ptr_(object), token_(object ? object->alive_token() : AliveToken{}) {}

    T* get() const { return ptr_ && token_.alive() ? ptr_ : nullptr; }
    explicit operator bool() const { return get() != nullptr; }
    void reset() { *this = WeakRef{}; }

private:
    T* ptr_ = nullptr;
    AliveToken token_;
};

// Base for objects that hand out callbacks which must fall silent once the
// object is gone. Only the object owns its state; callbacks hold it weakly.
// Guarded callbacks run on the thread that owns the object (the UI thread).
template <typename T>
class EnableWeakSelf {
public:
    EnableWeakSelf() : state_(std::make_shared<detail::WeakSelfState>()) {}
    ~EnableWeakSelf() { end_weak_self_(); }

    EnableWeakSelf(const EnableWeakSelf&) = delete;
    EnableWeakSelf& operator=(const EnableWeakSelf&) = delete;

    template <typename F>
    auto guarded(F&& fn) const
    {
        // The object is complete here, so this names the most derived type.
        if (state_ && !state_->type)
            state_->type = &typeid_of_self_();
        return detail::Guarded<std::decay_t<F>>(state_.get(), state_, std::forward<F>(fn));
    }

    // True while one of the object's own guarded callbacks runs: destroying
    // the object now would pull it from under that callback, so owners hand
    // it to a deferred deletion instead.
    bool in_own_callback() const { return state_ && state_->depth > 0; }

    AliveToken alive_token() const { return AliveToken(state_); }

protected:
    // The first step of every deriving destructor: from here on all guarded
    // callbacks of the object do nothing. A callback running now keeps only the
    // state alive, not the object.
    void end_weak_self_()
    {
        if (!state_)
            return;
        if (state_->depth > 0)
            detail::report_destroyed_in_own_callback(state_->type ? *state_->type : typeid(T));
        state_->ended = true;
        state_.reset();
    }

private:
    const std::type_info& typeid_of_self_() const
    {
        if constexpr (std::is_polymorphic_v<T>)
            return dynamic_type_of_(static_cast<const T&>(*this));
        else
            return typeid(T);
    }

    static const std::type_info& dynamic_type_of_(const T& self) { return typeid(self); }

    std::shared_ptr<detail::WeakSelfState> state_;
};

} // namespace tk
