// Megolm: room keys, sharing them over Olm, and room event encryption.
#include <openssl/crypto.h>

#include "matrix/core/log.hpp"
#include "matrix/crypto/olm_machine.hpp"

namespace matrix::crypto {
namespace {

constexpr std::string_view kLogTarget = "matrix::crypto";
constexpr std::size_t kMessagesPerToDeviceRequest = 250;

std::string string_at(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

DecryptionFailure failure(DecryptionFailureCause cause, std::string session_id, std::string message) {
  return DecryptionFailure{cause, std::move(session_id), std::move(message)};
}

}  // namespace

void OlmMachine::receive_room_key_(const DecryptedToDevice& decrypted, bool forwarded) {
  auto log = log::get(kLogTarget);
  const auto& content = decrypted.event["content"];
  const std::string sender = decrypted.event.value("sender", std::string());
  const std::string room_id = string_at(content, "room_id");
  const std::string session_id = string_at(content, "session_id");
  std::string session_key = string_at(content, "session_key");
  if (string_at(content, "algorithm") != kMegolmAlgorithm || room_id.empty() || session_id.empty() ||
      session_key.empty()) {
    log->warn("e2ee: ignoring a malformed room key from {}", sender);
    wipe(session_key);
    return;
  }

  StoredInboundGroupSession meta;
  meta.room_id = room_id;
  meta.session_id = session_id;
  std::optional<Result<InboundGroupSessionHandle>> handle;
  if (forwarded) {
    // Only our own devices, once verified, may hand us keys they did not create.
    const DeviceInfo* device = device_by_curve_key_(user_id_, decrypted.sender_curve25519_key);
    if (sender != user_id_ || device == nullptr || !device->is_verified()) {
      log->warn("e2ee: ignoring a forwarded room key from {}: not a verified device of ours", sender);
      wipe(session_key);
      return;
    }
    meta.sender_key = string_at(content, "sender_key");
    meta.signing_key = string_at(content, "sender_claimed_ed25519_key");
    meta.forwarded = true;
    if (auto chain = content.find("forwarding_curve25519_key_chain"); chain != content.end() && chain->is_array()) {
      for (const auto& key : *chain) {
        if (key.is_string()) meta.forwarding_chain.push_back(key.get<std::string>());
      }
    }
    meta.forwarding_chain.push_back(decrypted.sender_curve25519_key);
    handle.emplace(InboundGroupSessionHandle::import(session_key));
  } else {
    meta.sender_key = decrypted.sender_curve25519_key;
    meta.signing_key = decrypted.sender_ed25519_key;
    handle.emplace(InboundGroupSessionHandle::create(session_key));
  }
  wipe(session_key);
  if (meta.sender_key.empty() || meta.signing_key.empty() || !*handle || (*handle)->session_id() != session_id) {
    log->warn("e2ee: ignoring a room key from {} that does not match its session", sender);
    return;
  }

  std::string key = room_id + "|" + session_id;
  auto existing = inbound_.find(key);
  if (existing != inbound_.end()) {
    // A key for the same session from another device is an attempt to take it over.
    if (existing->second.meta.sender_key != meta.sender_key) return;
    // Keep what we have unless the new copy reaches further back.
    if (existing->second.handle.first_known_index() <= (*handle)->first_known_index()) return;
    if (!existing->second.meta.forwarded) meta.forwarded = false;
  }
  // The sender's device list tells which of its devices sent this, and whether it is verified.
  if (!forwarded && device_by_curve_key_(sender, meta.sender_key) == nullptr) {
    tracked_[sender] = true;
    static_cast<void>(logged_(store_->save_tracked_user(sender, true), "tracked user"));
  }
  Inbound inbound{std::move(**handle), std::move(meta)};
  static_cast<void>(save_inbound_(inbound));
  received_room_keys_.push_back({room_id, session_id, inbound.meta.sender_key});
  inbound_.insert_or_assign(key, std::move(inbound));
}

std::map<std::string, std::set<std::string>> OlmMachine::room_key_recipients_(
    const std::vector<std::string>& users, const RoomKeySettings& settings) const {
  std::map<std::string, std::set<std::string>> out;
  for (const auto& user : users) {
    out[user];  // a member without devices still counts for membership changes
    auto known = devices_.find(user);
    if (known == devices_.end()) continue;
    for (const auto& [id, device] : known->second) {
      if (device.deleted || device.trust == LocalTrust::BlackListed) continue;
      if (user == user_id_ && id == device_id_) continue;
      if (settings.recipients == RoomKeyRecipients::VerifiedDevicesOnly && !device.is_verified()) continue;
      out[user].insert(id);
    }
  }
  return out;
}

bool OlmMachine::outbound_needs_rotation_(const Outbound& outbound, const RoomKeySettings& settings,
                                          const std::map<std::string, std::set<std::string>>& recipients) const {
  if (!(outbound.settings == settings)) return true;
  if (clock_() - outbound.meta.created_ms >= settings.rotation_period_ms) return true;
  if (outbound.meta.message_count >= settings.rotation_period_msgs) return true;
  // Anyone who had the key but is no longer a recipient must not read what comes next.
  for (const auto& [user, by_device] : outbound.meta.shared_with.items()) {
    auto now = recipients.find(user);
    if (now == recipients.end()) return true;
    for (const auto& [device_id, ignored] : by_device.items()) {
      if (!now->second.contains(device_id)) return true;
    }
  }
  return false;
}

OlmMachine::Outbound& OlmMachine::create_outbound_(const std::string& room_id, const RoomKeySettings& settings) {
  auto handle = OutboundGroupSessionHandle::create();
  StoredOutboundGroupSession meta;
  meta.room_id = room_id;
  meta.session_id = handle.session_id();
  meta.created_ms = clock_();

  // Our own device reads what it sends through the same key.
  SecureBuffer session_key = handle.session_key();
  auto inbound = InboundGroupSessionHandle::create(session_key.view());
  if (inbound) {
    StoredInboundGroupSession inbound_meta{room_id, account_.identity_keys().curve25519, meta.session_id,
                                           account_.identity_keys().ed25519, "", false, {}};
    Inbound entry{std::move(inbound).value(), std::move(inbound_meta)};
    static_cast<void>(save_inbound_(entry));
    inbound_.insert_or_assign(room_id + "|" + meta.session_id, std::move(entry));
  }
  Outbound outbound{std::move(handle), std::move(meta), settings};
  static_cast<void>(save_outbound_(outbound));
  return outbound_.insert_or_assign(room_id, std::move(outbound)).first->second;
}

std::vector<OutgoingRequest> OlmMachine::share_room_key(const std::string& room_id,
                                                        const std::vector<std::string>& users,
                                                        const RoomKeySettings& settings) {
  auto log = log::get(kLogTarget);
  auto recipients = room_key_recipients_(users, settings);
  auto found = outbound_.find(room_id);
  Outbound& outbound = found == outbound_.end() || outbound_needs_rotation_(found->second, settings, recipients)
                           ? create_outbound_(room_id, settings)
                           : found->second;

  nlohmann::json room_key;
  {
    SecureBuffer session_key = outbound.handle.session_key();
    room_key = {{"algorithm", kMegolmAlgorithm},
                {"room_id", room_id},
                {"session_id", outbound.meta.session_id},
                {"session_key", std::string(session_key.view())}};
  }
  std::vector<OutgoingRequest> out;
  nlohmann::json messages = nlohmann::json::object();
  std::size_t count = 0;
  auto flush = [&] {
    if (count == 0) return;
    OutgoingRequest request{new_id_(), OutgoingRequestKind::ToDevice, {{"messages", std::move(messages)}},
                            "m.room.encrypted", new_id_()};
    in_flight_[request.id] = request;
    room_key_requests_[request.id] = room_id;
    out.push_back(std::move(request));
    messages = nlohmann::json::object();
    count = 0;
  };
  for (const auto& [user, device_ids] : recipients) {
    for (const auto& device_id : device_ids) {
      auto& shared = outbound.meta.shared_with;
      if (shared.contains(user) && shared[user].contains(device_id)) continue;
      const DeviceInfo& device = devices_[user][device_id];
      auto content = olm_encrypt_(device, "m.room_key", room_key);
      if (!content) {
        log->info("e2ee: no Olm session with {} {}; the room key waits for one", user, device_id);
        continue;
      }
      messages[user][device_id] = std::move(*content);
      shared[user][device_id] = {{"index", outbound.handle.message_index()}};
      if (++count == kMessagesPerToDeviceRequest) flush();
    }
  }
  flush();
  // Members without devices are remembered too, so their leaving rotates the key.
  for (const auto& [user, ids] : recipients) {
    if (!outbound.meta.shared_with.contains(user)) outbound.meta.shared_with[user] = nlohmann::json::object();
  }
  std::string& key_text = room_key["session_key"].get_ref<std::string&>();
  OPENSSL_cleanse(key_text.data(), key_text.size());
  static_cast<void>(save_outbound_(outbound));
  return out;
}

Result<nlohmann::json> OlmMachine::encrypt_room_event(const std::string& room_id, const std::string& event_type,
                                                      const nlohmann::json& content) {
  auto found = outbound_.find(room_id);
  if (found == outbound_.end()) return Error::invalid_argument("the room key has not been shared yet");
  Outbound& outbound = found->second;
  if (clock_() - outbound.meta.created_ms >= outbound.settings.rotation_period_ms ||
      outbound.meta.message_count >= outbound.settings.rotation_period_msgs) {
    return Error::invalid_argument("the room key is due for rotation; share a new one first");
  }
  // The relation travels in the clear so the server can aggregate it.
  nlohmann::json inner = content;
  std::optional<nlohmann::json> relation;
  if (inner.is_object()) {
    if (const auto found_relation = inner.find("m.relates_to"); found_relation != inner.end()) {
      relation = std::move(*found_relation);
      inner.erase("m.relates_to");
    }
  }
  nlohmann::json payload = {{"type", event_type}, {"content", std::move(inner)}, {"room_id", room_id}};
  std::string plaintext = payload.dump();
  std::string ciphertext = outbound.handle.encrypt(plaintext);
  wipe(plaintext);
  ++outbound.meta.message_count;
  // Sending a message whose ratchet step is not on disk would reuse its index after a restart.
  if (auto saved = save_outbound_(outbound); !saved) return std::move(saved).error();
  nlohmann::json encrypted{{"algorithm", kMegolmAlgorithm},
                           {"sender_key", account_.identity_keys().curve25519},
                           {"ciphertext", std::move(ciphertext)},
                           {"session_id", outbound.meta.session_id},
                           {"device_id", device_id_}};
  if (relation) encrypted["m.relates_to"] = std::move(*relation);
  return encrypted;
}

void OlmMachine::discard_room_key(const std::string& room_id) {
  if (outbound_.erase(room_id) > 0) {
    static_cast<void>(logged_(store_->remove_outbound_group_session(room_id), "outbound group session"));
  }
}

RoomDecryptResult OlmMachine::decrypt_room_event(const std::string& room_id, const nlohmann::json& event) {
  using Cause = DecryptionFailureCause;
  const auto content = event.is_object() ? event.value("content", nlohmann::json::object()) : nlohmann::json::object();
  const std::string session_id = string_at(content, "session_id");
  if (string_at(content, "algorithm") != kMegolmAlgorithm) {
    return failure(Cause::UnsupportedAlgorithm, session_id, "the event uses an unsupported algorithm");
  }
  const std::string ciphertext = string_at(content, "ciphertext");
  const std::string event_id = string_at(event, "event_id");
  const std::string sender = string_at(event, "sender");
  if (session_id.empty() || ciphertext.empty() || event_id.empty() || sender.empty()) {
    return failure(Cause::Malformed, session_id, "the encrypted event lacks required fields");
  }
  const std::int64_t origin_ts = event.value("origin_server_ts", std::int64_t{0});

  auto found = inbound_.find(room_id + "|" + session_id);
  if (found == inbound_.end()) {
    if (origin_ts > 0 && origin_ts < created_ms_) {
      return failure(Cause::SentBeforeDeviceExisted, session_id, "the message was sent before this device existed");
    }
    return failure(Cause::MissingRoomKey, session_id, "the room key for this message has not been received");
  }
  Inbound& inbound = found->second;
  const std::string claimed_sender_key = string_at(content, "sender_key");
  if (!claimed_sender_key.empty() && claimed_sender_key != inbound.meta.sender_key) {
    return failure(Cause::Malformed, session_id, "the event names another sender key than its room key");
  }

  GroupDecryptError error = GroupDecryptError::BadFormat;
  auto plaintext = inbound.handle.decrypt(ciphertext, error);
  if (!plaintext) {
    switch (error) {
      case GroupDecryptError::UnknownMessageIndex:
        return failure(Cause::UnknownMessageIndex, session_id,
                       "the room key was shared from a later message on");
      case GroupDecryptError::BadMac:
        return failure(Cause::Tampered, session_id, "the message's signature or MAC does not match");
      case GroupDecryptError::BadFormat:
        break;
    }
    return failure(Cause::Malformed, session_id, "the ciphertext is malformed");
  }

  auto loaded_seen = store_->load_message_index(session_id, plaintext->message_index);
  if (!loaded_seen) {
    plaintext->text.wipe();
    log::get(kLogTarget)->error("e2ee: reading the message index failed: {}", loaded_seen.error().message);
    // Without the record a replay cannot be told apart, so the message is not shown.
    return failure(Cause::StoreFailure, session_id, "the local store could not be read");
  }
  const std::optional<MessageIndexRecord>& seen = *loaded_seen;
  if (seen && (seen->event_id != event_id || seen->origin_server_ts != origin_ts)) {
    return failure(Cause::ReplayedMessageIndex, session_id, "the message index was already used by another event");
  }
  auto payload = nlohmann::json::parse(plaintext->text.view(), nullptr, false);
  plaintext->text.wipe();
  if (!payload.is_object() || !payload.contains("type") || !payload["type"].is_string() ||
      !payload.contains("content") || !payload["content"].is_object()) {
    return failure(Cause::Malformed, session_id, "the decrypted payload is malformed");
  }
  if (string_at(payload, "room_id") != room_id) {
    return failure(Cause::RoomMismatch, session_id, "the message was encrypted for another room");
  }
  if (!seen) {
    static_cast<void>(logged_(store_->save_message_index(session_id, plaintext->message_index, {event_id, origin_ts}),
                              "message index"));
  }

  DecryptedRoomEvent out;
  out.event = event;
  out.event["type"] = payload["type"];
  out.event["content"] = payload["content"];
  // Relations are the server's business and stay in the clear: the cleartext
  // copy wins, and one only inside the encrypted payload is ignored.
  out.event["content"].erase("m.relates_to");
  if (const auto outer = event.find("content"); outer != event.end() && outer->is_object()) {
    if (const auto relation = outer->find("m.relates_to"); relation != outer->end() && relation->is_object()) {
      out.event["content"]["m.relates_to"] = *relation;
    }
  }
  out.info = encryption_info_(inbound, sender, plaintext->message_index);
  return out;
}

EncryptionInfo OlmMachine::encryption_info_(const Inbound& inbound, const std::string& sender,
                                            std::uint32_t index) const {
  EncryptionInfo info;
  info.sender = sender;
  info.sender_curve25519_key = inbound.meta.sender_key;
  info.sender_claimed_ed25519_key = inbound.meta.signing_key;
  info.session_id = inbound.meta.session_id;
  info.message_index = index;
  info.forwarded = inbound.meta.forwarded;
  if (sender == user_id_ && inbound.meta.sender_key == account_.identity_keys().curve25519) {
    info.sender_device = device_id_;
    info.key_mismatch = inbound.meta.signing_key != account_.identity_keys().ed25519;
    info.verified = !info.key_mismatch && !info.forwarded;
    return info;
  }
  // The device is looked up under the event's sender, so a key from one user cannot vouch for another.
  const DeviceInfo* device = device_by_curve_key_(sender, inbound.meta.sender_key);
  if (device == nullptr) return info;
  info.sender_device = device->device_id;
  info.key_mismatch = device->ed25519 != inbound.meta.signing_key;
  info.verified = device->is_verified() && !info.key_mismatch && !info.forwarded;
  return info;
}

}  // namespace matrix::crypto
