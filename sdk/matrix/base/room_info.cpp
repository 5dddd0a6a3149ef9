#include "matrix/base/room_info.hpp"

namespace matrix {

bool RoomInfo::is_direct() const {
  if (state == RoomState::Invited)
    return own_membership && own_membership->form == StateEventForm::Stripped && own_membership->is_direct_invite;
  return !direct_targets.empty() || is_dm.value_or(false);
}

std::uint64_t RoomInfo::active_members_count() const {
  auto n = [](const std::optional<std::int64_t>& v) -> std::uint64_t {
    return v && *v > 0 ? static_cast<std::uint64_t>(*v) : 0;
  };
  return n(joined_count) + n(invited_count);
}

}  // namespace matrix
