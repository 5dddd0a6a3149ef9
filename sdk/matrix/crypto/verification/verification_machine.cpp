#include "matrix/crypto/verification/verification_machine.hpp"

#include <algorithm>
#include <functional>
#include <chrono>
#include <set>

#include "matrix/core/log.hpp"
#include "matrix/crypto/secure_buffer.hpp"
#include "matrix/crypto/verification/sas_emoji.hpp"
#include "matrix/crypto/verification/sas_math.hpp"

namespace matrix::crypto::verification {

bool is_verification_event_type(const std::string& type) {
  return type == kRequestType || type == kReadyType || type == kStartType || type == kAcceptType ||
         type == kKeyType || type == kMacType || type == kDoneType || type == kCancelType;
}

namespace detail {

struct Flow {
  std::string flow_id;
  std::string other_user;
  bool we_started = false;
  std::string other_device;
  std::vector<std::string> requested_devices;  // outgoing: where the request went
  std::int64_t started_ms = 0;
  std::int64_t last_activity_ms = 0;
  std::int64_t ended_ms = 0;  // when it reached done or cancelled

  RequestState request;
  Broadcast<RequestState> request_updates{32};

  bool has_sas = false;
  bool we_started_sas = false;
  SasState sas;
  Broadcast<SasState> sas_updates{32};
  nlohmann::json start_content;  // the start message in force
  std::string commitment;        // sent by the accepting side
  std::vector<std::string> sas_methods;  // agreed short authentication strings
  std::unique_ptr<SasKeyPair> keys;
  bool our_key_sent = false;
  bool their_key_received = false;
  bool we_confirmed = false;
  std::optional<nlohmann::json> their_mac;  // kept until the user confirms
  bool their_mac_verified = false;
  bool done_sent = false;
  bool done_received = false;

  bool ended() const {
    return request.phase == RequestPhase::Done || request.phase == RequestPhase::Cancelled ||
           sas.phase == SasPhase::Done || sas.phase == SasPhase::Cancelled;
  }
};

struct Core {
  OwnDevice own;
  DeviceDirectory directory;
  VerificationMachine::Clock clock;
  mutable std::mutex mutex;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<Flow>> flows;  // (other user, flow id)
  std::vector<OutgoingVerificationMessage> outgoing;
  // State changes made under `mutex`, told to subscribers only after it is
  // released: a woken watcher may read the flow straight away. Told in
  // order under `notify_mutex`.
  std::vector<std::function<void()>> pending;
  std::mutex notify_mutex;

  std::int64_t now() const {
    if (clock) return clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
};

// Holds the machine's lock; on release tells subscribers what changed.
class Locked {
 public:
  explicit Locked(Core& core) : core_(core), lock_(core.mutex) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  ~Locked() {
    auto pending = std::exchange(core_.pending, {});
    if (pending.empty()) return;
    std::lock_guard notify(core_.notify_mutex);
    lock_.unlock();
    for (auto& tell : pending) tell();
  }

