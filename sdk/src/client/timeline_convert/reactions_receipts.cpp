#include "client/timeline_convert/reactions_receipts.hpp"

#include <algorithm>

#include "client/timeline_record_rules.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {

asio::awaitable<std::vector<morvane_ffi::ReactionGroup>> collect_reactions(
    std::optional<std::string> own_user_id, const std::vector<matrix::ReactionGroup>& reactions,
    std::shared_ptr<matrix::Room> /*room*/) {
  std::vector<morvane_ffi::ReactionGroup> groups;
  groups.reserve(reactions.size());
  for (const auto& reaction : reactions) {
    morvane_ffi::ReactionGroup group;
    group.key = reaction.key;
    group.count = reaction.senders.size();
    group.senders.reserve(reaction.senders.size());
    for (const auto& sender : reaction.senders) {
      if (own_user_id && sender.user_id == *own_user_id) group.reacted_by_me = true;
      group.senders.push_back(sender.user_id);
    }
    if (reaction.key.starts_with("mxc://")) group.image_url = reaction.key;
    groups.push_back(std::move(group));
  }
  co_return groups;
}

asio::awaitable<std::vector<morvane_ffi::ReadReceipt>> collect_read_receipts(const matrix::EventItem& item,
                                                                            std::shared_ptr<matrix::Room> /*room*/,
                                                                            std::optional<std::string> own_user_id) {
  std::vector<morvane_ffi::ReadReceipt> receipts;
  receipts.reserve(item.read_receipts.size());
  for (const auto& [user_id, receipt] : item.read_receipts) {
    if (own_user_id && user_id == *own_user_id) continue;
    morvane_ffi::ReadReceipt record;
    record.user_id = user_id;
    record.display_name = user_id;
    record.timestamp_ms = receipt.timestamp_ms.value_or(0);
    receipts.push_back(std::move(record));
  }
  sort_read_receipts(receipts);
  co_return receipts;
}

}  // namespace morvane_sdk_ffi::client::timeline_convert
