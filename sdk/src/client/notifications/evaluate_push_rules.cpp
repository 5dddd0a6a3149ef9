#include "client/notifications/evaluate_push_rules.hpp"

#include "matrix/push/room_push_context.hpp"

namespace morvane_sdk_ffi::client::notifications {

matrix::PushVerdict push_verdict(const matrix::BaseClient& base, const matrix::Room& room,
                                 const nlohmann::json& event) {
  if (!event.is_object()) return {};
  auto context = matrix::room_push_context(base, room);
  if (!context.ok() || !context.value()) return {};
  auto actions = context.value()->actions_for(event);
  return actions ? matrix::verdict_from_actions(*actions) : matrix::PushVerdict{};
}

asio::awaitable<matrix::PushVerdict> evaluate_push_rules(std::shared_ptr<matrix::Client> client,
                                                         std::shared_ptr<matrix::Room> room, nlohmann::json event) {
  if (!client || !room) co_return matrix::PushVerdict{};
  co_return push_verdict(client->base(), *room, event);
}

}  // namespace morvane_sdk_ffi::client::notifications
