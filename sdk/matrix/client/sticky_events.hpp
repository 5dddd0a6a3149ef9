#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/base/event_handlers.hpp"
#include "matrix/runtime/broadcast.hpp"

namespace matrix {

// Sticky events (MSC4354): room events the server keeps handing out for a
// stated span, one per (type, sender, sticky key). The query parameter that
// asks the server to make a sent event sticky, and the feature it advertises.
inline constexpr const char* kStickyDurationParam = "org.matrix.msc4354.sticky_duration_ms";
inline constexpr const char* kStickyEventsFeature = "org.matrix.msc4354";
// Longest span honoured, whatever an event claims.
inline constexpr std::uint64_t kMaxStickyDurationMs = 3'600'000;

struct StickyEvent {
  std::string event_id;
  std::string event_type;
  std::string sender;
  std::string sticky_key;
  // The event as received, or its decrypted form for a decrypted event.
  nlohmann::json raw;
  bool decrypted = false;
  // The sending device, when a decryption names it.
  std::optional<std::string> sender_device;
  // Milliseconds since the Unix epoch after which the event is no longer live.
  std::uint64_t expires_at_ms = 0;
};

// The sticky span an event carries, in milliseconds: the "sticky" object's
// "duration_ms" (or its unstable "msc4354_sticky" twin); none for an event
// that is not sticky.
std::optional<std::uint64_t> sticky_duration_ms(const nlohmann::json& raw);
// The content's sticky key: "sticky_key", else "msc4354_sticky_key" when the
// former is absent; none when the one taken is not a string.
std::optional<std::string> content_sticky_key(const nlohmann::json& raw);

// The sticky events of one account's rooms, for the types it was made for.
// Fed by the sync through the handlers attach() registers, read by anyone.
// Safe from any thread.
class StickyEventStore {
 public:
  explicit StickyEventStore(std::vector<std::string> types);

  // The store of `own_user_id` (empty for a client without a user), made on
  // first use for `types` and kept for the process.
  static std::shared_ptr<StickyEventStore> for_user(const std::string& own_user_id,
                                                    const std::vector<std::string>& types);

  // Registers the timeline handlers that feed the store; the caller removes
  // them when the sync stops.
  std::vector<EventHandlerHandle> attach(EventHandlerRegistry& handlers);

  // Keeps `raw` when it is a sticky event of one of the store's types and
  // newer than what is held under its key. `received_ms` bounds the start of
  // its span, so a skewed server clock cannot stretch it.
  void ingest(const std::string& room_id, const nlohmann::json& raw, std::uint64_t received_ms,
              bool decrypted = false, std::optional<std::string> sender_device = std::nullopt);

  // The room's events still live at `now_ms`, in key order.
  std::vector<StickyEvent> live_events(const std::string& room_id, std::uint64_t now_ms) const;

  // Ticks once per change of the room's sticky events.
  Broadcast<std::uint64_t>::Receiver subscribe(const std::string& room_id);
  // Ends every subscription.
  void close();

 private:
  using Key = std::tuple<std::string, std::string, std::string>;  // type, sender, sticky key
  struct RoomEvents {
    std::map<Key, StickyEvent> events;
    std::optional<Broadcast<std::uint64_t>> changes;
    std::uint64_t version = 0;
  };

  const std::vector<std::string> types_;
  mutable std::mutex mutex_;
  std::map<std::string, RoomEvents> rooms_;
  bool closed_ = false;
};

}  // namespace matrix
