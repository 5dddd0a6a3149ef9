#pragma once

// What the engine's verification operations and watchers share: the cache
// of the strings last shown per flow, the library lookups that wait for a
// flow to appear, and the list of watcher tasks.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "client/send_handler.hpp"
#include "client/verification_flows.hpp"
#include "matrix/client/client.hpp"
#include "matrix/crypto/verification/verification_machine.hpp"
#include "matrix/runtime/spawn.hpp"
#include "morvane_ffi/shared_records.hpp"

namespace morvane_sdk_ffi::client::verification {

inline constexpr int kLookupAttempts = 7;
inline constexpr std::chrono::milliseconds kLookupFirstWait{50};

// flow id -> the strings last shown for it.
struct SasCache {
  std::mutex mutex;
  std::map<std::string, morvane_ffi::VerificationSas> entries;
};

using EmojiPairs = std::vector<std::pair<std::string, std::string>>;
morvane_ffi::VerificationSas sas_payload(const std::optional<EmojiPairs>& emoji, std::array<std::uint16_t, 3> decimals);

// The text a user id fails to parse with; none for a valid one.
std::optional<std::string> user_id_error(std::string_view user_id);

// The library's verification machine of the client; none before the
// device's encryption is open.
matrix::crypto::verification::VerificationMachine* verification_machine(matrix::Client& client);

// Ask the library for the request or the SAS of (user, flow), trying again
// after 50, 100, … 1600 ms; nothing after the seventh miss.
asio::awaitable<std::optional<matrix::crypto::verification::VerificationRequest>>
lookup_verification_request_with_retry(std::shared_ptr<matrix::Client> client, std::string user_id,
                                       std::string flow_id);
asio::awaitable<std::optional<matrix::crypto::verification::SasVerification>> lookup_sas_with_retry(
    std::shared_ptr<matrix::Client> client, std::string user_id, std::string flow_id);

// Adds a watcher so that stopping the sync aborts it; drops finished ones.
void track_task(VerificationTasks& tasks, matrix::JoinHandle<void> task);

// Sends one verification message of the library.
asio::awaitable<matrix::Status> send_verification(std::shared_ptr<matrix::Client> client,
                                                  matrix::crypto::verification::OutgoingVerificationMessage message);

// Follows one request until it becomes a SAS (handed to watch_sas), is done
// or cancelled; reports what the application must hear through `handler`.
asio::awaitable<void> watch_verification_request(std::string flow_id,
                                                 matrix::crypto::verification::VerificationRequest request,
                                                 FlowEntry entry, std::shared_ptr<SendHandler> handler,
                                                 std::shared_ptr<SasCache> sas_cache,
                                                 std::shared_ptr<VerificationTasks> tasks);

// Follows one SAS: caches and reports its strings, then done or cancelled.
asio::awaitable<void> watch_sas(std::string flow_id, std::optional<FlowEntry> entry,
                                matrix::crypto::verification::SasVerification sas,
                                std::shared_ptr<SendHandler> handler, std::shared_ptr<SasCache> sas_cache);

}  // namespace morvane_sdk_ffi::client::verification
