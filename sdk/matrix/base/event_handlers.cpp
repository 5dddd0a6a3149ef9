#include "matrix/base/event_handlers.hpp"

#include <exception>

#include "matrix/core/log.hpp"

namespace matrix {

void EventHandlerHandle::remove() const {
  if (auto registry = registry_.lock()) registry->remove(id_);
}

std::shared_ptr<EventHandlerRegistry> EventHandlerRegistry::create() {
  return std::shared_ptr<EventHandlerRegistry>(new EventHandlerRegistry());
}

EventHandlerHandle EventHandlerRegistry::add_(Kind kind, std::optional<std::string> type, bool include_redacted,
                                              std::shared_ptr<void> handler) {
  std::lock_guard lock(mutex_);
  Entry entry{next_id_++, kind, std::move(type), include_redacted, std::move(handler)};
  entries_.push_back(entry);
  return EventHandlerHandle(weak_from_this(), entry.id);
}

EventHandlerHandle EventHandlerRegistry::add_timeline_handler(std::string type, bool include_redacted,
                                                              TimelineHandler handler) {
  return add_(Kind::Timeline, std::move(type), include_redacted, std::make_shared<TimelineHandler>(std::move(handler)));
}

EventHandlerHandle EventHandlerRegistry::add_state_handler(std::string type, StateHandler handler) {
  return add_(Kind::State, std::move(type), true, std::make_shared<StateHandler>(std::move(handler)));
}

EventHandlerHandle EventHandlerRegistry::add_typing_handler(TypingHandler handler) {
  return add_(Kind::Typing, std::string("m.typing"), true, std::make_shared<TypingHandler>(std::move(handler)));
}

EventHandlerHandle EventHandlerRegistry::add_account_data_handler(std::optional<std::string> type,
                                                                  AccountDataHandler handler) {
  return add_(Kind::AccountData, std::move(type), true, std::make_shared<AccountDataHandler>(std::move(handler)));
}

EventHandlerHandle EventHandlerRegistry::add_to_device_handler(std::string type, ToDeviceHandler handler) {
  return add_(Kind::ToDevice, std::move(type), true, std::make_shared<ToDeviceHandler>(std::move(handler)));
}

EventHandlerHandle EventHandlerRegistry::add_room_verification_request_handler(VerificationRequestHandler handler) {
  return add_(Kind::RoomVerification, std::nullopt, true,
              std::make_shared<VerificationRequestHandler>(std::move(handler)));
}

void EventHandlerRegistry::remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
}

std::size_t EventHandlerRegistry::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::vector<EventHandlerRegistry::Entry> EventHandlerRegistry::matching_(Kind kind, const std::string& type) const {
  std::lock_guard lock(mutex_);
  std::vector<Entry> out;
  for (const auto& e : entries_)
    if (e.kind == kind && (!e.type || *e.type == type)) out.push_back(e);
  return out;
}

bool EventHandlerRegistry::has_room_verification_handlers() const {
  std::lock_guard lock(mutex_);
  for (const auto& e : entries_)
    if (e.kind == Kind::RoomVerification) return true;
  return false;
}

template <class Fn, class Event>
void EventHandlerRegistry::call_all_(Kind kind, const std::string& type, const Event& event, bool redacted) {
  // Called outside the lock, so a handler may add or remove handlers; each
  // entry is checked again right before its call so a removal takes effect
  // for the rest of this event too.
  for (const auto& entry : matching_(kind, type)) {
    if (redacted && !entry.include_redacted) continue;
    bool still_registered = false;
    {
      std::lock_guard lock(mutex_);
      for (const auto& e : entries_)
        if (e.id == entry.id) still_registered = true;
    }
    if (!still_registered) continue;
    try {
      (*static_cast<Fn*>(entry.handler.get()))(event);
    } catch (const std::exception& e) {
      log::get(log::kTarget)->warn("event handler for {} failed: {}", type, e.what());
    } catch (...) {
      log::get(log::kTarget)->warn("event handler for {} failed", type);
    }
  }
}

void EventHandlerRegistry::dispatch_timeline(const RoomTimelineEvent& event) {
  call_all_<TimelineHandler>(Kind::Timeline, event.type, event, event.redacted);
}

void EventHandlerRegistry::dispatch_state(const RoomStateEvent& event) {
  call_all_<StateHandler>(Kind::State, event.type, event, false);
}

void EventHandlerRegistry::dispatch_typing(const TypingEvent& event) {
  call_all_<TypingHandler>(Kind::Typing, "m.typing", event, false);
}

void EventHandlerRegistry::dispatch_account_data(const GlobalAccountDataEvent& event) {
  call_all_<AccountDataHandler>(Kind::AccountData, event.type, event, false);
}

void EventHandlerRegistry::dispatch_to_device(const ToDeviceEvent& event) {
  call_all_<ToDeviceHandler>(Kind::ToDevice, event.type, event, false);
}

void EventHandlerRegistry::dispatch_room_verification_request(const VerificationRequestEvent& event) {
  call_all_<VerificationRequestHandler>(Kind::RoomVerification, kVerificationRequestType, event, false);
}

}  // namespace matrix
