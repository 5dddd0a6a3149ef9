#pragma once

// How far the account trusts other users' cross-signing identities, and the
// two ways the user answers an identity change.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "matrix/client/client.hpp"
#include "matrix/crypto/encryption_sync.hpp"
#include "morvane_ffi/values.hpp"

namespace morvane_sdk_ffi::client::identity {

// 0 no identity to judge, 1 not verified, 2 verified, 3 verified before but
// not now. A pin violation alone still reads 1.
std::uint8_t trust_code(std::optional<matrix::crypto::IdentityStatus> status);

// The trust code of `user_id` (already checked), asking the server once for
// a user the store holds no identity of. Every failure is 0.
asio::awaitable<std::uint8_t> user_trust(std::shared_ptr<matrix::Client> client, std::string user_id);

// One change of a known identity, made with the machine locked.
using IdentityOperation = std::function<matrix::Status(matrix::crypto::EncryptionSync&, const std::string& user_id)>;

// Applies `operation` to the identity of `user_id` as the local store holds
// it; never asks the server. `client` may be empty (not signed in).
morvane_ffi::OpResult with_user_identity(const std::shared_ptr<matrix::Client>& client, std::string_view user_id,
                                         const IdentityOperation& operation);

}  // namespace morvane_sdk_ffi::client::identity
