#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/api/url.hpp"
#include "matrix/core/result.hpp"

namespace matrix {

// ---- Request -------------------------------------------------------------

// One [type, state_key] pair of required state; "*" and "$LAZY" keep the
// meaning the server gives them.
struct RequiredStateEntry {
  std::string type;
  std::string state_key;
  friend bool operator==(const RequiredStateEntry&, const RequiredStateEntry&) = default;
};

struct SlidingSyncListFilters {
  std::optional<bool> is_dm;
  std::optional<bool> is_invite;
  std::optional<std::vector<std::string>> spaces;
  // A nullopt entry stands for rooms without a type (JSON null).
  std::optional<std::vector<std::optional<std::string>>> room_types;
  std::optional<std::vector<std::optional<std::string>>> not_room_types;
  friend bool operator==(const SlidingSyncListFilters&, const SlidingSyncListFilters&) = default;
};

struct SlidingSyncListConfig {
  // Inclusive [first, last] index ranges; empty means every matching room.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  std::vector<RequiredStateEntry> required_state;
  std::uint32_t timeline_limit = 0;
  std::optional<SlidingSyncListFilters> filters;
  friend bool operator==(const SlidingSyncListConfig&, const SlidingSyncListConfig&) = default;
};

struct RoomSubscription {
  std::vector<RequiredStateEntry> required_state;
  std::uint32_t timeline_limit = 0;
  friend bool operator==(const RoomSubscription&, const RoomSubscription&) = default;
};

struct ToDeviceExtensionConfig {
  bool enabled = true;
  std::optional<std::string> since;
  std::optional<std::uint32_t> limit;
  friend bool operator==(const ToDeviceExtensionConfig&, const ToDeviceExtensionConfig&) = default;
};

struct E2eeExtensionConfig {
  bool enabled = true;
  friend bool operator==(const E2eeExtensionConfig&, const E2eeExtensionConfig&) = default;
};

// Account data, receipts and typing: optionally limited to some lists and
// room subscriptions ("*" for all).
struct ScopedExtensionConfig {
  bool enabled = true;
  std::optional<std::vector<std::string>> lists;
  std::optional<std::vector<std::string>> rooms;
  friend bool operator==(const ScopedExtensionConfig&, const ScopedExtensionConfig&) = default;
};

struct SlidingSyncExtensionsConfig {
  std::optional<ToDeviceExtensionConfig> to_device;
  std::optional<E2eeExtensionConfig> e2ee;
  std::optional<ScopedExtensionConfig> account_data;
  std::optional<ScopedExtensionConfig> receipts;
  std::optional<ScopedExtensionConfig> typing;
  friend bool operator==(const SlidingSyncExtensionsConfig&, const SlidingSyncExtensionsConfig&) = default;
};

enum class SetPresence { Online, Offline, Unavailable };

struct SlidingSyncRequest {
  std::string conn_id;  // empty: the server's default connection
  std::optional<std::string> pos;
  // How long the server may wait for news; it ignores this without `pos`.
  std::chrono::milliseconds timeout{0};
  std::optional<SetPresence> set_presence;
  std::map<std::string, SlidingSyncListConfig> lists;
  std::map<std::string, RoomSubscription> room_subscriptions;
  SlidingSyncExtensionsConfig extensions;
};

nlohmann::json sliding_sync_request_body(const SlidingSyncRequest& request);
// pos, timeout and set_presence travel in the query string.
QueryParams sliding_sync_request_query(const SlidingSyncRequest& request);

// ---- Response ------------------------------------------------------------

struct SlidingSyncHero {
  std::string user_id;
  std::optional<std::string> displayname;
  std::optional<std::string> avatar_url;
};

// A room's changes. Unless `initial` is set, an absent field means unchanged;
// with `initial`, it means not set. Events stay raw JSON.
struct SlidingSyncRoom {
  // Outer optional: present in the answer; inner nullopt: removed (JSON null).
  std::optional<std::optional<std::string>> name;
  std::optional<std::optional<std::string>> avatar;
  std::optional<std::vector<SlidingSyncHero>> heroes;
  bool initial = false;
  bool expanded_timeline = false;
  std::vector<nlohmann::json> required_state;
  std::vector<nlohmann::json> timeline;
  std::optional<std::string> prev_batch;
  bool limited = false;
  std::optional<std::int64_t> num_live;
  std::optional<std::int64_t> bump_stamp;
  std::optional<std::int64_t> joined_count;
  std::optional<std::int64_t> invited_count;
  std::optional<std::int64_t> notification_count;
  std::optional<std::int64_t> highlight_count;
  // Stripped state of a room the user is invited to (or knocked on).
  std::optional<std::vector<nlohmann::json>> stripped_state;
  std::optional<bool> is_dm;
  std::optional<std::int64_t> timestamp;
  // Our membership in the room ("join", "invite", "knock", "leave", "ban"), when the server says.
  std::optional<std::string> membership;
};

struct SlidingSyncListResult {
  std::int64_t count = 0;
};

struct ToDeviceExtension {
  std::string next_batch;
  std::vector<nlohmann::json> events;
};

struct E2eeExtension {
  std::vector<std::string> device_lists_changed;
  std::vector<std::string> device_lists_left;
  std::map<std::string, std::int64_t> device_one_time_keys_count;
  // Absent when the server does not report fallback keys at all, which the
  // key upload logic must tell apart from "none left".
  std::optional<std::vector<std::string>> device_unused_fallback_key_types;
};

struct AccountDataExtension {
  std::vector<nlohmann::json> global;
  std::map<std::string, std::vector<nlohmann::json>> rooms;
};

// Receipts and typing: one ephemeral event per room.
struct EphemeralExtension {
  std::map<std::string, nlohmann::json> rooms;
};

struct SlidingSyncExtensions {
  std::optional<ToDeviceExtension> to_device;
  std::optional<E2eeExtension> e2ee;
  std::optional<AccountDataExtension> account_data;
  std::optional<EphemeralExtension> receipts;
  std::optional<EphemeralExtension> typing;
};

struct SlidingSyncResponse {
  std::string pos;
  std::map<std::string, SlidingSyncListResult> lists;
  std::map<std::string, SlidingSyncRoom> rooms;
  SlidingSyncExtensions extensions;
};

// Unknown fields are ignored and optional ones may be missing; a field of the
// wrong type, or a missing `pos`, is a parse error naming the field.
Result<SlidingSyncResponse> parse_sliding_sync_response(const nlohmann::json& body);
// Moves the events out of `body` rather than copying them.
Result<SlidingSyncResponse> parse_sliding_sync_response(nlohmann::json&& body);
Result<SlidingSyncResponse> parse_sliding_sync_response(std::string_view text);

}  // namespace matrix
