#include "client/close_stores.hpp"

#include <future>
#include <thread>

#include "client/logging.hpp"
#include "matrix/core/log.hpp"

namespace morvane_sdk_ffi::client::session {

bool close_stores_and_drop(std::shared_ptr<matrix::Client> client, std::chrono::milliseconds limit) {
  if (!client) return true;
  std::promise<void> closed;
  auto done = closed.get_future();
  // The closer owns the client, so a closing that outlives the wait still
  // has everything it touches.
  std::thread closer([c = std::move(client), closed = std::move(closed)]() mutable {
    c->pause_stores();
    closed.set_value();
  });
  if (done.wait_for(limit) == std::future_status::ready) {
    closer.join();
    return true;
  }
  closer.detach();
  matrix::log::get(kEngineLogTarget)->warn("closing stores: timed out");
  return false;
}

}  // namespace morvane_sdk_ffi::client::session
