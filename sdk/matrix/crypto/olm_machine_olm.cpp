// Olm: one-to-one sessions with other devices and the to-device messages they carry.
#include <algorithm>

#include "matrix/core/log.hpp"
#include "matrix/crypto/olm_machine.hpp"
#include "matrix/crypto/signing.hpp"

namespace matrix::crypto {
namespace {

constexpr std::string_view kLogTarget = "matrix::crypto";
constexpr std::int64_t kWedgedRetryMs = 3600000;  // one recovery attempt per device per hour

std::string string_at(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::optional<OutgoingRequest> OlmMachine::get_missing_sessions(const std::vector<std::string>& users) {
  return build_keys_claim_(users);
}

std::optional<OutgoingRequest> OlmMachine::build_keys_claim_(const std::vector<std::string>& users) {
  nlohmann::json claims = nlohmann::json::object();
  auto consider = [&](const DeviceInfo& device) {
    if (device.deleted || device.trust == LocalTrust::BlackListed) return;
    if (device.user_id == user_id_ && device.device_id == device_id_) return;
    bool wedged = wedged_pending_.contains(device.curve25519);
    if (!wedged && olm_sessions_.contains(device.curve25519)) return;
    claims[device.user_id][device.device_id] = "signed_curve25519";
  };
  for (const auto& user : users) {
    auto known = devices_.find(user);
    if (known == devices_.end()) continue;
    for (const auto& [id, device] : known->second) consider(device);
  }
  for (const auto& [user, by_device] : devices_) {
    for (const auto& [id, device] : by_device) {
      if (wedged_pending_.contains(device.curve25519)) consider(device);
    }
  }
  if (claims.empty()) return std::nullopt;
  OutgoingRequest request{new_id_(), OutgoingRequestKind::KeysClaim,
                          {{"one_time_keys", std::move(claims)}, {"timeout", 10000}}, {}, {}};
  in_flight_[request.id] = request;
  return request;
}

void OlmMachine::receive_keys_claim_(const nlohmann::json& response) {
  auto log = log::get(kLogTarget);
  auto keys = response.find("one_time_keys");
  if (keys == response.end() || !keys->is_object()) return;
  for (const auto& [user, by_device] : keys->items()) {
    auto known = devices_.find(user);
    if (known == devices_.end() || !by_device.is_object()) continue;
    for (const auto& [device_id, claimed] : by_device.items()) {
      auto device = known->second.find(device_id);
      if (device == known->second.end() || !claimed.is_object() || claimed.empty()) continue;
      const DeviceInfo& info = device->second;
      auto first = claimed.begin();
      const std::string key_id = first.key();
      const nlohmann::json& signed_key = first.value();
      if (key_id.rfind("signed_curve25519:", 0) != 0 ||
          !verify_json_signature(signed_key, user, "ed25519:" + device_id, info.ed25519)) {
        log->warn("e2ee: one-time key of {} {} is not signed by the device; no session made", user, device_id);
        continue;
      }
      auto session = OlmSessionHandle::create_outbound(account_, info.curve25519,
                                                       string_at(signed_key, "key"));
      if (!session) {
        log->warn("e2ee: cannot start an Olm session with {} {}", user, device_id);
        continue;
      }
      std::int64_t now = clock_();
      Session entry{std::move(session).value(), {info.curve25519, "", "", now, now}};
      entry.meta.session_id = entry.handle.session_id();
      auto& list = olm_sessions_[info.curve25519];
      list.push_back(std::move(entry));
      static_cast<void>(save_session_(list.back()));
      if (wedged_pending_.erase(info.curve25519) > 0) {
        // The fresh session replaces the broken one on the other side once it gets a message.
        if (auto content = olm_encrypt_(info, "m.dummy", nlohmann::json::object())) {
          nlohmann::json messages;
          messages[user][device_id] = std::move(*content);
          queued_.push_back(OutgoingRequest{new_id_(), OutgoingRequestKind::ToDevice,
                                            {{"messages", std::move(messages)}}, "m.room.encrypted", new_id_()});
        }
      }
    }
  }
}

std::optional<OutgoingRequest> OlmMachine::encrypt_to_device(const std::string& user_id,
                                                             const std::string& device_id,
                                                             const std::string& event_type,
                                                             const nlohmann::json& content) {
  auto user = devices_.find(user_id);
  if (user == devices_.end()) return std::nullopt;
  auto device = user->second.find(device_id);
  if (device == user->second.end() || device->second.deleted) return std::nullopt;
  auto encrypted = olm_encrypt_(device->second, event_type, content);
  if (!encrypted) return std::nullopt;
  nlohmann::json messages;
  messages[user_id][device_id] = std::move(*encrypted);
  OutgoingRequest request{new_id_(), OutgoingRequestKind::ToDevice, {{"messages", std::move(messages)}},
                          "m.room.encrypted", new_id_()};
  in_flight_[request.id] = request;
  return request;
}

OlmMachine::Session* OlmMachine::newest_session_(const std::string& curve25519) {
  auto it = olm_sessions_.find(curve25519);
  if (it == olm_sessions_.end() || it->second.empty()) return nullptr;
  return &*std::max_element(it->second.begin(), it->second.end(), [](const Session& a, const Session& b) {
    return std::tie(a.meta.last_used_ms, a.meta.created_ms) < std::tie(b.meta.last_used_ms, b.meta.created_ms);
  });
}

std::optional<nlohmann::json> OlmMachine::olm_encrypt_(const DeviceInfo& device, const std::string& event_type,
                                                       const nlohmann::json& content) {
  Session* session = newest_session_(device.curve25519);
  if (session == nullptr) return std::nullopt;
  nlohmann::json payload = {{"type", event_type},
                            {"content", content},
                            {"sender", user_id_},
                            {"sender_device", device_id_},
                            {"recipient", device.user_id},
                            {"recipient_keys", {{"ed25519", device.ed25519}}},
                            {"keys", {{"ed25519", account_.identity_keys().ed25519}}}};
  std::string plaintext = payload.dump();
  OlmMessage message = session->handle.encrypt(plaintext);
  wipe(plaintext);
  if (auto key = payload["content"].find("session_key"); key != payload["content"].end() && key->is_string()) {
    wipe(key->get_ref<std::string&>());
  }
  session->meta.last_used_ms = clock_();
  static_cast<void>(save_session_(*session));
  nlohmann::json ciphertext;
  ciphertext[device.curve25519] = {{"type", message.type}, {"body", message.body}};
  return nlohmann::json{{"algorithm", kOlmAlgorithm},
                        {"sender_key", account_.identity_keys().curve25519},
                        {"ciphertext", std::move(ciphertext)}};
}

std::optional<SecureBuffer> OlmMachine::olm_decrypt_with_sessions_(const std::string& sender_key,
                                                                   const OlmMessage& message) {
  auto it = olm_sessions_.find(sender_key);
  if (it != olm_sessions_.end()) {
    for (auto& session : it->second) {
      // A pre-key message belongs to exactly one session; don't let the others try it.
      if (message.type == kOlmPreKeyMessage && !session.handle.matches_inbound(sender_key, message.body)) {
        continue;
      }
      auto plaintext = session.handle.decrypt(message);
      if (plaintext) {
        session.meta.last_used_ms = clock_();
        static_cast<void>(save_session_(session));
        return std::move(plaintext).value();
      }
      if (message.type == kOlmPreKeyMessage) return std::nullopt;
    }
  }
  if (message.type != kOlmPreKeyMessage) return std::nullopt;

  auto created = OlmSessionHandle::create_inbound(account_, sender_key, message.body);
  if (!created) return std::nullopt;
  auto plaintext = created->decrypt(message);
  if (!plaintext) return std::nullopt;
  std::int64_t now = clock_();
  Session entry{std::move(created).value(), {sender_key, "", "", now, now}};
  entry.meta.session_id = entry.handle.session_id();
  auto& list = olm_sessions_[sender_key];
  list.push_back(std::move(entry));
  // The new session and the spent one-time key land together.
  static_cast<void>(store_->atomically([&]() -> Status {
    if (auto saved = save_session_(list.back()); !saved) return saved;
    return save_account_();
  }));
  return std::move(plaintext).value();
}

std::optional<DecryptedToDevice> OlmMachine::olm_decrypt_(const nlohmann::json& event) {
  auto log = log::get(kLogTarget);
  const std::string sender = string_at(event, "sender");
  const auto content = event.value("content", nlohmann::json::object());
  const std::string sender_key = string_at(content, "sender_key");
  if (string_at(content, "algorithm") != kOlmAlgorithm || sender.empty() || sender_key.empty()) {
    log->warn("e2ee: dropping a to-device message from {} with an unsupported algorithm", sender);
    return std::nullopt;
  }
  auto ciphertext = content.find("ciphertext");
  if (ciphertext == content.end() || !ciphertext->is_object()) return std::nullopt;
  auto mine = ciphertext->find(account_.identity_keys().curve25519);
  if (mine == ciphertext->end() || !mine->is_object() || !mine->contains("type") ||
      !(*mine)["type"].is_number_integer() || string_at(*mine, "body").empty()) {
    return std::nullopt;
  }
  OlmMessage message{(*mine)["type"].get<int>(), string_at(*mine, "body")};
  if (message.type != kOlmPreKeyMessage && message.type != kOlmNormalMessage) return std::nullopt;

  auto plaintext = olm_decrypt_with_sessions_(sender_key, message);
  if (!plaintext) {
    log->warn("e2ee: cannot decrypt a to-device message from {}; asking for a new session", sender);
    if (message.type == kOlmNormalMessage) mark_wedged_(sender, sender_key);
    return std::nullopt;
  }
  auto payload = nlohmann::json::parse(plaintext->view(), nullptr, false);
  plaintext->wipe();
  const std::string claimed_ed = string_at(payload.value("keys", nlohmann::json::object()), "ed25519");
  const DeviceInfo* known = device_by_curve_key_(sender, sender_key);
  bool valid = payload.is_object() && string_at(payload, "sender") == sender &&
               string_at(payload, "recipient") == user_id_ &&
               string_at(payload.value("recipient_keys", nlohmann::json::object()), "ed25519") ==
                   account_.identity_keys().ed25519 &&
               !claimed_ed.empty() && (known == nullptr || known->ed25519 == claimed_ed) &&
               !string_at(payload, "type").empty() && payload.contains("content") &&
               payload["content"].is_object();
  if (!valid) {
    log->warn("e2ee: dropping a to-device message from {} whose payload does not match its envelope", sender);
    return std::nullopt;
  }
  DecryptedToDevice out;
  out.event = {{"sender", sender}, {"type", payload["type"]}, {"content", payload["content"]}};
  out.sender_curve25519_key = sender_key;
  out.sender_ed25519_key = claimed_ed;
  return out;
}

void OlmMachine::mark_wedged_(const std::string& sender, const std::string& sender_key) {
  std::int64_t now = clock_();
  auto last = wedged_.find(sender_key);
  if (last != wedged_.end() && now - last->second < kWedgedRetryMs) return;
  wedged_[sender_key] = now;
  wedged_pending_.insert(sender_key);
  // Without the device's keys no session can be claimed; have its list fetched.
  if (device_by_curve_key_(sender, sender_key) == nullptr) {
    tracked_[sender] = true;
    static_cast<void>(logged_(store_->save_tracked_user(sender, true), "tracked user"));
  }
}

void OlmMachine::handle_decrypted_to_device_(const DecryptedToDevice& decrypted) {
  const std::string type = decrypted.event.value("type", std::string());
  if (type == "m.room_key") {
    receive_room_key_(decrypted, false);
  } else if (type == "m.forwarded_room_key") {
    receive_room_key_(decrypted, true);
  }
  // m.dummy only exists to move the session forward; nothing to do.
}

}  // namespace matrix::crypto
