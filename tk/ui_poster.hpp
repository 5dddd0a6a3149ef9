#pragma once

#include <functional>
#include <utility>

namespace tk {

// Hands callables to the UI thread through a poster function (a queued call into
// the UI event loop). Callable from any thread if the poster is.
template <typename P>
class UiPoster {
public:
    UiPoster() = default;
    explicit UiPoster(P poster) : poster_(std::move(poster)) {}

    // An empty poster throws std::bad_function_call: posting into nowhere is a
    // programming error.
    template <typename F>
    void operator()(F fn) const
    {
        poster_(std::function<void()>(std::move(fn)));
    }

    explicit operator bool() const { return static_cast<bool>(poster_); }

private:
    P poster_;
};

using UiPosterFn = UiPoster<std::function<void(std::function<void()>)>>;

} // namespace tk
