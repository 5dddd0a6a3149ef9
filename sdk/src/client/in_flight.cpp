#include "client/in_flight.hpp"

namespace morvane_sdk_ffi::client {
namespace {

void report(SendHandler* handler, std::uint32_t count) {
  if (!handler) return;
  std::lock_guard lock(handler->mutex);
  if (handler->bridge) handler->bridge->on_inflight_changed(count);
}

}  // namespace

InFlightGuard InFlightCtx::guard(std::string_view label) const { return InFlightGuard(*this, label); }

InFlightGuard::InFlightGuard(const InFlightCtx& ctx, std::string_view label)
    : count_(ctx.count_), handler_(ctx.handler_), label_(label) {
  // Each report carries the value its own change produced; the change itself
  // happens outside the holder's mutex, so concurrent reports may arrive out
  // of order and in_flight_count stays the exact figure.
  const std::uint32_t now = count_->fetch_add(1) + 1;
  report(handler_.get(), now);
}

InFlightGuard::~InFlightGuard() {
  if (!count_) return;  // moved from
  const std::uint32_t now = count_out(*count_);
  report(handler_.get(), now);
}

std::uint32_t count_out(std::atomic<std::uint32_t>& count) {
  // Guards count out only what they counted in, so 0 is never seen here in
  // practice; should it be, the counter stays at 0 rather than wrapping.
  std::uint32_t previous = count.load();
  while (previous != 0 && !count.compare_exchange_weak(previous, previous - 1)) {
  }
  return previous == 0 ? 0 : previous - 1;
}

}  // namespace morvane_sdk_ffi::client
