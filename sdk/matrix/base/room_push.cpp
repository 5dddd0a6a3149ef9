// The room's side of push-rule evaluation.

#include "matrix/base/room.hpp"

namespace matrix {

namespace {

using nlohmann::json;

std::vector<std::string> creators_of(const json& create_event) {
  std::vector<std::string> out;
  if (!create_event.is_object()) return out;
  if (auto sender = create_event.find("sender"); sender != create_event.end() && sender->is_string())
    out.push_back(sender->get<std::string>());
  auto content = create_event.find("content");
  if (content == create_event.end() || !content->is_object()) return out;
  // Rooms of older versions name their creator in the content.
  if (auto creator = content->find("creator"); creator != content->end() && creator->is_string())
    out.push_back(creator->get<std::string>());
  if (auto more = content->find("additional_creators"); more != content->end() && more->is_array())
    for (const auto& c : *more)
      if (c.is_string()) out.push_back(c.get<std::string>());
  return out;
}

}  // namespace

PushContext Room::push_context_locked_() const {
  PushContext context;
  context.room_id = room_id_;
  context.user_id = own_user_id_;
  if (!own_user_id_.empty())
    if (auto me = member_locked_(own_user_id_)) context.display_name = me->display_name;
  if (info_.joined_count && *info_.joined_count >= 0) {
    context.member_count = static_cast<std::uint64_t>(*info_.joined_count);
  } else {
    for (const auto& [id, m] : members_)
      if (m.membership == "join") ++context.member_count;
  }
  if (auto levels = state_.find({"m.room.power_levels", ""}); levels != state_.end()) {
    auto content = levels->second.find("content");
    if (content != levels->second.end() && content->is_object()) context.power_levels = *content;
  }
  if (auto create = state_.find({"m.room.create", ""}); create != state_.end())
    context.creators = creators_of(create->second);
  return context;
}

PushContext Room::push_context() const {
  std::lock_guard lock(mutex_);
  return push_context_locked_();
}

void Room::set_push_rules(std::shared_ptr<const PushRuleSet> rules) {
  std::lock_guard lock(mutex_);
  push_rules_ = std::move(rules);
  if (!push_rules_) unread_.set_push_rules(nullptr, {});
}

void Room::judge_with_push_rules_locked_() {
  // Without our user id there is nobody to judge for.
  if (!push_rules_ || own_user_id_.empty()) return;
  unread_.set_push_rules(push_rules_, push_context_locked_());
}

}  // namespace matrix
