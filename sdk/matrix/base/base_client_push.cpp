// The account's push rules as the rooms' unread counting uses them.

#include "matrix/base/base_client.hpp"

namespace matrix {

void BaseClient::apply_push_rules_(const nlohmann::json& content) {
  std::shared_ptr<const PushRuleSet> rules;
  if (auto parsed = PushRuleSet::from_account_data(content))
    rules = std::make_shared<const PushRuleSet>(std::move(*parsed));
  {
    std::lock_guard lock(mutex_);
    push_rules_ = rules;
  }
  // Events already counted keep their verdict; the server's counts, when it
  // sends them, correct the past.
  for (const auto& room : rooms()) room->set_push_rules(rules);
}

}  // namespace matrix
