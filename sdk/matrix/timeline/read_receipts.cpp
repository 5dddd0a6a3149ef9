#include "matrix/timeline/read_receipts.hpp"

#include <map>
#include <string>
#include <unordered_map>

#include "matrix/core/json_fields.hpp"

namespace matrix {

using namespace json_fields;

void apply_read_receipts(std::vector<EventItem>& items, const nlohmann::json& receipt_content) {
  if (!receipt_content.is_object()) return;
  std::unordered_map<std::string, std::size_t> position_of;
  std::map<std::string, std::size_t> held;  // user → position of the item holding their receipt
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (auto id = items[i].event_id()) position_of.emplace(*id, i);
    for (const auto& [user, receipt] : items[i].read_receipts) held[user] = i;
  }
  for (const auto& [event_id, by_type] : receipt_content.items()) {
    auto at = position_of.find(event_id);
    if (at == position_of.end() || !by_type.is_object()) continue;
    for (const char* type : {"m.read", "m.read.private"}) {
      const auto* users = object_member(by_type, type);
      if (!users) continue;
      for (const auto& [user, receipt] : users->items()) {
        auto current = held.find(user);
        if (current != held.end() && current->second > at->second) continue;
        if (current != held.end() && current->second != at->second) {
          items[current->second].read_receipts.erase(user);
        }
        items[at->second].read_receipts[user] = ReadReceipt{unsigned_member(receipt, "ts")};
        held[user] = at->second;
      }
    }
  }
}

}  // namespace matrix
