#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "matrix/base/sync_events.hpp"

namespace matrix {

class EventHandlerRegistry;

// Identifies one registered handler. Copies name the same handler; remove()
// on any of them unregisters it (again is harmless), also after the registry
// is gone.
class EventHandlerHandle {
 public:
  EventHandlerHandle() = default;

  void remove() const;
  bool valid() const { return id_ != 0; }
  std::uint64_t id() const { return id_; }

 private:
  friend class EventHandlerRegistry;
  EventHandlerHandle(std::weak_ptr<EventHandlerRegistry> registry, std::uint64_t id)
      : registry_(std::move(registry)), id_(id) {}

  std::weak_ptr<EventHandlerRegistry> registry_;
  std::uint64_t id_ = 0;
};

// Removes its handler when it goes out of scope.
class ScopedEventHandler {
 public:
  ScopedEventHandler() = default;
  explicit ScopedEventHandler(EventHandlerHandle handle) : handle_(std::move(handle)) {}
  ScopedEventHandler(ScopedEventHandler&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  ScopedEventHandler& operator=(ScopedEventHandler&& other) noexcept {
    if (this != &other) {
      handle_.remove();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  ~ScopedEventHandler() { handle_.remove(); }

  const EventHandlerHandle& handle() const { return handle_; }

 private:
  EventHandlerHandle handle_;
};

// Handlers of synced events, by kind and type. The sync calls them on a
// runtime thread, one at a time, in the order the events came in; a handler
// must return quickly and spawn any longer work of its own. A handler that
// throws is logged and skipped. Handlers may be added and removed from any
// thread, also from inside a handler; a removed handler is not called again
// once remove() has returned, unless it is running at that moment.
class EventHandlerRegistry : public std::enable_shared_from_this<EventHandlerRegistry> {
 public:
  using TimelineHandler = std::function<void(const RoomTimelineEvent&)>;
  using StateHandler = std::function<void(const RoomStateEvent&)>;
  using TypingHandler = std::function<void(const TypingEvent&)>;
  using AccountDataHandler = std::function<void(const GlobalAccountDataEvent&)>;
  using ToDeviceHandler = std::function<void(const ToDeviceEvent&)>;
  using VerificationRequestHandler = std::function<void(const VerificationRequestEvent&)>;

  static std::shared_ptr<EventHandlerRegistry> create();

  // Room timeline events of `type` (message-like and state events alike).
  // Redacted events are passed only with `include_redacted`.
  EventHandlerHandle add_timeline_handler(std::string type, bool include_redacted, TimelineHandler handler);
  // Current-state events of `type`, from required state and from the timeline.
  EventHandlerHandle add_state_handler(std::string type, StateHandler handler);
  EventHandlerHandle add_typing_handler(TypingHandler handler);
  // Global account data of `type`, or of every type with nullopt.
  EventHandlerHandle add_account_data_handler(std::optional<std::string> type, AccountDataHandler handler);
  EventHandlerHandle add_to_device_handler(std::string type, ToDeviceHandler handler);
  // In-room verification requests addressed to the signed-in user.
  EventHandlerHandle add_room_verification_request_handler(VerificationRequestHandler handler);

  void remove(std::uint64_t id);
  std::size_t size() const;

  // --- called by the sync processing ---
  void dispatch_timeline(const RoomTimelineEvent& event);
  void dispatch_state(const RoomStateEvent& event);
  void dispatch_typing(const TypingEvent& event);
  void dispatch_account_data(const GlobalAccountDataEvent& event);
  void dispatch_to_device(const ToDeviceEvent& event);
  void dispatch_room_verification_request(const VerificationRequestEvent& event);
  bool has_room_verification_handlers() const;

 private:
  EventHandlerRegistry() = default;

  enum class Kind { Timeline, State, Typing, AccountData, ToDevice, RoomVerification };
  struct Entry {
    std::uint64_t id = 0;
    Kind kind = Kind::Timeline;
    std::optional<std::string> type;  // nullopt: any type
    bool include_redacted = false;
    std::shared_ptr<void> handler;    // the std::function of its kind
  };

  EventHandlerHandle add_(Kind kind, std::optional<std::string> type, bool include_redacted,
                          std::shared_ptr<void> handler);
  std::vector<Entry> matching_(Kind kind, const std::string& type) const;
  template <class Fn, class Event>
  void call_all_(Kind kind, const std::string& type, const Event& event, bool redacted);

  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::vector<Entry> entries_;  // in registration order
};

}  // namespace matrix
