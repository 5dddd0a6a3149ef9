#pragma once

// The count of engine operations in flight for one engine object. Every long
// operation holds an InFlightGuard while it runs; each change of the count is
// reported to the application at once through on_inflight_changed.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "client/send_handler.hpp"

namespace morvane_sdk_ffi::client {

class InFlightGuard;

// What a task keeps so that it can create guards later, without the engine
// object: a share of the counter and of the callback holder that was attached
// when the context was taken (none when none was). Copies share both.
class InFlightCtx {
 public:
  InFlightCtx(std::shared_ptr<std::atomic<std::uint32_t>> count, std::shared_ptr<SendHandler> handler)
      : count_(std::move(count)), handler_(std::move(handler)) {}

  // `label` names the operation; a fixed text of the program.
  InFlightGuard guard(std::string_view label = {}) const;

  std::uint32_t count() const { return count_->load(); }
  const std::shared_ptr<SendHandler>& handler() const { return handler_; }

 private:
  friend class InFlightGuard;
  std::shared_ptr<std::atomic<std::uint32_t>> count_;
  std::shared_ptr<SendHandler> handler_;
};

// Counts one operation in when made and out exactly once when destroyed,
// whichever way the operation ends. Both changes are reported through the
// holder taken from the context, under its mutex. A moved-from guard counts
// nothing out.
class InFlightGuard {
 public:
  explicit InFlightGuard(const InFlightCtx& ctx, std::string_view label = {});
  InFlightGuard(InFlightGuard&& other) noexcept = default;
  InFlightGuard(const InFlightGuard&) = delete;
  InFlightGuard& operator=(const InFlightGuard&) = delete;
  InFlightGuard& operator=(InFlightGuard&&) = delete;
  ~InFlightGuard();

  std::string_view label() const { return label_; }

 private:
  std::shared_ptr<std::atomic<std::uint32_t>> count_;
  std::shared_ptr<SendHandler> handler_;
  std::string_view label_;
};

// Lowers `count` by one without going below zero; returns the new value.
std::uint32_t count_out(std::atomic<std::uint32_t>& count);

}  // namespace morvane_sdk_ffi::client
