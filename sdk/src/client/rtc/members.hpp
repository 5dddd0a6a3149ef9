#pragma once

// Call members of one device, read from legacy (MSC3401) call-membership
// state, and the check that a member's sender really belongs to the room.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/base/room.hpp"

namespace morvane_sdk_ffi::client::rtc::members {

// Join times and timestamps at or above this are stored as 0.
inline constexpr std::uint64_t kMaxJsonSafeMs = std::uint64_t{1} << 53;
inline constexpr std::uint64_t kLegacyDefaultExpiresMs = 14'400'000;
inline constexpr std::uint64_t kLegacyMaxAgeMs = 86'400'000;

struct LkFocus {
  std::string service_url;
  std::string alias;
  std::optional<std::string> sfu_url;
  std::optional<std::string> server_name;

  bool operator==(const LkFocus&) const = default;
};

struct CallMember {
  std::optional<std::uint64_t> created_ts;
  std::string user_id;
  std::string device_id;
  std::string entry_key;
  std::string focus_selection;
  std::vector<LkFocus> foci;
  std::string member_id;
  std::optional<std::string> intent;
  std::optional<std::vector<std::string>> capabilities;
  std::uint64_t joined_ms = 0;
  bool is_mrtc = false;

  std::pair<std::string, std::string> key() const { return {user_id, device_id}; }
  std::string session_tag() const;
};

using DeviceKey = std::pair<std::string, std::string>;  // user id, device id

// The members of one legacy call-membership event that are live at `now_ms`,
// without the device `exclude` names. Any content form: the list form, the
// single-membership form, or the empty form (no member).
std::vector<CallMember> members_from_event_json(const nlohmann::json& content, const std::string& state_key,
                                                const std::string& sender, std::uint64_t origin_server_ts,
                                                const std::optional<DeviceKey>& exclude, std::uint64_t now_ms);

std::uint64_t legacy_started_ms(std::optional<std::uint64_t> created_ts, std::uint64_t origin_server_ts);
std::uint64_t legacy_join_ms(std::optional<std::uint64_t> created_ts, std::uint64_t origin_server_ts);
std::uint64_t legacy_expiry_ms(std::optional<std::uint64_t> created_ts, std::uint64_t origin_server_ts,
                               std::uint64_t expires_ms);

// --- sender checks ---

enum class SenderCheckMode { Strict, Lenient, LocalStrict };

// One member lookup: the store answered (with the member's membership, none
// when it holds no such member), or it could not answer.
struct SenderLookup {
  bool known = false;
  std::optional<std::string> membership;

  static SenderLookup unknown() { return {}; }
  static SenderLookup of(std::optional<std::string> membership) { return {true, std::move(membership)}; }
  // "Unknown", "Known(None)" or "Known(Some(\"join\"))", for the log.
  std::string describe() const;
};

bool judge_sender(const SenderLookup& lookup, std::optional<bool> cached, SenderCheckMode mode);
std::optional<bool> lasting_verdict(const SenderLookup& lookup, SenderCheckMode mode);

// Verdicts of earlier checks, per (own user id, room id, sender), for the
// lookups that fail. Process-wide through verdicts().
class VerdictCache {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kPruneAt = 2048;
  static constexpr std::chrono::seconds kPruneAge{300};

  std::optional<bool> get(const std::string& own_user_id, const std::string& room_id, const std::string& sender,
                          Clock::time_point now, Clock::duration lifetime) const;
  void set(const std::string& own_user_id, const std::string& room_id, const std::string& sender, bool verdict,
           Clock::time_point now);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::tuple<std::string, std::string, std::string>, std::pair<bool, Clock::time_point>> entries_;
};

VerdictCache& verdicts();

// How a sender is looked up in the room; a test puts a failing one here.
// `may_fetch` says whether the member list may still be loaded in this run.
using MemberLookup = std::function<SenderLookup(const matrix::Room& room, const std::string& user_id,
                                                SenderCheckMode mode, bool& may_fetch)>;
SenderLookup lookup_sender(const matrix::Room& room, const std::string& user_id, SenderCheckMode mode,
                           bool& may_fetch);

// The texts of `senders` that count as call members of `room`.
std::set<std::string> senders_to_keep(const matrix::Room& room, const std::vector<std::string>& senders,
                                      SenderCheckMode mode, const MemberLookup& lookup = lookup_sender);

std::vector<CallMember> retain_senders(std::vector<CallMember> members, const std::set<std::string>& kept);
std::vector<CallMember> without_ignored(std::vector<CallMember> members, const std::set<std::string>& ignored);

// The room's live legacy call members from the local state, sender-checked.
std::vector<CallMember> read_call_members(const matrix::Room& room, const std::optional<DeviceKey>& exclude,
                                          SenderCheckMode mode, std::uint64_t now_ms);

}  // namespace morvane_sdk_ffi::client::rtc::members
