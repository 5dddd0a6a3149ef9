#include "tk/weak_self.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>

namespace tk::detail {

namespace {

std::atomic<std::int32_t> g_destroyed_in_own_callback{0};

} // namespace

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
