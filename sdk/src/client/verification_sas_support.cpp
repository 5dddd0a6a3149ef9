#include "client/verification_sas_support.hpp"

#include "matrix/crypto/encryption_sync.hpp"
#include "matrix/crypto/verification/verification_transport.hpp"
#include "matrix/runtime/time.hpp"

namespace morvane_sdk_ffi::client::verification {

namespace mv = matrix::crypto::verification;

morvane_ffi::VerificationSas sas_payload(const std::optional<EmojiPairs>& emoji, std::array<std::uint16_t, 3> decimals) {
  morvane_ffi::VerificationSas out;
  if (emoji) {
    for (const auto& [symbol, description] : *emoji) out.emojis.push_back({symbol, description});
  }
  out.decimal_1 = decimals[0];
  out.decimal_2 = decimals[1];
  out.decimal_3 = decimals[2];
  return out;
}

std::optional<std::string> user_id_error(std::string_view user_id) {
  if (user_id.empty() || user_id.front() != '@') return "user id must start with '@': " + std::string(user_id);
  const auto colon = user_id.find(':');
  if (colon == std::string_view::npos) return "user id has no server name: " + std::string(user_id);
  if (colon == 1) return "user id has an empty localpart: " + std::string(user_id);
  if (colon + 1 == user_id.size()) return "user id has an empty server name: " + std::string(user_id);
  if (user_id.size() > 255) return "user id is longer than 255 bytes";
  for (char c : user_id.substr(1, colon - 1)) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) return "user id localpart has invalid characters: " + std::string(user_id);
  }
  return std::nullopt;
}

mv::VerificationMachine* verification_machine(matrix::Client& client) {
  auto encryption = client.encryption();
  // The machine lives as long as the client's encryption, which the client keeps.
  return encryption ? &encryption->verification() : nullptr;
}

namespace {

template <class Find>
asio::awaitable<decltype(std::declval<Find>()())> lookup_with_retry(Find find) {
  auto wait = kLookupFirstWait;
  for (int attempt = 1;; ++attempt) {
    auto found = find();
    if (found || attempt == kLookupAttempts) co_return found;
    co_await matrix::sleep_for(wait);
    wait *= 2;
  }
}

}  // namespace

asio::awaitable<std::optional<mv::VerificationRequest>> lookup_verification_request_with_retry(
    std::shared_ptr<matrix::Client> client, std::string user_id, std::string flow_id) {
  auto found = co_await lookup_with_retry([&]() -> std::optional<mv::VerificationRequest> {
    auto* machine = client ? verification_machine(*client) : nullptr;
    if (!machine) return std::nullopt;
    return machine->get_request(user_id, flow_id);
  });
  co_return found;
}

asio::awaitable<std::optional<mv::SasVerification>> lookup_sas_with_retry(std::shared_ptr<matrix::Client> client,
                                                                          std::string user_id, std::string flow_id) {
  auto found = co_await lookup_with_retry([&]() -> std::optional<mv::SasVerification> {
    auto* machine = client ? verification_machine(*client) : nullptr;
    if (!machine) return std::nullopt;
    return machine->get_sas(user_id, flow_id);
  });
  co_return found;
}

void track_task(VerificationTasks& tasks, matrix::JoinHandle<void> task) {
  std::lock_guard lock(tasks.mutex);
  std::erase_if(tasks.tasks, [](const matrix::JoinHandle<void>& t) { return t.is_finished(); });
  tasks.tasks.push_back(std::move(task));
}

asio::awaitable<matrix::Status> send_verification(std::shared_ptr<matrix::Client> client,
                                                  mv::OutgoingVerificationMessage message) {
  auto sent = co_await mv::send_verification_message(client->api(), std::move(message));
  co_return sent;
}

}  // namespace morvane_sdk_ffi::client::verification
