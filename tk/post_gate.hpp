#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "tk/ui_poster.hpp"

namespace tk {

// Stands between posting threads and a UI object's queue (a surface's or the
// shell's). The owner closes it first thing when it goes away; a post that
// arrives afterwards, from any thread, is dropped instead of reaching a
// destroyed object. Posts that were queued before the close still run, and
// their guards decide.
class PostGate {
public:
    using PostFn = std::function<void(std::function<void()>)>;

    explicit PostGate(PostFn post);
    ~PostGate();

    PostGate(const PostGate&) = delete;
    PostGate& operator=(const PostGate&) = delete;

    // A poster for workers; it may outlive the gate and its owner.
    UiPosterFn poster() const;

    // Waits for a post in progress on another thread, then drops all later ones.
    void close();
    bool is_open() const;

private:
    struct Shared {
        mutable std::mutex mutex;
        PostFn post;
    };

    std::shared_ptr<Shared> shared_;
};

} // namespace tk
