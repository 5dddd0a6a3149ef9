#include "client/client_ffi.hpp"
#include "client/user_trust.hpp"
#include "client/verification_sas_support.hpp"

namespace morvane_sdk_ffi::client {

std::uint8_t ClientFfi::get_user_trust(std::string_view user_id) const {
  auto c = client();
  if (!c) return 0;
  // A malformed id never reaches the network.
  if (verification::user_id_error(user_id)) return 0;
  auto work = [](std::shared_ptr<matrix::Client> c, std::string user) -> asio::awaitable<matrix::Result<std::uint8_t>> {
    co_return co_await identity::user_trust(std::move(c), std::move(user));
  };
  auto code = block_on_cancellable(work(std::move(c), std::string(user_id)));
  return code.ok() ? *code : 0;
}

bool ClientFfi::device_verified() const {
  auto c = client();
  if (!c) return false;
  return c->encryption_states().verification().get() == matrix::VerificationState::Verified;
}

morvane_ffi::OpResult ClientFfi::pin_user_identity(std::string_view user_id) const {
  return identity::with_user_identity(client(), user_id, [](matrix::crypto::EncryptionSync& e, const std::string& u) {
    return e.pin_identity(u);
  });
}

morvane_ffi::OpResult ClientFfi::withdraw_user_verification(std::string_view user_id) const {
  return identity::with_user_identity(client(), user_id, [](matrix::crypto::EncryptionSync& e, const std::string& u) {
    return e.withdraw_verification(u);
  });
}

}  // namespace morvane_sdk_ffi::client
