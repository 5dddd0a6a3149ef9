#include "client/presence_set.hpp"

#include <string>

#include "client/client_ffi.hpp"
#include "client/op_result.hpp"

namespace morvane_sdk_ffi::client {
namespace {

// The outcome is dropped: the application learns the presence from sync.
asio::awaitable<void> publish_presence_quietly(std::shared_ptr<matrix::Client> client, matrix::PresenceState state,
                                               InFlightCtx ctx) {
  auto guard = ctx.guard("presence");
  static_cast<void>(co_await publish_presence(std::move(client), state));
}

}  // namespace

std::optional<matrix::PresenceState> presence_from_code(std::uint8_t code) {
  switch (code) {
    case 1: return matrix::PresenceState::Online;
    case 2: return matrix::PresenceState::Unavailable;
    case 3: return matrix::PresenceState::Offline;
    default: return std::nullopt;
  }
}

asio::awaitable<matrix::Status> publish_presence(std::shared_ptr<matrix::Client> client, matrix::PresenceState state) {
  auto user = client->user_id();
  if (!user) co_return matrix::Error::invalid_argument("no user id");
  co_return co_await matrix::set_presence(client->api(), std::move(*user), state);
}

morvane_ffi::OpResult ClientFfi::set_presence(std::uint8_t presence) const {
  const auto state = presence_from_code(presence);
  if (!state) return err("invalid presence state " + std::to_string(presence));
  auto signed_in = client();
  if (!signed_in) return err("not logged in");
  auto guard = in_flight_guard("presence");
  // A plain wait: stopping the engine does not cut it short.
  auto done = runtime().block_on(publish_presence(std::move(signed_in), *state));
  if (!done.ok()) return err(done.error().full_text());
  return ok();
}

void ClientFfi::set_presence_async(std::uint8_t presence) const {
  const auto state = presence_from_code(presence);
  if (!state) return;
  auto signed_in = client();
  if (!signed_in) return;
  runtime().spawn(publish_presence_quietly(std::move(signed_in), *state, in_flight_ctx()));
}

}  // namespace morvane_sdk_ffi::client
