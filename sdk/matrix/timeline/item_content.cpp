#include "matrix/timeline/item_content.hpp"

#include <algorithm>

namespace matrix {

std::map<std::string, std::vector<std::string>> PollContent::votes() const {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& answer : answers) out.try_emplace(answer.id);

  // Each user's latest response (by timestamp, ties by arrival) before the end.
  std::map<std::string, const PollResponse*> latest;
  std::vector<std::string> user_order;
  for (const auto& response : responses) {
    if (end_timestamp_ms && response.timestamp_ms > *end_timestamp_ms) continue;
    auto [it, inserted] = latest.try_emplace(response.sender, &response);
    if (inserted) {
      user_order.push_back(response.sender);
    } else if (response.timestamp_ms >= it->second->timestamp_ms) {
      it->second = &response;
    }
  }

  // A missing or zero maximum means one selection.
  const std::uint64_t limit = std::max<std::uint64_t>(max_selections, 1);
  // Voters per answer in the order of their (first) response.
  std::map<std::string, std::vector<std::string>> chosen;
  for (const auto& user : user_order) {
    const auto& selections = latest.at(user)->selections;
    std::vector<std::string> picked;
    bool spoiled = false;
    for (std::size_t i = 0; i < selections.size() && i < limit; ++i) {
      if (!out.contains(selections[i])) {
        spoiled = true;
        break;
      }
      if (std::find(picked.begin(), picked.end(), selections[i]) == picked.end()) picked.push_back(selections[i]);
    }
    if (spoiled) continue;
    for (const auto& id : picked) out[id].push_back(user);
  }
  return out;
}

bool LiveLocationContent::is_live_at(std::uint64_t now_ms) const {
  if (!info.live) return false;
  const std::uint64_t end = info.timeout_ms > UINT64_MAX - info.start_ts_ms ? UINT64_MAX
                                                                            : info.start_ts_ms + info.timeout_ms;
  return now_ms < end;
}

std::string event_type_of(const ItemContent& content) {
  struct Visitor {
    std::string operator()(const MessageContent&) const { return "m.room.message"; }
    std::string operator()(const StickerContent&) const { return "m.sticker"; }
    std::string operator()(const PollContent& c) const { return c.event_type; }
    std::string operator()(const RedactedContent& c) const { return c.event_type; }
    std::string operator()(const UndecryptableContent&) const { return "m.room.encrypted"; }
    std::string operator()(const OtherMessageLike& c) const { return c.event_type; }
    std::string operator()(const MembershipChange&) const { return "m.room.member"; }
    std::string operator()(const ProfileChange&) const { return "m.room.member"; }
    std::string operator()(const OtherState& c) const { return c.event_type; }
    std::string operator()(const FailedToParseMessageLike& c) const { return c.event_type; }
    std::string operator()(const FailedToParseState& c) const { return c.event_type; }
    std::string operator()(const CallInvite&) const { return "m.call.invite"; }
    std::string operator()(const RtcNotification& c) const { return c.event_type; }
    std::string operator()(const LiveLocationContent& c) const { return c.event_type; }
  };
  return std::visit(Visitor{}, content);
}

bool is_message_like(const ItemContent& content) {
  return !std::holds_alternative<MembershipChange>(content) && !std::holds_alternative<ProfileChange>(content) &&
         !std::holds_alternative<OtherState>(content) && !std::holds_alternative<FailedToParseState>(content) &&
         !std::holds_alternative<LiveLocationContent>(content);
}

}  // namespace matrix
