#include "matrix/base/unread_counts.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace matrix {
namespace {

using nlohmann::json;

const json* object_at(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_object()) return nullptr;
  return &*it;
}

std::string string_at(const json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

bool mentions(const json& content, const std::string& own_user_id) {
  const json* m = object_at(content, "m.mentions");
  if (!m) return false;
  if (auto room = m->find("room"); room != m->end() && room->is_boolean() && room->get<bool>()) return true;
  auto users = m->find("user_ids");
  if (users == m->end() || !users->is_array()) return false;
  return std::any_of(users->begin(), users->end(),
                     [&](const json& u) { return u.is_string() && u.get_ref<const std::string&>() == own_user_id; });
}

std::uint64_t non_negative(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

}  // namespace

bool is_countable_message(const json& raw) {
  static constexpr std::array<std::string_view, 5> kTypes = {
      "m.room.message", "m.room.encrypted", "m.sticker", "org.matrix.msc3381.poll.start", "m.poll.start"};
  if (!raw.is_object() || raw.contains("state_key")) return false;
  const std::string type = string_at(raw, "type");
  if (std::find(kTypes.begin(), kTypes.end(), type) == kTypes.end()) return false;
  if (const json* u = object_at(raw, "unsigned"); u && u->contains("redacted_because")) return false;
  const json* content = object_at(raw, "content");
  if (!content || content->empty()) return false;  // redacted without the marker
  // Edits change a message already counted. m.relates_to stays in the clear
  // on encrypted events, so this holds for them too.
  if (const json* rel = object_at(*content, "m.relates_to"); rel && string_at(*rel, "rel_type") == "m.replace")
    return false;
  return true;
}

UnreadTracker::UnreadTracker(std::string own_user_id) : own_user_id_(std::move(own_user_id)) {}

void UnreadTracker::set_own_user_id(std::string own_user_id) { own_user_id_ = std::move(own_user_id); }

void UnreadTracker::gap() { events_.clear(); }

UnreadTracker::Entry UnreadTracker::entry_from_(const json& raw) const {
  Entry e;
  e.event_id = string_at(raw, "event_id");
  e.sender = string_at(raw, "sender");
  e.countable = is_countable_message(raw) && e.sender != own_user_id_ && !is_ignored_(e.sender);
  if (e.countable) {
    const json* content = object_at(raw, "content");
    const bool notice = string_at(raw, "type") == "m.room.message" && content &&
                        string_at(*content, "msgtype") == "m.notice";
    e.notifies = !notice;
    e.mentions_us = content && mentions(*content, own_user_id_);
    if (push_rules_) {
      const PushVerdict verdict = push_rules_->evaluate(raw, push_context_);
      e.notifies = verdict.notify;
      e.mentions_us = verdict.highlight;
    }
  }
  return e;
}

void UnreadTracker::set_push_rules(std::shared_ptr<const PushRuleSet> rules, PushContext context) {
  push_rules_ = std::move(rules);
  push_context_ = std::move(context);
}

bool UnreadTracker::is_ignored_(const std::string& sender) const {
  return std::binary_search(ignored_users_.begin(), ignored_users_.end(), sender);
}

void UnreadTracker::add_timeline_event(const json& raw) {
  if (string_at(raw, "type") == "m.room.redaction") {
    // A redacted message is no longer unread.
    std::string target = string_at(raw, "redacts");
    if (target.empty())
      if (const json* c = object_at(raw, "content")) target = string_at(*c, "redacts");
    for (auto& e : events_)
      if (!target.empty() && e.event_id == target) e.countable = e.notifies = e.mentions_us = false;
  }
  Entry entry = entry_from_(raw);
  if (entry.event_id.empty()) return;
  for (const auto& e : events_)
    if (e.event_id == entry.event_id) return;  // sent again (a re-sent room)
  const bool ours = !own_user_id_.empty() && entry.sender == own_user_id_;
  events_.push_back(std::move(entry));
  if (events_.size() > kMaxEvents) events_.pop_front();
  // Sending reads everything before it.
  if (ours) receipt_ = events_.back().event_id;
}

void UnreadTracker::replace_event(const json& raw) {
  Entry entry = entry_from_(raw);
  for (auto& e : events_) {
    if (e.event_id != entry.event_id || entry.event_id.empty()) continue;
    if (e.countable) e = std::move(entry);
    return;
  }
}

void UnreadTracker::set_read_receipt(const std::string& event_id) {
  auto position = [&](const std::string& id) -> std::optional<std::size_t> {
    for (std::size_t i = events_.size(); i > 0; --i)
      if (events_[i - 1].event_id == id) return i - 1;
    return std::nullopt;
  };
  const auto current = receipt_ ? position(*receipt_) : std::nullopt;
  const auto next = position(event_id);
  // A receipt never moves backwards; one for an event we don't hold is older
  // than what we know when the current one is held.
  if (current && (!next || *next < *current)) return;
  receipt_ = event_id;
}

void UnreadTracker::set_server_counts(std::optional<std::int64_t> notifications,
                                      std::optional<std::int64_t> highlights) {
  if (notifications) server_notifications_ = notifications;
  if (highlights) server_highlights_ = highlights;
}

void UnreadTracker::set_ignored_users(std::vector<std::string> sorted_user_ids) {
  ignored_users_ = std::move(sorted_user_ids);
  for (auto& e : events_)
    if (is_ignored_(e.sender)) e.countable = e.notifies = e.mentions_us = false;
}

UnreadCounts UnreadTracker::counts() const {
  std::size_t start = 0;
  bool exact = false;
  if (receipt_) {
    for (std::size_t i = events_.size(); i > 0; --i) {
      if (events_[i - 1].event_id == *receipt_) {
        start = i;
        exact = true;
        break;
      }
    }
  }
  UnreadCounts local;
  for (std::size_t i = start; i < events_.size(); ++i) {
    const auto& e = events_[i];
    if (!e.countable) continue;
    ++local.messages;
    if (e.notifies) ++local.notifications;
    if (e.mentions_us) ++local.mentions;
  }
  UnreadCounts out = local;
  if (server_notifications_) out.notifications = non_negative(*server_notifications_);
  if (server_highlights_) out.mentions = non_negative(*server_highlights_);
  // Without our read point among the events held, what we counted is only a
  // lower bound: every notifying event is an unread message too.
  if (!exact) out.messages = std::max({out.messages, out.notifications, out.mentions});
  return out;
}

}  // namespace matrix
