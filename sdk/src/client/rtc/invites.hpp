#pragma once

// Incoming call invitations: which rings of a room are live for us now, what
// changed since the last pass, and the queue of declines we send back.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "client/rtc/sticky.hpp"
#include "matrix/base/room.hpp"
#include "matrix/client/client.hpp"

namespace morvane_sdk_ffi::client::rtc::invites {

inline constexpr std::uint64_t kMaxRingMs = 120'000;
inline constexpr std::uint64_t kMaxStickyMs = 3'600'000;
inline constexpr std::uint64_t kAnsweredSlackMs = 5'000;
inline constexpr std::size_t kMaxActiveInvites = 8;
inline constexpr std::size_t kAnnouncedIdsKept = 256;

// The room facts of one pass.
struct InviteInputs {
  std::string own_user_id;
  std::function<bool(const std::string&)> is_joined;
  std::function<bool(const std::string&)> slot_open;
  std::function<bool(const std::string&)> may_notify_room;
  std::function<bool(const std::string&)> is_ignored;
  std::function<std::optional<std::uint64_t>(const std::string&)> first_seen;
  std::function<bool(const std::string&)> is_direct_target;
  bool room_encrypted = false;
};

struct ActiveInvite {
  std::string event_id;
  std::string sender;
  std::string slot_id;
  std::uint64_t remaining_ms = 0;

  bool operator==(const ActiveInvite&) const = default;
};

struct Started {
  ActiveInvite invite;
};
struct Ended {
  std::string event_id;
};
using InviteChange = std::variant<Started, Ended>;

bool same_slot(std::string_view a, std::string_view b);

std::vector<ActiveInvite> active_invites(const std::vector<sticky::StickyEntry>& entries, const InviteInputs& inputs,
                                         std::uint64_t now_ms);
std::pair<std::vector<InviteChange>, std::vector<std::string>> diff_invites(const std::vector<std::string>& previous,
                                                                            const std::vector<ActiveInvite>& current);
using FirstSeen = std::map<std::string, std::uint64_t>;
FirstSeen note_first_seen(FirstSeen& map, const std::vector<std::string>& live_ids, std::uint64_t now_ms);

// The last announced invitation ids, so that one ring rings once.
class AnnouncedIds {
 public:
  bool claim(const std::string& id);

 private:
  std::deque<std::string> ids_;
};

using RoomKey = std::pair<std::string, std::string>;  // own user id, room id
template <class T>
struct Store {
  std::mutex mutex;
  T value;
};
Store<std::map<RoomKey, FirstSeen>>& first_seen_store();
Store<std::map<RoomKey, std::vector<std::string>>>& announced_store();
Store<AnnouncedIds>& announced_ids();

// Whether a ring that came as a timeline event is ours to announce: not when
// the sticky pass owns it, and only once.
bool claim_legacy_ring(const matrix::Room& room, const std::string& event_id);

// One invitation pass for the room: reports started and ended invitations
// through the account's call-event sink.
void notify_active(matrix::Client& client, const matrix::Room& room);

// --- declines ---

inline constexpr std::chrono::seconds kDeclineRetryDelay{2};
inline constexpr std::uint64_t kDeclineWarnGapMs = 30'000;

nlohmann::json decline_body(const std::string& event_id);

// Sends the decline, as a sticky event when the homeserver has them and as
// a plain event otherwise. Fails with "send decline: " and the reason.
asio::awaitable<matrix::Status> send_decline(std::shared_ptr<matrix::Client> client, std::string room_id,
                                             std::string event_id);

// Queues a decline; one background worker per process sends them in order.
void queue_decline(const asio::any_io_executor& executor, std::shared_ptr<matrix::Client> client,
                   std::string room_id, std::string event_id);

// Whether a warning about a failed decline may be logged at `now_ms`;
// records it when so. Warnings come at most once per 30 s.
bool decline_warning_due(std::uint64_t now_ms);

}  // namespace morvane_sdk_ffi::client::rtc::invites