 private:
  Core& core_;
  std::unique_lock<std::mutex> lock_;
};

}  // namespace detail

namespace {

using detail::Core;
using detail::Flow;
constexpr std::string_view kLogTarget = "matrix::crypto";
const std::int64_t kTimeoutMs = std::chrono::duration_cast<std::chrono::milliseconds>(kVerificationTimeout).count();

std::string new_txn_id() {
  auto bytes = random_bytes(16);
  std::string out;
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out.push_back(kHex[bytes.data()[i] >> 4]);
    out.push_back(kHex[bytes.data()[i] & 0xF]);
  }
  return out;
}

std::optional<std::string> string_field(const nlohmann::json& content, const char* key) {
  auto it = content.find(key);
  if (it == content.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::vector<std::string> string_list(const nlohmann::json& content, const char* key) {
  std::vector<std::string> out;
  auto it = content.find(key);
  if (it == content.end() || !it->is_array()) return out;
  for (const auto& item : *it)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

OutgoingVerificationMessage message_to(const std::string& user, const std::vector<std::string>& devices,
                                       const char* type, const nlohmann::json& content) {
  OutgoingVerificationMessage msg;
  msg.event_type = type;
  msg.txn_id = new_txn_id();
  nlohmann::json per_device = nlohmann::json::object();
  for (const auto& device : devices) per_device[device] = content;
  msg.body = {{"messages", {{user, per_device}}}};
  return msg;
}

// Addressed to the device the flow is with, or to every device asked when
// none has answered yet.
OutgoingVerificationMessage flow_message(const Flow& flow, const char* type, nlohmann::json content) {
  content["transaction_id"] = flow.flow_id;
  if (!flow.other_device.empty()) return message_to(flow.other_user, {flow.other_device}, type, content);
  return message_to(flow.other_user, flow.requested_devices, type, content);
}

void set_request_phase(Core& core, Flow& flow, RequestPhase phase) {
  flow.request.phase = phase;
  flow.request.other_device_id = flow.other_device;
  core.pending.push_back([updates = flow.request_updates, state = flow.request]() mutable { updates.send(state); });
}

void set_sas_phase(Core& core, Flow& flow, SasPhase phase) {
  flow.sas.phase = phase;
  core.pending.push_back([updates = flow.sas_updates, state = flow.sas]() mutable { updates.send(state); });
}

// Ends the flow on this side with `code`; the cancel message for the other
// side, unless the flow had already ended.
std::optional<OutgoingVerificationMessage> cancel_locked(Core& core, Flow& flow, const std::string& code,
                                                         const std::string& reason, bool notify) {
  if (flow.ended()) return std::nullopt;
  flow.ended_ms = core.now();
  flow.keys.reset();
  if (flow.has_sas) {
    flow.sas.cancel_code = code;
    set_sas_phase(core, flow, SasPhase::Cancelled);
  }
  if (flow.request.phase != RequestPhase::Transitioned || !flow.has_sas) {
    flow.request.cancel_code = code;
    set_request_phase(core, flow, RequestPhase::Cancelled);
  } else {
    // The request watcher has gone; the state is kept right for late readers.
    flow.request.cancel_code = code;
    flow.request.phase = RequestPhase::Cancelled;
  }
  log::get(kLogTarget)->info("verification {} with {} cancelled: {}", flow.flow_id, flow.other_user, code);
  if (!notify) return std::nullopt;
  return flow_message(flow, kCancelType, {{"code", code}, {"reason", reason}});
}

void queue_cancel(Core& core, Flow& flow, const std::string& code, const std::string& reason) {
  if (auto msg = cancel_locked(core, flow, code, reason, true)) core.outgoing.push_back(std::move(*msg));
}

nlohmann::json start_content_of(const Core& core) {
  return {{"from_device", core.own.device_id},
          {"method", kSasMethod},
          {"key_agreement_protocols", {kKeyAgreement}},
          {"hashes", {kHash}},
          {"message_authentication_codes", {kMacMethod}},
          {"short_authentication_string", {"decimal", "emoji"}}};
}

// The strings both sides show, once both ephemeral keys are known.
Status compute_sas_locked(Core& core, Flow& flow, const std::string& their_key) {
  SasParties parties;
  const std::string& ours = flow.keys->public_key();
  if (flow.we_started_sas) {
    parties = {core.own.user_id, core.own.device_id, ours, flow.other_user, flow.other_device, their_key, flow.flow_id};
  } else {
    parties = {flow.other_user, flow.other_device, their_key, core.own.user_id, core.own.device_id, ours, flow.flow_id};
  }
  auto bytes = flow.keys->generate_bytes(sas_info(parties), 6);
  if (!bytes) return std::move(bytes).error();
  if (contains(flow.sas_methods, "emoji")) {
    std::vector<SasEmojiPair> emoji;
    for (auto index : emoji_indices(*bytes)) {
      const auto& entry = sas_emoji_table()[index];
      emoji.push_back({std::string(entry.symbol), std::string(entry.description)});
    }
    flow.sas.emoji = std::move(emoji);
  } else {
    flow.sas.emoji.reset();
  }
  flow.sas.decimals = sas_decimals(*bytes);
  set_sas_phase(core, flow, SasPhase::KeysExchanged);
  return {};
}

Result<OutgoingVerificationMessage> mac_message_locked(Core& core, Flow& flow) {
  const std::string key_id = "ed25519:" + core.own.device_id;
  auto key_mac = flow.keys->calculate_mac(
      core.own.ed25519,
      mac_info(core.own.user_id, core.own.device_id, flow.other_user, flow.other_device, flow.flow_id, key_id));
  if (!key_mac) return std::move(key_mac).error();
  auto ids_mac = flow.keys->calculate_mac(
      key_id,
      mac_info(core.own.user_id, core.own.device_id, flow.other_user, flow.other_device, flow.flow_id, "KEY_IDS"));
  if (!ids_mac) return std::move(ids_mac).error();
  return flow_message(flow, kMacType, {{"mac", {{key_id, *key_mac}}}, {"keys", *ids_mac}});
}

// Checks the other side's MAC message against the keys we know of its
// device. Keys we cannot check (a cross-signing key we have not fetched)
// are covered by the key list MAC but not verified here; the device key must
// be among them.
bool their_mac_matches_locked(Core& core, Flow& flow, const nlohmann::json& content) {
  auto macs = content.find("mac");
  auto keys = string_field(content, "keys");
  if (macs == content.end() || !macs->is_object() || !keys) return false;
  std::vector<std::string> ids;
  for (const auto& [id, value] : macs->items()) {
    if (!value.is_string()) return false;
    ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  std::string joined;
  for (const auto& id : ids) joined += (joined.empty() ? "" : ",") + id;
  auto ids_mac = flow.keys->calculate_mac(
      joined, mac_info(flow.other_user, flow.other_device, core.own.user_id, core.own.device_id, flow.flow_id, "KEY_IDS"));
  if (!ids_mac || *ids_mac != *keys) return false;

  auto device = core.directory.device ? core.directory.device(flow.other_user, flow.other_device) : std::nullopt;
  if (!device || device->ed25519.empty()) return false;
  const std::string device_key_id = "ed25519:" + flow.other_device;
  auto device_mac = macs->find(device_key_id);
  if (device_mac == macs->end()) return false;
  auto expected = flow.keys->calculate_mac(
      device->ed25519,
      mac_info(flow.other_user, flow.other_device, core.own.user_id, core.own.device_id, flow.flow_id, device_key_id));
  return expected && *expected == device_mac->get<std::string>();
}

void finish_if_done_locked(Core& core, Flow& flow) {
  if (flow.done_sent && flow.done_received && flow.sas.phase != SasPhase::Done) {
    flow.ended_ms = core.now();
    flow.keys.reset();
    flow.request.phase = RequestPhase::Done;
    set_sas_phase(core, flow, SasPhase::Done);
    log::get(kLogTarget)->info("verification {} with {} done", flow.flow_id, flow.other_user);
  }
}

// After the user confirmed and the other side's MAC arrived: checks it, marks
// the device verified and answers "done"; a mismatch cancels.
std::optional<OutgoingVerificationMessage> settle_mac_locked(Core& core, Flow& flow) {
  if (!flow.we_confirmed || !flow.their_mac || flow.their_mac_verified) return std::nullopt;
  const nlohmann::json mac = std::move(*flow.their_mac);
  flow.their_mac.reset();
  if (!their_mac_matches_locked(core, flow, mac))
    return cancel_locked(core, flow, kCancelKeyMismatch, "The MAC of the other device's keys did not match", true);
  flow.their_mac_verified = true;
  if (core.directory.mark_verified) {
    Status marked = core.directory.mark_verified(flow.other_user, flow.other_device);
    if (!marked.ok())
      log::get(kLogTarget)->warn("could not mark device {} of {} verified: {}", flow.other_device, flow.other_user,
                                 marked.error().describe());
  }
  flow.done_sent = true;
  auto done = flow_message(flow, kDoneType, nlohmann::json::object());
  finish_if_done_locked(core, flow);
  return done;
}

// --- incoming messages ---

void on_request(Core& core, const std::string& sender, const nlohmann::json& content) {
  auto flow_id = string_field(content, "transaction_id");
  auto from_device = string_field(content, "from_device");
  if (!flow_id || !from_device || flow_id->empty()) return;
  if (sender == core.own.user_id && *from_device == core.own.device_id) return;
  const auto now = core.now();
  auto ts = content.find("timestamp");
  if (ts != content.end() && ts->is_number_integer()) {
    const auto timestamp = ts->get<std::int64_t>();
    // Stale requests and ones from far in the future lapse unseen.
    if (now - timestamp >= kTimeoutMs || timestamp - now > kTimeoutMs / 2) return;
  }
  auto key = std::make_pair(sender, *flow_id);
  if (core.flows.contains(key)) return;
  auto flow = std::make_shared<Flow>();
  flow->flow_id = *flow_id;
  flow->other_user = sender;
  flow->other_device = *from_device;
  flow->started_ms = flow->last_activity_ms = now;
  flow->request.phase = RequestPhase::Requested;
  flow->request.other_device_id = *from_device;
  core.flows.emplace(std::move(key), std::move(flow));
  if (core.directory.track_user) core.directory.track_user(sender);
}

void on_ready(Core& core, Flow& flow, const nlohmann::json& content) {
  auto from_device = string_field(content, "from_device");
  if (!from_device) return queue_cancel(core, flow, kCancelInvalidMessage, "The ready message names no device");
  if (!flow.we_started || flow.request.phase != RequestPhase::Created) {
    // A second device answering after another one was chosen has been told.
    if (flow.we_started && *from_device != flow.other_device) return;
    return queue_cancel(core, flow, kCancelUnexpectedMessage, "Unexpected ready message");
  }
  if (!contains(string_list(content, "methods"), kSasMethod))
    return queue_cancel(core, flow, kCancelUnknownMethod, "No common verification method");
  flow.other_device = *from_device;
  std::vector<std::string> others;
  for (const auto& device : flow.requested_devices)
    if (device != *from_device) others.push_back(device);
  if (!others.empty())
    core.outgoing.push_back(message_to(flow.other_user, others, kCancelType,
                                       {{"code", kCancelAccepted},
                                        {"reason", "The request was accepted by another device"},
                                        {"transaction_id", flow.flow_id}}));
  set_request_phase(core, flow, RequestPhase::Ready);
}

void on_start(Core& core, Flow& flow, const nlohmann::json& content) {
  auto from_device = string_field(content, "from_device");
  auto method = string_field(content, "method");
  if (!from_device || !method) return queue_cancel(core, flow, kCancelInvalidMessage, "Malformed start message");
  if (flow.request.phase != RequestPhase::Ready && flow.request.phase != RequestPhase::Transitioned)
    return queue_cancel(core, flow, kCancelUnexpectedMessage, "Start before the request was ready");
  if (*from_device != flow.other_device)
    return queue_cancel(core, flow, kCancelUnexpectedMessage, "Start from a device outside the flow");
  if (flow.has_sas) {
    // Both sides started at once: the start of the smaller (user, device) stands.
    const bool ours_wins = flow.we_started_sas && flow.sas.phase == SasPhase::Started &&
                           std::tie(core.own.user_id, core.own.device_id) < std::tie(flow.other_user, flow.other_device);
    if (ours_wins) return;
    if (!flow.we_started_sas || flow.sas.phase != SasPhase::Started)
      return queue_cancel(core, flow, kCancelUnexpectedMessage, "Unexpected start message");
  }
  if (*method != kSasMethod) return queue_cancel(core, flow, kCancelUnknownMethod, "Unsupported method");
  const auto strings = string_list(content, "short_authentication_string");
  if (!contains(string_list(content, "key_agreement_protocols"), kKeyAgreement) ||
      !contains(string_list(content, "hashes"), kHash) ||
      !contains(string_list(content, "message_authentication_codes"), kMacMethod) || !contains(strings, "decimal"))
    return queue_cancel(core, flow, kCancelUnknownMethod, "No common SAS parameters");

  auto keys = SasKeyPair::create();
  if (!keys) return queue_cancel(core, flow, kCancelUser, "Could not create a key");
  flow.keys = std::make_unique<SasKeyPair>(std::move(keys).value());
  flow.has_sas = true;
  flow.we_started_sas = false;
  flow.start_content = content;
  flow.sas_methods = {"decimal"};
  if (contains(strings, "emoji")) flow.sas_methods.push_back("emoji");
  auto commitment = sas_commitment(flow.keys->public_key(), content);
  if (!commitment) return queue_cancel(core, flow, kCancelInvalidMessage, "The start message cannot be committed to");
  if (flow.request.phase != RequestPhase::Transitioned) set_request_phase(core, flow, RequestPhase::Transitioned);
  set_sas_phase(core, flow, SasPhase::Started);
  // The user accepted the request already; the SAS they started is taken up.
  core.outgoing.push_back(flow_message(flow, kAcceptType,
                                       {{"method", kSasMethod},
                                        {"key_agreement_protocol", kKeyAgreement},
                                        {"hash", kHash},
                                        {"message_authentication_code", kMacMethod},
                                        {"short_authentication_string", flow.sas_methods},
                                        {"commitment", *commitment}}));
  set_sas_phase(core, flow, SasPhase::Accepted);
}

void on_accept(Core& core, Flow& flow, const nlohmann::json& content) {
  if (!flow.has_sas || !flow.we_started_sas || flow.sas.phase != SasPhase::Started)
    return queue_cancel(core, flow, kCancelUnexpectedMessage, "Unexpected accept message");
  auto agreement = string_field(content, "key_agreement_protocol");
  auto hash = string_field(content, "hash");
  auto mac = string_field(content, "message_authentication_code");
  auto commitment = string_field(content, "commitment");
  const auto strings = string_list(content, "short_authentication_string");
  if (!agreement || !hash || !mac || !commitment)
    return queue_cancel(core, flow, kCancelInvalidMessage, "Malformed accept message");
  if (*agreement != kKeyAgreement || *hash != kHash || *mac != kMacMethod || !contains(strings, "decimal"))
    return queue_cancel(core, flow, kCancelUnknownMethod, "The accepted SAS parameters were not offered");
  flow.commitment = *commitment;
  flow.sas_methods = {"decimal"};
  if (contains(strings, "emoji")) flow.sas_methods.push_back("emoji");
  set_sas_phase(core, flow, SasPhase::Accepted);
  flow.our_key_sent = true;
  core.outgoing.push_back(flow_message(flow, kKeyType, {{"key", flow.keys->public_key()}}));
}

void on_key(Core& core, Flow& flow, const nlohmann::json& content) {
  auto key = string_field(content, "key");
  if (!key) return queue_cancel(core, flow, kCancelInvalidMessage, "Malformed key message");
  if (!flow.has_sas || flow.sas.phase != SasPhase::Accepted || flow.their_key_received)
    return queue_cancel(core, flow, kCancelUnexpectedMessage, "Unexpected key message");
  if (flow.we_started_sas) {
    if (!flow.our_key_sent) return queue_cancel(core, flow, kCancelUnexpectedMessage, "Key before our key");
    auto expected = sas_commitment(*key, flow.start_content);
    if (!expected || *expected != flow.commitment)
      return queue_cancel(core, flow, kCancelMismatchedCommitment, "The key does not match the commitment");
  }
  if (Status set = flow.keys->set_their_key(*key); !set.ok())
    return queue_cancel(core, flow, kCancelInvalidMessage, "Invalid key");
  flow.their_key_received = true;
  if (!flow.we_started_sas) {
    flow.our_key_sent = true;
    core.outgoing.push_back(flow_message(flow, kKeyType, {{"key", flow.keys->public_key()}}));
  }
  if (Status computed = compute_sas_locked(core, flow, *key); !computed.ok())
    return queue_cancel(core, flow, kCancelUser, "Could not compute the short authentication string");
}

void on_mac(Core& core, Flow& flow, const nlohmann::json& content) {
  if (!flow.has_sas || (flow.sas.phase != SasPhase::KeysExchanged && flow.sas.phase != SasPhase::Confirmed) ||
      flow.their_mac || flow.their_mac_verified)
    return queue_cancel(core, flow, kCancelUnexpectedMessage, "Unexpected MAC message");
  flow.their_mac = content;
  if (auto done = settle_mac_locked(core, flow)) core.outgoing.push_back(std::move(*done));
}

void on_done(Core& core, Flow& flow) {
  if (!flow.has_sas || (!flow.their_mac_verified && !flow.their_mac))
    return queue_cancel(core, flow, kCancelUnexpectedMessage, "Unexpected done message");
  flow.done_received = true;
  finish_if_done_locked(core, flow);
}

void on_cancel(Core& core, Flow& flow, const nlohmann::json& content) {
  auto code = string_field(content, "code").value_or(kCancelUser);
  cancel_locked(core, flow, code, {}, false);
}

}  // namespace

// --- VerificationMachine ---

VerificationMachine::VerificationMachine(OwnDevice own, DeviceDirectory directory, Clock clock)
    : core_(std::make_shared<Core>()) {
  core_->own = std::move(own);
  core_->directory = std::move(directory);
  core_->clock = std::move(clock);
}

VerificationMachine::~VerificationMachine() = default;

const OwnDevice& VerificationMachine::own_device() const { return core_->own; }

void VerificationMachine::receive_to_device(const std::string& sender, const std::string& type,
                                            const nlohmann::json& content) {
  if (!content.is_object()) return;
  detail::Locked lock(*core_);
  if (type == kRequestType) return on_request(*core_, sender, content);
  auto flow_id = string_field(content, "transaction_id");
  if (!flow_id) return;
  auto found = core_->flows.find({sender, *flow_id});
  // Messages of transactions we do not know are dropped: the sending device
  // is not named by most of them, so there is no one to tell.
  if (found == core_->flows.end()) return;
  Flow& flow = *found->second;
  if (flow.ended()) return;
  flow.last_activity_ms = core_->now();
  if (type == kReadyType) return on_ready(*core_, flow, content);
  if (type == kStartType) return on_start(*core_, flow, content);
  if (type == kAcceptType) return on_accept(*core_, flow, content);
  if (type == kKeyType) return on_key(*core_, flow, content);
  if (type == kMacType) return on_mac(*core_, flow, content);
  if (type == kDoneType) return on_done(*core_, flow);
  if (type == kCancelType) return on_cancel(*core_, flow, content);
}

void VerificationMachine::expire_stale() {
  detail::Locked lock(*core_);
  const auto now = core_->now();
  for (auto it = core_->flows.begin(); it != core_->flows.end();) {
    Flow& flow = *it->second;
    if (flow.ended()) {
      // Ended flows stay findable for a while for late lookups.
      if (now - flow.ended_ms >= kTimeoutMs) {
        it = core_->flows.erase(it);
        continue;
      }
    } else if (now - flow.started_ms >= kTimeoutMs || now - flow.last_activity_ms >= kTimeoutMs) {
      queue_cancel(*core_, flow, kCancelTimeout, "The verification timed out");
    }
    ++it;
  }
}

std::vector<OutgoingVerificationMessage> VerificationMachine::take_outgoing() {
  detail::Locked lock(*core_);
  return std::exchange(core_->outgoing, {});
}

Result<std::pair<VerificationRequest, OutgoingVerificationMessage>> VerificationMachine::request_verification(
    const std::string& user_id) {
  detail::Locked lock(*core_);
  std::vector<std::string> devices;
  if (core_->directory.device_ids) devices = core_->directory.device_ids(user_id);
  std::erase_if(devices, [&](const std::string& d) { return user_id == core_->own.user_id && d == core_->own.device_id; });
  if (devices.empty()) return Error::invalid_argument("no devices to verify");
  auto flow = std::make_shared<Flow>();
  flow->flow_id = new_txn_id();
  flow->other_user = user_id;
  flow->we_started = true;
  flow->requested_devices = devices;
  flow->started_ms = flow->last_activity_ms = core_->now();
  flow->request.phase = RequestPhase::Created;
  nlohmann::json content = {{"from_device", core_->own.device_id},
                            {"methods", {kSasMethod}},
                            {"timestamp", flow->started_ms},
                            {"transaction_id", flow->flow_id}};
  auto msg = message_to(user_id, devices, kRequestType, content);
  core_->flows.emplace(std::make_pair(user_id, flow->flow_id), flow);
  return std::make_pair(VerificationRequest(core_, flow), std::move(msg));
}

std::optional<VerificationRequest> VerificationMachine::get_request(const std::string& user_id,
                                                                    const std::string& flow_id) const {
  detail::Locked lock(*core_);
  auto found = core_->flows.find({user_id, flow_id});
  if (found == core_->flows.end()) return std::nullopt;
  return VerificationRequest(core_, found->second);
}

std::optional<SasVerification> VerificationMachine::get_sas(const std::string& user_id,
                                                            const std::string& flow_id) const {
  detail::Locked lock(*core_);
  auto found = core_->flows.find({user_id, flow_id});
  if (found == core_->flows.end() || !found->second->has_sas) return std::nullopt;
  return SasVerification(core_, found->second);
}

// --- VerificationRequest ---

const std::string& VerificationRequest::flow_id() const { return flow_->flow_id; }
const std::string& VerificationRequest::other_user_id() const { return flow_->other_user; }
bool VerificationRequest::we_started() const { return flow_->we_started; }

RequestState VerificationRequest::state() const {
  detail::Locked lock(*core_);
  return flow_->request;
}

Broadcast<RequestState>::Receiver VerificationRequest::subscribe() const { return flow_->request_updates.subscribe(); }

std::optional<OutgoingVerificationMessage> VerificationRequest::accept() {
  detail::Locked lock(*core_);
  Flow& flow = *flow_;
  if (flow.we_started || flow.request.phase != RequestPhase::Requested) return std::nullopt;
  flow.last_activity_ms = core_->now();
  set_request_phase(*core_, flow, RequestPhase::Ready);
  return flow_message(flow, kReadyType, {{"from_device", core_->own.device_id}, {"methods", {kSasMethod}}});
}

std::optional<OutgoingVerificationMessage> VerificationRequest::cancel(const std::string& code) {
  detail::Locked lock(*core_);
  return cancel_locked(*core_, *flow_, code, "The user cancelled the verification", true);
}

Result<std::optional<std::pair<SasVerification, OutgoingVerificationMessage>>> VerificationRequest::start_sas() {
  detail::Locked lock(*core_);
  Flow& flow = *flow_;
  if (flow.has_sas) return std::optional<std::pair<SasVerification, OutgoingVerificationMessage>>();
  if (flow.request.phase != RequestPhase::Ready) return Error::invalid_argument("the verification request is not ready");
  auto keys = SasKeyPair::create();
  if (!keys) return std::move(keys).error();
  flow.keys = std::make_unique<SasKeyPair>(std::move(keys).value());
  flow.has_sas = true;
  flow.we_started_sas = true;
  flow.last_activity_ms = core_->now();
  auto content = start_content_of(*core_);
  content["transaction_id"] = flow.flow_id;
  flow.start_content = content;
  set_request_phase(*core_, flow, RequestPhase::Transitioned);
  set_sas_phase(*core_, flow, SasPhase::Started);
  auto msg = flow_message(flow, kStartType, content);
  return std::optional(std::make_pair(SasVerification(core_, flow_), std::move(msg)));
}

std::optional<SasVerification> VerificationRequest::sas() const {
  detail::Locked lock(*core_);
  if (!flow_->has_sas) return std::nullopt;
  return SasVerification(core_, flow_);
}

// --- SasVerification ---

const std::string& SasVerification::flow_id() const { return flow_->flow_id; }
const std::string& SasVerification::other_user_id() const { return flow_->other_user; }

std::string SasVerification::other_device_id() const {
  detail::Locked lock(*core_);
  return flow_->other_device;
}

SasState SasVerification::state() const {
  detail::Locked lock(*core_);
  return flow_->sas;
}

Broadcast<SasState>::Receiver SasVerification::subscribe() const { return flow_->sas_updates.subscribe(); }

Result<std::vector<OutgoingVerificationMessage>> SasVerification::confirm() {
  detail::Locked lock(*core_);
  Flow& flow = *flow_;
  if (flow.sas.phase != SasPhase::KeysExchanged) {
    if (flow.sas.phase == SasPhase::Confirmed || flow.sas.phase == SasPhase::Done)
      return std::vector<OutgoingVerificationMessage>{};
    if (flow.sas.phase == SasPhase::Cancelled) return Error::invalid_argument("the verification was cancelled");
    return Error::invalid_argument("the short authentication string is not known yet");
  }
  auto mac = mac_message_locked(*core_, flow);
  if (!mac) return std::move(mac).error();
  std::vector<OutgoingVerificationMessage> out;
  out.push_back(std::move(*mac));
  flow.we_confirmed = true;
  flow.last_activity_ms = core_->now();
  set_sas_phase(*core_, flow, SasPhase::Confirmed);
  if (auto next = settle_mac_locked(*core_, flow)) out.push_back(std::move(*next));
  return out;
}

std::optional<OutgoingVerificationMessage> SasVerification::cancel(const std::string& code) {
  detail::Locked lock(*core_);
  const char* reason = code == kCancelMismatchedSas ? "The short authentication strings did not match"
                                                    : "The user cancelled the verification";
  return cancel_locked(*core_, *flow_, code, reason, true);
}

}  // namespace matrix::crypto::verification
