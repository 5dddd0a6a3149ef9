#include "matrix/timeline/member_content.hpp"

#include "matrix/core/json_fields.hpp"

namespace matrix {

using namespace json_fields;

std::optional<MemberDetails> member_details_from_json(const nlohmann::json& content) {
  auto membership = string_member(content, "membership");
  if (!membership) return std::nullopt;
  MemberDetails details;
  details.membership = std::move(*membership);
  details.display_name = string_member(content, "displayname");
  details.avatar_url = string_member(content, "avatar_url");
  details.reason = string_member(content, "reason");
  details.is_direct = bool_member(content, "is_direct").value_or(false);
  return details;
}

namespace {

bool known_membership(std::string_view m) {
  return m == "join" || m == "leave" || m == "ban" || m == "invite" || m == "knock";
}

}  // namespace

MembershipChangeKind membership_change_kind(const std::optional<std::string>& previous, std::string_view current,
                                            bool by_self) {
  using K = MembershipChangeKind;
  const std::string_view before = previous ? std::string_view(*previous) : std::string_view("leave");
  if (!known_membership(before) || !known_membership(current)) return K::NotImplemented;

  if (current == "join") {
    if (before == "join") return K::None;
    if (before == "invite") return K::InvitationAccepted;
    if (before == "ban") return K::Error;
    return K::Joined;
  }
  if (current == "leave") {
    if (before == "join") return by_self ? K::Left : K::Kicked;
    if (before == "invite") return by_self ? K::InvitationRejected : K::InvitationRevoked;
    if (before == "knock") return by_self ? K::KnockRetracted : K::KnockDenied;
    if (before == "ban") return K::Unbanned;
    return K::None;
  }
  if (current == "ban") {
    if (before == "join") return K::KickedAndBanned;
    if (before == "ban") return K::None;
    return K::Banned;
  }
  if (current == "invite") {
    if (before == "invite") return K::None;
    if (before == "knock") return K::KnockAccepted;
    if (before == "leave") return K::Invited;
    return K::Error;
  }
  // knock
  if (before == "knock") return K::None;
  if (before == "leave") return K::Knocked;
  return K::Error;
}

}  // namespace matrix
