#include "tk/weak_self.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <vector>

namespace tk::detail {

namespace {

std::atomic<std::int32_t> g_destroyed_in_own_callback{0};

struct CallbackNesting {
    std::int32_t depth = 0;
    std::vector<std::shared_ptr<void>> kept;
};

CallbackNesting& nesting()
{
    thread_local CallbackNesting n;
    return n;
}

} // namespace

std::int32_t running_callback_depth() { return nesting().depth; }

bool keep_until_callbacks_return(std::shared_ptr<void>& doomed)
{
    auto& n = nesting();
    if (!doomed || n.depth == 0)
        return false;
    n.kept.push_back(std::move(doomed));
    return true;
}

void enter_callback_() { ++nesting().depth; }

void leave_callback_()
{
    auto& n = nesting();
    if (--n.depth > 0 || n.kept.empty())
        return;
    // Destructors may run callbacks and keep more; release in rounds, oldest first.
    while (!n.kept.empty()) {
        auto batch = std::move(n.kept);
        n.kept.clear();
        for (auto& obj : batch)
            obj.reset();
    }
}

std::int32_t destroyed_in_own_callback_count() { return g_destroyed_in_own_callback.load(); }

void report_destroyed_in_own_callback(const std::type_info& type)
{
    g_destroyed_in_own_callback.fetch_add(1);
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    const char* name = (status == 0 && demangled) ? demangled : type.name();
    std::fprintf(stderr,
                 "[morvane] %s was destroyed from inside one of its own guarded() callbacks; the rest of that "
                 "callback runs on a destroyed object\n",
                 name);
    std::free(demangled);
}

} // namespace tk::detail
