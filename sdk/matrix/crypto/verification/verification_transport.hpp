#pragma once

#include <asio/awaitable.hpp>

#include "matrix/api/api_client.hpp"
#include "matrix/core/result.hpp"
#include "matrix/crypto/verification/verification_types.hpp"

namespace matrix::crypto::verification {

// PUT /sendToDevice/{event_type}/{txn_id} with the message's body, retried
// like the machine's other requests. Verification messages go unencrypted:
// they carry only public keys and MACs.
asio::awaitable<Status> send_verification_message(ApiClient& api, OutgoingVerificationMessage message);

}  // namespace matrix::crypto::verification
