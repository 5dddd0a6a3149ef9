#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/push/push_rules.hpp"

namespace matrix {

struct UnreadCounts {
  std::uint64_t messages = 0;       // messages from others after our read point
  std::uint64_t notifications = 0;
  std::uint64_t mentions = 0;

  friend bool operator==(const UnreadCounts&, const UnreadCounts&) = default;
};

// Whether a timeline event counts as an unread message: m.room.message,
// m.room.encrypted, m.sticker and poll starts that are not edits, not
// redacted and not state.
bool is_countable_message(const nlohmann::json& raw);

// Counts unread messages on the client from the timeline events a room
// received and our own read receipts (m.read, m.read.private; our own
// messages read everything before them). The server's notification and
// highlight counts are taken when it sends them; when it never does, the
// account's push rules decide (notify counts, highlight is a mention), and
// until they are known the defaults: every message but notices notifies; an
// m.mentions naming us, or the room, is a mention.
class UnreadTracker {
 public:
  // Events kept since the last gap; older ones fall off.
  static constexpr std::size_t kMaxEvents = 512;

  explicit UnreadTracker(std::string own_user_id = {});

  void set_own_user_id(std::string own_user_id);
  // The server skipped events (a limited timeline) or started over.
  void gap();
  void add_timeline_event(const nlohmann::json& raw);
  // Reads an event held again in a new form (decrypted late): a notice stops
  // notifying, a mention starts counting. One no longer counted (redacted,
  // from an ignored user) stays uncounted.
  void replace_event(const nlohmann::json& raw);
  // An event of ours, or one of our receipts, at this event id.
  void set_read_receipt(const std::string& event_id);
  void set_server_counts(std::optional<std::int64_t> notifications, std::optional<std::int64_t> highlights);
  void set_ignored_users(std::vector<std::string> sorted_user_ids);
  // Judges the events added from now on; null goes back to the defaults.
  void set_push_rules(std::shared_ptr<const PushRuleSet> rules, PushContext context);

  UnreadCounts counts() const;
  const std::optional<std::string>& read_receipt() const { return receipt_; }

 private:
  struct Entry {
    std::string event_id;
    std::string sender;
    bool countable = false;
    bool notifies = false;
    bool mentions_us = false;
  };
  Entry entry_from_(const nlohmann::json& raw) const;
  bool is_ignored_(const std::string& sender) const;

  std::string own_user_id_;
  std::deque<Entry> events_;
  std::optional<std::string> receipt_;
  std::optional<std::int64_t> server_notifications_;
  std::optional<std::int64_t> server_highlights_;
  std::vector<std::string> ignored_users_;
  std::shared_ptr<const PushRuleSet> push_rules_;
  PushContext push_context_;
};

}  // namespace matrix
