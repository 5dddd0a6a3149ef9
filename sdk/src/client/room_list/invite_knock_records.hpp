#pragma once

// The pending invitations and the rooms the user knocked on, as the
// application lists them. Both builders read only the library's local state,
// keep nothing between runs and never fail as a whole.

#include <memory>
#include <vector>

#include <asio/awaitable.hpp>

#include "matrix/client/client.hpp"
#include "morvane_ffi/room_records.hpp"

namespace morvane_sdk_ffi::client::room_list {

// One record per invited room, in the library's order.
std::vector<morvane_ffi::InviteInfo> invite_records(matrix::Client& client);
// One record per knocked room, in the library's order.
std::vector<morvane_ffi::KnockedRoomInfo> knocked_room_records(matrix::Client& client);

asio::awaitable<std::vector<morvane_ffi::InviteInfo>> build_invite_infos(std::shared_ptr<matrix::Client> client);
asio::awaitable<std::vector<morvane_ffi::KnockedRoomInfo>> build_knocked_room_infos(
    std::shared_ptr<matrix::Client> client);

}  // namespace morvane_sdk_ffi::client::room_list
