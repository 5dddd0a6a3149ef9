#include "tk/post_gate.hpp"

#include <utility>

namespace tk {

PostGate::PostGate(PostFn post) : shared_(std::make_shared<Shared>())
{
    shared_->post = std::move(post);
}

PostGate::~PostGate() { close(); }

UiPosterFn PostGate::poster() const
{
    return UiPosterFn([shared = shared_](std::function<void()> task) {
        // Held while posting, so close() cannot finish under a post in flight.
        std::lock_guard lock(shared->mutex);
        if (shared->post)
            shared->post(std::move(task));
    });
}

void PostGate::close()
{
    PostFn dropped;
    {
        std::lock_guard lock(shared_->mutex);
        dropped = std::move(shared_->post);
        shared_->post = nullptr;
    }
    // `dropped` goes outside the lock: its captures may be anything.
}

bool PostGate::is_open() const
{
    std::lock_guard lock(shared_->mutex);
    return static_cast<bool>(shared_->post);
}

} // namespace tk
