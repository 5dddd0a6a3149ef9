#pragma once

// Interactive verification of devices by short authentication string, over
// to-device messages. No I/O: verification events are pushed in, the
// messages it answers with are taken out and sent by the caller, and the
// operations the user starts hand back the message to send.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "matrix/crypto/verification/verification_types.hpp"
#include "matrix/runtime/broadcast.hpp"

namespace matrix::crypto::verification {

inline constexpr std::chrono::minutes kVerificationTimeout{10};

namespace detail {
struct Core;
struct Flow;
}  // namespace detail

class SasVerification;

// One verification request, from either side. Copies name the same flow.
class VerificationRequest {
 public:
  const std::string& flow_id() const;
  const std::string& other_user_id() const;
  bool we_started() const;
  RequestState state() const;
  // Every later state change; read state() after subscribing to start from.
  Broadcast<RequestState>::Receiver subscribe() const;

  // Answers an incoming request with "ready"; none when it is not waiting
  // for this device (one we sent, or already accepted, cancelled or done).
  std::optional<OutgoingVerificationMessage> accept();
  // None when the flow has already ended.
  std::optional<OutgoingVerificationMessage> cancel(const std::string& code);
  // Starts the SAS on a ready request. None when the flow already has a SAS.
  Result<std::optional<std::pair<SasVerification, OutgoingVerificationMessage>>> start_sas();
  // The SAS the request turned into, by either side; none before.
  std::optional<SasVerification> sas() const;

 private:
  friend class VerificationMachine;
  VerificationRequest(std::shared_ptr<detail::Core> core, std::shared_ptr<detail::Flow> flow)
      : core_(std::move(core)), flow_(std::move(flow)) {}
  std::shared_ptr<detail::Core> core_;
  std::shared_ptr<detail::Flow> flow_;
};

// The SAS step of one flow.
class SasVerification {
 public:
  const std::string& flow_id() const;
  const std::string& other_user_id() const;
  std::string other_device_id() const;
  SasState state() const;
  Broadcast<SasState>::Receiver subscribe() const;

  // The user saw matching strings: answers the MAC message, and the done
  // message too when the other side's MAC has already checked out.
  Result<std::vector<OutgoingVerificationMessage>> confirm();
  // None when the SAS has already ended.
  std::optional<OutgoingVerificationMessage> cancel(const std::string& code);

 private:
  friend class VerificationMachine;
  friend class VerificationRequest;
  SasVerification(std::shared_ptr<detail::Core> core, std::shared_ptr<detail::Flow> flow)
      : core_(std::move(core)), flow_(std::move(flow)) {}
  std::shared_ptr<detail::Core> core_;
  std::shared_ptr<detail::Flow> flow_;
};

class VerificationMachine {
 public:
  using Clock = std::function<std::int64_t()>;  // milliseconds since the epoch

  VerificationMachine(OwnDevice own, DeviceDirectory directory, Clock clock = {});
  ~VerificationMachine();
  VerificationMachine(const VerificationMachine&) = delete;
  VerificationMachine& operator=(const VerificationMachine&) = delete;

  // A to-device event of one of the verification types, plain or decrypted.
  void receive_to_device(const std::string& sender, const std::string& type, const nlohmann::json& content);
  // Cancels flows that went quiet or ran too long with "m.timeout", and
  // forgets ended ones after a while.
  void expire_stale();
  // Messages the machine made in answer to what it received.
  std::vector<OutgoingVerificationMessage> take_outgoing();

  // Asks every known device of `user_id` (other than this one) to verify.
  Result<std::pair<VerificationRequest, OutgoingVerificationMessage>> request_verification(const std::string& user_id);
  std::optional<VerificationRequest> get_request(const std::string& user_id, const std::string& flow_id) const;
  // None when the flow has no SAS.
  std::optional<SasVerification> get_sas(const std::string& user_id, const std::string& flow_id) const;

  const OwnDevice& own_device() const;

 private:
  std::shared_ptr<detail::Core> core_;
};

}  // namespace matrix::crypto::verification
