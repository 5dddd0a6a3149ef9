#include "morvane_ffi/persist_session.hpp"

#include <cstdio>
#include <exception>
#include <string>

#include "app/session_persist_queue.hpp"

namespace morvane_ffi {

void persist_session(std::string_view user_id, std::string_view session_json) noexcept {
  // Only the queue's own failures can land here (allocation, a broken mutex);
  // their texts never quote the session.
  try {
    morvane::session_persist_queue().enqueue(std::string(user_id), std::string(session_json));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[morvane] %s threw: %s (dropped)\n", "persist_session", e.what());
  } catch (...) {
    std::fprintf(stderr, "[morvane] %s threw non-exception (dropped)\n", "persist_session");
  }
}

}  // namespace morvane_ffi
