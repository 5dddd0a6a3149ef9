#pragma once

// The room's live call-related sticky events as the call code reads them,
// sending a sticky event, and the invitation watcher that follows them.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "matrix/base/room.hpp"
#include "matrix/client/client.hpp"
#include "matrix/client/sticky_events.hpp"

namespace morvane_sdk_ffi::client::rtc::sticky {

inline constexpr std::string_view kInviteWatcherJob = "rtc-invite-watcher";
inline constexpr std::chrono::milliseconds kPassGap{250};

struct StickyEntry {
  std::string event_id;
  std::string sender;
  std::string event_type;
  std::string sticky_key;
  std::optional<std::string> sender_device;
  nlohmann::json content;
  std::uint64_t origin_ts = 0;
  std::uint64_t duration_ms = 0;
  bool encrypted = false;

  // A content holding nothing but its sticky keys: a taken-back event.
  bool is_withdrawal() const;
  bool operator==(const StickyEntry&) const = default;
};

// The call types' sticky store of the account `own_user_id` names.
std::shared_ptr<matrix::StickyEventStore> store_for(const std::string& own_user_id);

// Turns one stored sticky event into an entry; none when it does not parse.
std::optional<StickyEntry> entry_from(const matrix::StickyEvent& event);

// The room's live call-related sticky entries, in the store's order. Parses
// each event once while its id and expiry stay the same.
std::vector<StickyEntry> live_entries(const matrix::Room& room);
// The same from a given list of live store events (what live_entries reads).
std::vector<StickyEntry> live_entries_from(const std::string& own_user_id, const std::string& room_id,
                                           const std::vector<matrix::StickyEvent>& events);
// How many parses the cache saved and did, for the tests.
struct ParseCounts {
  std::uint64_t parsed = 0;
  std::uint64_t reused = 0;
};
ParseCounts parse_counts();
// Whether the parse cache holds a record for (own user, room).
bool has_cache_record(const std::string& own_user_id, const std::string& room_id);

std::chrono::nanoseconds clamp_sticky(std::chrono::nanoseconds duration);

// Wall-clock milliseconds since the Unix epoch; 0 before the epoch.
std::uint64_t now_ms();
std::uint64_t ms_since_epoch(std::chrono::system_clock::time_point at);

// Keeps passes of a watching loop at least `min_gap` apart.
struct PassGate {
  std::optional<std::chrono::steady_clock::time_point> last_pass;
  std::chrono::steady_clock::duration min_gap = kPassGap;

  std::chrono::steady_clock::duration delay(std::chrono::steady_clock::time_point now) const;
};

// The user ids of the account's "m.ignored_user_list"; empty on any failure.
std::set<std::string> ignored_users(matrix::Client& client);

struct StickySendError {
  std::string message;
  // The homeserver has no sticky events: a plain send may stand in.
  bool unsupported = false;
};
struct StickySendResult {
  std::string event_id;
  std::optional<StickySendError> error;
};

// Sends `content` into the room as a sticky event of `event_type`.
asio::awaitable<StickySendResult> send_sticky(std::shared_ptr<matrix::Client> client, std::string room_id,
                                              std::string event_type, nlohmann::json content,
                                              std::chrono::nanoseconds duration);

// Body of "rtc-invite-watcher": one invitation watcher per joined room, for
// as long as the client's room updates flow.
asio::awaitable<void> watch_invites(std::shared_ptr<matrix::Client> client);
// One room's watcher: a pass at its start, then one after each change of the
// room's sticky events or of the ignore list, at most one per 250 ms.
asio::awaitable<void> watch_room_invites(std::shared_ptr<matrix::Client> client, std::shared_ptr<matrix::Room> room);

}  // namespace morvane_sdk_ffi::client::rtc::sticky
