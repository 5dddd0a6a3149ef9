#pragma once

#include <memory>
#include <utility>
#include <vector>

namespace tk {

class Host;

namespace detail {

// The host each widget under construction on this thread belongs to.
std::vector<Host*>& pending_host_stack();

// Widgets are created here so that each one takes its host at construction.
template <typename T, typename... Args>
std::unique_ptr<T> create_impl(Host* host, Args&&... args)
{
    auto& stack = pending_host_stack();
    stack.push_back(host);
    struct Pop {
        ~Pop() { pending_host_stack().pop_back(); }
    } pop;
    return std::unique_ptr<T>(new T(std::forward<Args>(args)...));
}

} // namespace detail

} // namespace tk
