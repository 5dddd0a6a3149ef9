#include "client/user_trust.hpp"

#include "client/op_result.hpp"
#include "client/verification_sas_support.hpp"

namespace morvane_sdk_ffi::client::identity {
namespace {

constexpr const char* kNoIdentity = "no identity known for user";

bool has_identity(matrix::crypto::EncryptionSync& encryption, const std::string& user_id) {
  return encryption.with_machine(
      [&](const matrix::crypto::OlmMachine& machine) { return machine.user_identity(user_id).has_value(); });
}

}  // namespace

std::uint8_t trust_code(std::optional<matrix::crypto::IdentityStatus> status) {
  if (!status) return 0;
  switch (*status) {
    case matrix::crypto::IdentityStatus::Verified: return 2;
    case matrix::crypto::IdentityStatus::VerificationViolation: return 3;
    case matrix::crypto::IdentityStatus::Pinned:
    case matrix::crypto::IdentityStatus::PinViolation: return 1;
  }
  return 0;
}

asio::awaitable<std::uint8_t> user_trust(std::shared_ptr<matrix::Client> client, std::string user_id) {
  auto encryption = client->encryption();
  if (!encryption) co_return 0;
  if (!has_identity(*encryption, user_id)) {
    auto queried = co_await encryption->query_user_keys(user_id);
    if (!queried.ok()) co_return 0;
  }
  auto status = encryption->with_machine(
      [&](const matrix::crypto::OlmMachine& machine) { return machine.identity_status(user_id); });
  co_return trust_code(status);
}

morvane_ffi::OpResult with_user_identity(const std::shared_ptr<matrix::Client>& client, std::string_view user_id,
                                         const IdentityOperation& operation) {
  if (!client) return err("not logged in");
  if (auto bad = verification::user_id_error(user_id)) return err("invalid user id: " + *bad);
  auto encryption = client->encryption();
  const std::string user(user_id);
  if (!encryption || !has_identity(*encryption, user)) return err(kNoIdentity);
  auto done = operation(*encryption, user);
  if (!done.ok()) return err(done.error().message);
  return ok();
}

}  // namespace morvane_sdk_ffi::client::identity
