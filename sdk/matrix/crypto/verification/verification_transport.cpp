#include "matrix/crypto/verification/verification_transport.hpp"

#include "matrix/api/url.hpp"
#include "matrix/core/log.hpp"

namespace matrix::crypto::verification {

asio::awaitable<Status> send_verification_message(ApiClient& api, OutgoingVerificationMessage message) {
  const std::string path =
      make_path({"_matrix", "client", "v3", "sendToDevice", message.event_type, message.txn_id});
  RequestOptions options;
  options.retry = http::RetryPolicy::standard();
  auto answer = co_await api.request_json("PUT", path, {}, message.body, options);
  if (!answer.ok()) {
    log::get("matrix::crypto")->warn("sending {} failed: {}", message.event_type, answer.error().describe());
    co_return std::move(answer).error();
  }
  co_return Status{};
}

}  // namespace matrix::crypto::verification
