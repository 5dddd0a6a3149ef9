#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/base/room_info.hpp"
#include "matrix/base/room_state_event.hpp"
#include "matrix/base/unread_counts.hpp"
#include "matrix/core/result.hpp"

namespace matrix {

struct RoomMember {
  std::string user_id;
  std::string membership;  // "join", "invite", "leave", "ban", "knock" or a custom word
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_url;
  // The m.room.member event the record was read from, with its form.
  RawStateEvent event;
};

// What an invited room knows about its invitation.
struct InviteDetails {
  RoomMember own_member;               // our member event: reason, time, form
  std::string inviter_id;              // the sender of our member event
  std::optional<RoomMember> inviter;   // the inviter's member record, when held
};

// One room as the sync keeps it in memory: its summary, its current state
// events by (type, state key), the stripped state of an invite or knock, its
// account data and the members learnt from them. Handlers and jobs hold it
// through a shared pointer; every reader gets copies, so it is safe from any
// thread.
class Room {
 public:
  explicit Room(std::string room_id, std::string own_user_id = {});
  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;

  const std::string& room_id() const { return room_id_; }
  std::string own_user_id() const;

  RoomInfo info() const;
  RoomState state() const;
  // An answer for the room was processed in full; until then its state says
  // nothing (a room first named by typing or half-way through its first answer).
  bool is_synced() const;
  LatestEventValue latest_event() const;

  // The current state event of (type, state key), raw; none when unknown.
  // Full state only.
  std::optional<nlohmann::json> state_event(const std::string& type, const std::string& state_key) const;
  // Every current state event of `type`, by state key. Full state only.
  std::map<std::string, nlohmann::json> state_events(const std::string& type) const;

  // State store queries: the synced state first, else the stripped state of
  // an invite or knock. A store error is an Error; absence is nullopt.
  Result<std::optional<RawStateEvent>> get_state_event(const std::string& type, const std::string& state_key) const;
  // Every state event of `type` by state key, synced and stripped merged
  // (synced wins).
  Result<std::map<std::string, RawStateEvent>> get_state_events(const std::string& type) const;
  // The content of the room account data event `type` (m.tag, m.fully_read, ...).
  Result<std::optional<nlohmann::json>> account_data(const std::string& type) const;

  // A member known locally (from synced or stripped state); no network request.
  std::optional<RoomMember> member(const std::string& user_id) const;
  std::vector<RoomMember> joined_members() const;
  // Fails when the room is not in the invited state or holds no member
  // event of ours.
  Result<InviteDetails> invite_details() const;

  // --- written by the sync processing (and the send queue) only ---
  // The return values are RoomInfoNotableUpdateReason bits of what changed.
  void set_own_user_id(const std::string& user_id);
  void update_info(const std::function<void(RoomInfo&)>& change);
  // Stores a state event (room events without state_key are ignored); a
  // state stub without content removes the entry.
  void apply_state_event(const nlohmann::json& event);
  // Replaces the stripped state (invite or knock).
  void set_stripped_state(const std::vector<nlohmann::json>& events);
  // The server's avatar field, used while no m.room.avatar is held.
  void set_server_avatar(std::optional<std::string> mxc_uri);
  // The server's heroes; our own user is left out.
  std::uint32_t set_heroes(std::vector<RoomHero> heroes);
  std::uint32_t set_account_data(const std::string& type, const nlohmann::json& content);
  // The server started the room over (initial answer after a reset).
  void clear_state();
  // The timeline has a gap before the next events.
  void timeline_gap();
  std::uint32_t add_timeline_event(const nlohmann::json& raw);
  // An event added earlier, in a new form: decrypted once its room key came.
  // The unread counts and the latest event take it, unless the event was
  // redacted in between.
  std::uint32_t replace_timeline_event(const nlohmann::json& raw);
  std::uint32_t set_own_read_receipt(const std::string& event_id);
  // The server's notification and highlight counts, when it sent them.
  std::uint32_t set_server_unread_counts(std::optional<std::int64_t> notifications,
                                         std::optional<std::int64_t> highlights);
  std::uint32_t set_ignored_users(const std::vector<std::string>& sorted_user_ids);
  // The account's push rules, which judge the unread counts of the events
  // added from now on; null keeps the built-in defaults.
  void set_push_rules(std::shared_ptr<const PushRuleSet> rules);
  // What push-rule conditions need of the room, from the local state.
  PushContext push_context() const;
  std::uint32_t set_direct_targets(std::vector<std::string> sorted_targets);
  // A local echo of the send queue, added or replaced by transaction id; the
  // newest one stands as the latest event until the server's copy arrives.
  std::uint32_t set_local_latest_event(LocalLatestEvent echo);
  std::uint32_t remove_local_latest_event(const std::string& transaction_id);
  // Recomputes the summary (names, flags, counts) from the state held; the
  // bits say what changed since the last call.
  std::uint32_t refresh_summary();
  // The same, taking on our membership state first, so readers never see a
  // new state with the summary of the old one.
  std::uint32_t refresh_summary(std::optional<RoomState> state);

 private:
  std::uint32_t refresh_summary_locked_();
  std::uint32_t refresh_latest_locked_();
  std::optional<RawStateEvent> state_locked_(const std::string& type, const std::string& state_key) const;
  std::optional<RoomMember> member_locked_(const std::string& user_id) const;
  PushContext push_context_locked_() const;
  // Hands the tracker the rules with the room as it is now.
  void judge_with_push_rules_locked_();

  const std::string room_id_;
  mutable std::mutex mutex_;
  std::string own_user_id_;
  RoomInfo info_;
  std::map<std::pair<std::string, std::string>, nlohmann::json> state_;
  std::map<std::pair<std::string, std::string>, nlohmann::json> stripped_;
  std::map<std::string, RoomMember> members_;
  std::map<std::string, nlohmann::json> account_data_;
  UnreadTracker unread_;
  std::shared_ptr<const PushRuleSet> push_rules_;
  std::optional<nlohmann::json> latest_remote_;
  std::vector<LocalLatestEvent> local_echoes_;  // in queue order
  std::optional<std::string> server_avatar_;
  bool synced_ = false;
};

}  // namespace matrix
