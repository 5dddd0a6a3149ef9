#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "matrix/timeline/item_content.hpp"

namespace matrix {

// Reads an "m.room.member" content; null when "membership" is missing or not a string.
std::optional<MemberDetails> member_details_from_json(const nlohmann::json& content);

// Names the membership transition `previous` → `current` ("leave" when there
// is no previous content). `by_self` is whether the sender is the member.
// A join after a join is a profile change, not a membership change: None.
MembershipChangeKind membership_change_kind(const std::optional<std::string>& previous, std::string_view current,
                                            bool by_self);

}  // namespace matrix
