#include "matrix/crypto/olm_machine.hpp"

#include <chrono>

#include <openssl/crypto.h>

#include "matrix/core/log.hpp"
#include "matrix/crypto/signing.hpp"

namespace matrix::crypto {
namespace {

constexpr std::string_view kLogTarget = "matrix::crypto";
constexpr const char* kSignedCurve = "signed_curve25519";

std::int64_t system_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

OlmMachine::OlmMachine(std::string user_id, std::string device_id, std::shared_ptr<CryptoStore> store,
                       SecureBuffer pickle_key, Clock clock, OlmAccountHandle account)
    : user_id_(std::move(user_id)),
      device_id_(std::move(device_id)),
      store_(std::move(store)),
      pickle_key_(std::move(pickle_key)),
      clock_(clock ? std::move(clock) : Clock(system_now_ms)),
      account_(std::move(account)) {}

Result<std::unique_ptr<OlmMachine>> OlmMachine::open(std::string user_id, std::string device_id,
                                                     std::shared_ptr<CryptoStore> store,
                                                     SecureBuffer pickle_key, Clock clock) {
  if (!store) return Error::invalid_argument("no crypto store");
  if (pickle_key.size() < 32) return Error::invalid_argument("the pickle key is too short");
  // A failed read must not pass for an empty store: a new account would replace the device's keys.
  auto loaded_account = store->load_account();
  if (!loaded_account) return std::move(loaded_account).error();
  std::optional<std::string>& stored = *loaded_account;
  std::optional<OlmAccountHandle> account;
  bool fresh = !stored.has_value();
  if (stored) {
    auto restored = OlmAccountHandle::from_pickle(*stored, pickle_key);
    wipe(*stored);
    if (!restored) return std::move(restored).error();
    account.emplace(std::move(restored).value());
  } else {
    account.emplace(OlmAccountHandle::create());
  }
  std::unique_ptr<OlmMachine> machine(new OlmMachine(std::move(user_id), std::move(device_id),
                                                     std::move(store), std::move(pickle_key),
                                                     std::move(clock), std::move(*account)));
  if (fresh) {
    machine->created_ms_ = machine->clock_();
    if (auto saved = machine->save_account_(); !saved) return std::move(saved).error();
  } else {
    auto state = machine->store_->load_account_state();
    if (!state) return std::move(state).error();
    if (state->value("user_id", std::string()) != machine->user_id_ ||
        state->value("device_id", std::string()) != machine->device_id_) {
      return Error::invalid_argument("the crypto store belongs to another device");
    }
  }
  if (auto loaded = machine->load_(); !loaded) return std::move(loaded).error();
  return machine;
}

Status OlmMachine::load_() {
  auto state = store_->load_account_state();
  if (!state) return std::move(state).error();
  device_keys_uploaded_ = state->value("device_keys_uploaded", false);
  one_time_key_count_ = state->value("one_time_key_count", std::uint64_t{0});
  fallback_key_needed_ = state->value("fallback_key_needed", true);
  created_ms_ = state->value("created_ms", created_ms_);
  if (auto since = state->find("to_device_since"); since != state->end() && since->is_string()) {
    to_device_since_ = since->get<std::string>();
  }

  // Every load must succeed: a machine missing sessions or keys it has on disk
  // would silently fail to decrypt, or overwrite them on its next save.
  auto olm_sessions = store_->load_olm_sessions();
  if (!olm_sessions) return std::move(olm_sessions).error();
  auto inbound_sessions = store_->load_inbound_group_sessions();
  if (!inbound_sessions) return std::move(inbound_sessions).error();
  auto outbound_sessions = store_->load_outbound_group_sessions();
  if (!outbound_sessions) return std::move(outbound_sessions).error();
  auto devices = store_->load_devices();
  if (!devices) return std::move(devices).error();
  auto tracked = store_->load_tracked_users();
  if (!tracked) return std::move(tracked).error();

  for (auto& stored : *olm_sessions) {
    auto handle = OlmSessionHandle::from_pickle(stored.pickle, pickle_key_);
    if (!handle) return std::move(handle).error();
    wipe(stored.pickle);
    olm_sessions_[stored.sender_key].push_back(Session{std::move(handle).value(), std::move(stored)});
  }
  for (auto& stored : *inbound_sessions) {
    auto handle = InboundGroupSessionHandle::from_pickle(stored.pickle, pickle_key_);
    if (!handle) return std::move(handle).error();
    wipe(stored.pickle);
    std::string key = stored.room_id + "|" + stored.session_id;
    inbound_.emplace(key, Inbound{std::move(handle).value(), std::move(stored)});
  }
  for (auto& stored : *outbound_sessions) {
    auto handle = OutboundGroupSessionHandle::from_pickle(stored.pickle, pickle_key_);
    if (!handle) return std::move(handle).error();
    wipe(stored.pickle);
    RoomKeySettings settings;
    settings.rotation_period_ms = stored.settings.value("rotation_period_ms", settings.rotation_period_ms);
    settings.rotation_period_msgs = stored.settings.value("rotation_period_msgs", settings.rotation_period_msgs);
    settings.recipients = stored.settings.value("recipients", std::string("all")) == "all"
                              ? RoomKeyRecipients::AllDevices
                              : RoomKeyRecipients::VerifiedDevicesOnly;
    std::string room_id = stored.room_id;
    outbound_.emplace(room_id, Outbound{std::move(handle).value(), std::move(stored), settings});
  }
  for (const auto& [user, by_device] : devices->items()) {
    for (const auto& [device_id, stored] : by_device.items()) {
      auto device = device_from_json(stored);
      // A stored device that no longer checks out is dropped; the next query brings it back.
      if (device) devices_[user][device_id] = std::move(device).value();
    }
  }
  tracked_ = std::move(tracked).value();
  return load_identities_();
}

Status OlmMachine::logged_(Status status, std::string_view what) const {
  // Only the kind of record and the store's own text: never key material.
  if (!status) log::get(log::kTarget)->error("e2ee: saving the {} failed: {}", what, status.error().message);
  return status;
}

Status OlmMachine::save_account_() {
  std::string pickle = account_.pickle(pickle_key_);
  nlohmann::json state = {{"user_id", user_id_},
                          {"device_id", device_id_},
                          {"device_keys_uploaded", device_keys_uploaded_},
                          {"one_time_key_count", one_time_key_count_},
                          {"fallback_key_needed", fallback_key_needed_},
                          {"created_ms", created_ms_}};
  if (to_device_since_) state["to_device_since"] = *to_device_since_;
  auto saved = store_->save_account(pickle, state);
  wipe(pickle);
  return logged_(std::move(saved), "account");
}

Status OlmMachine::save_session_(Session& session) {
  session.meta.pickle = session.handle.pickle(pickle_key_);
  auto saved = store_->save_olm_session(session.meta);
  wipe(session.meta.pickle);
  return logged_(std::move(saved), "olm session");
}

Status OlmMachine::save_inbound_(const Inbound& inbound) {
  StoredInboundGroupSession copy = inbound.meta;
  copy.pickle = inbound.handle.pickle(pickle_key_);
  auto saved = store_->save_inbound_group_session(copy);
  wipe(copy.pickle);
  return logged_(std::move(saved), "inbound group session");
}

Status OlmMachine::save_outbound_(const Outbound& outbound) {
  StoredOutboundGroupSession copy = outbound.meta;
  copy.pickle = outbound.handle.pickle(pickle_key_);
  copy.settings = outbound.settings.to_json();
  auto saved = store_->save_outbound_group_session(copy);
  wipe(copy.pickle);
  return logged_(std::move(saved), "outbound group session");
}

Status OlmMachine::save_user_devices_(const std::string& user_id) {
  nlohmann::json by_device = nlohmann::json::object();
  for (const auto& [device_id, device] : devices_[user_id]) by_device[device_id] = to_json(device);
  return logged_(store_->save_devices(user_id, by_device), "device list");
}

std::string OlmMachine::new_id_() const {
  auto bytes = random_bytes(16);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out += kHex[bytes.data()[i] >> 4];
    out += kHex[bytes.data()[i] & 0xf];
  }
  return out;
}

// --- sync input ---

std::vector<DecryptedToDevice> OlmMachine::receive_sync_changes(const SyncChanges& changes) {
  if (changes.one_time_key_count) one_time_key_count_ = *changes.one_time_key_count;
  if (changes.unused_fallback_key_types) {
    const auto& types = *changes.unused_fallback_key_types;
    fallback_key_needed_ = std::find(types.begin(), types.end(), kSignedCurve) == types.end();
  }
  if (changes.one_time_key_count || changes.unused_fallback_key_types) static_cast<void>(save_account_());

  for (const auto& user : changes.changed_users) {
    auto it = tracked_.find(user);
    if (it == tracked_.end()) continue;
    it->second = true;
    if (query_in_flight_) changed_during_query_.insert(user);
    static_cast<void>(logged_(store_->save_tracked_user(user, true), "tracked user"));
  }
  for (const auto& user : changes.left_users) {
    // Keep the devices (old messages still name them) but stop following the list.
    if (tracked_.erase(user) > 0) static_cast<void>(logged_(store_->remove_tracked_user(user), "tracked user"));
  }

  std::vector<DecryptedToDevice> out;
  for (std::size_t index = 0; index < changes.to_device_events.size(); ++index) {
    const auto& event = changes.to_device_events[index];
    // Server input: a type of the wrong kind is skipped, not thrown on.
    auto type = event.is_object() ? event.find("type") : event.end();
    if (!event.is_object() || type == event.end() || *type != "m.room.encrypted") continue;
    auto decrypted = olm_decrypt_(event);
    if (!decrypted) continue;
    decrypted->source_index = index;
    handle_decrypted_to_device_(*decrypted);
    // Room keys stay inside the machine; the caller only learns that one arrived.
    auto& content = decrypted->event["content"];
    if (auto key = content.find("session_key"); key != content.end() && key->is_string()) {
      wipe(key->get_ref<std::string&>());
      content.erase("session_key");
    }
    out.push_back(std::move(*decrypted));
  }
  // Only after the events were handled (their keys saved): a crash before this
  // point gets them again rather than losing them.
  if (changes.to_device_next_batch && changes.to_device_next_batch != to_device_since_) {
    to_device_since_ = changes.to_device_next_batch;
    static_cast<void>(save_account_());
  }
  return out;
}

void OlmMachine::update_tracked_users(const std::vector<std::string>& users) {
  for (const auto& user : users) {
    if (tracked_.contains(user)) continue;
    tracked_[user] = true;
    static_cast<void>(logged_(store_->save_tracked_user(user, true), "tracked user"));
  }
}

// --- requests ---

bool OlmMachine::needs_key_upload_() const {
  if (!device_keys_uploaded_ || fallback_key_needed_) return true;
  return one_time_key_count_ < account_.max_one_time_keys() / 2;
}

std::vector<OutgoingRequest> OlmMachine::outgoing_requests() {
  std::vector<OutgoingRequest> out;
  if (!upload_in_flight_ && needs_key_upload_()) {
    if (auto upload = build_keys_upload_()) out.push_back(std::move(*upload));
  }
  bool any_dirty = std::any_of(tracked_.begin(), tracked_.end(), [](const auto& t) { return t.second; });
  if (!query_in_flight_ && any_dirty) out.push_back(build_keys_query_());
  // Wedged sessions are repaired without waiting for the next message to that device.
  if (!wedged_claim_in_flight_ && !wedged_pending_.empty()) {
    if (auto claim = build_keys_claim_({})) {
      wedged_claim_in_flight_ = true;
      out.push_back(std::move(*claim));
    }
  }
  for (auto& request : queued_) {
    in_flight_[request.id] = request;
    out.push_back(std::move(request));
  }
  queued_.clear();
  return out;
}

std::optional<OutgoingRequest> OlmMachine::build_keys_upload_() {
  nlohmann::json body = nlohmann::json::object();
  const auto& keys = account_.identity_keys();
  if (!device_keys_uploaded_) {
    nlohmann::json device_keys = {
        {"user_id", user_id_},
        {"device_id", device_id_},
        {"algorithms", {kOlmAlgorithm, kMegolmAlgorithm}},
        {"keys", {{"curve25519:" + device_id_, keys.curve25519}, {"ed25519:" + device_id_, keys.ed25519}}}};
    (void)sign_json(device_keys, account_, user_id_, device_id_);
    body["device_keys"] = std::move(device_keys);
  }

  // Keys generated for an upload whose answer never came are sent again rather than multiplied.
  auto unpublished = account_.unpublished_one_time_keys();
  std::size_t target = account_.max_one_time_keys() / 2;
  if (unpublished.empty() && one_time_key_count_ < target) {
    account_.generate_one_time_keys(target - one_time_key_count_);
    unpublished = account_.unpublished_one_time_keys();
  }
  auto sign_key = [&](const std::string& key, bool fallback) {
    nlohmann::json signed_key = {{"key", key}};
    if (fallback) signed_key["fallback"] = true;
    (void)sign_json(signed_key, account_, user_id_, device_id_);
    return signed_key;
  };
  if (!unpublished.empty()) {
    nlohmann::json otks = nlohmann::json::object();
    for (const auto& [id, key] : unpublished) otks[std::string(kSignedCurve) + ":" + id] = sign_key(key, false);
    body["one_time_keys"] = std::move(otks);
  }
  if (fallback_key_needed_) {
    auto fallback = account_.unpublished_fallback_key();
    if (fallback.empty()) {
      account_.generate_fallback_key();
      fallback = account_.unpublished_fallback_key();
    }
    nlohmann::json fallback_keys = nlohmann::json::object();
    for (const auto& [id, key] : fallback) fallback_keys[std::string(kSignedCurve) + ":" + id] = sign_key(key, true);
    body["fallback_keys"] = std::move(fallback_keys);
  }
  // Keys the server holds but we could lose on restart would break every session built on them;
  // the same unpublished keys are offered again on the next try.
  if (auto saved = save_account_(); !saved) return std::nullopt;

  OutgoingRequest request{new_id_(), OutgoingRequestKind::KeysUpload, std::move(body), {}, {}};
  upload_in_flight_ = true;
  in_flight_[request.id] = request;
  return request;
}

OutgoingRequest OlmMachine::build_keys_query_() {
  nlohmann::json device_keys = nlohmann::json::object();
  for (const auto& [user, dirty] : tracked_) {
    if (dirty) device_keys[user] = nlohmann::json::array();
  }
  OutgoingRequest request{new_id_(), OutgoingRequestKind::KeysQuery,
                          {{"device_keys", std::move(device_keys)}, {"timeout", 10000}}, {}, {}};
  query_in_flight_ = true;
  changed_during_query_.clear();
  in_flight_[request.id] = request;
  return request;
}

Status OlmMachine::mark_request_as_sent(const std::string& request_id, const nlohmann::json& response) {
  auto it = in_flight_.find(request_id);
  if (it == in_flight_.end()) return Error::invalid_argument("unknown request id");
  OutgoingRequest request = std::move(it->second);
  in_flight_.erase(it);
  room_key_requests_.erase(request_id);
  switch (request.kind) {
    case OutgoingRequestKind::KeysUpload:
      upload_in_flight_ = false;
      receive_keys_upload_(response);
      break;
    case OutgoingRequestKind::KeysQuery:
      if (user_queries_.erase(request_id) == 0) query_in_flight_ = false;
      receive_keys_query_(request, response);
      break;
    case OutgoingRequestKind::KeysClaim:
      wedged_claim_in_flight_ = false;
      receive_keys_claim_(response);
      break;
    case OutgoingRequestKind::ToDevice:
      break;
  }
  return {};
}

void OlmMachine::mark_request_as_failed(const std::string& request_id) {
  auto it = in_flight_.find(request_id);
  if (it == in_flight_.end()) return;
  switch (it->second.kind) {
    case OutgoingRequestKind::KeysUpload: upload_in_flight_ = false; break;
    case OutgoingRequestKind::KeysQuery:
      if (user_queries_.erase(request_id) == 0) query_in_flight_ = false;
      break;
    case OutgoingRequestKind::KeysClaim: wedged_claim_in_flight_ = false; break;
    case OutgoingRequestKind::ToDevice: break;
  }
  in_flight_.erase(it);
  if (auto room = room_key_requests_.find(request_id); room != room_key_requests_.end()) {
    discard_room_key(room->second);
    room_key_requests_.erase(room);
  }
}

void OlmMachine::receive_keys_upload_(const nlohmann::json& response) {
  device_keys_uploaded_ = true;
  fallback_key_needed_ = false;
  account_.mark_keys_as_published();
  auto counts = response.find("one_time_key_counts");
  if (counts != response.end() && counts->is_object()) {
    auto count = counts->find(kSignedCurve);
    one_time_key_count_ = count != counts->end() && count->is_number_unsigned() ? count->get<std::uint64_t>() : 0;
  }
  static_cast<void>(save_account_());
}

void OlmMachine::receive_keys_query_(const OutgoingRequest& request, const nlohmann::json& response) {
  auto log = log::get(kLogTarget);
  const auto empty = nlohmann::json::object();
  auto answered = response.find("device_keys");
  const auto& device_keys = answered != response.end() && answered->is_object() ? *answered : empty;
  for (const auto& [user, ignored] : request.body["device_keys"].items()) {
    auto listed = device_keys.find(user);
    // A user the server could not answer for stays out of date and is asked again.
    if (listed == device_keys.end() || !listed->is_object()) continue;
    auto& known = devices_[user];
    std::set<std::string> seen;
    for (const auto& [device_id, keys] : listed->items()) {
      if (user == user_id_ && device_id == device_id_) continue;
      auto old = known.find(device_id);
      std::string known_ed = old != known.end() ? old->second.ed25519 : std::string();
      auto device = parse_device_keys(keys, user, device_id, known_ed);
      if (!device) {
        log->warn("e2ee: ignoring device {} of {}: {}", device_id, user, device.error().message);
        continue;
      }
      seen.insert(device_id);
      if (old != known.end()) device->trust = old->second.trust;
      known[device_id] = std::move(device).value();
    }
    for (auto& [device_id, device] : known) {
      if (!seen.contains(device_id)) device.deleted = true;
    }
    static_cast<void>(save_user_devices_(user));
    receive_identity_(user, response);
    if (tracked_.contains(user) && !changed_during_query_.contains(user)) {
      tracked_[user] = false;
      static_cast<void>(logged_(store_->save_tracked_user(user, false), "tracked user"));
    }
  }
  refresh_trust_();
}

const DeviceInfo* OlmMachine::device_by_curve_key_(const std::string& user_id,
                                                   const std::string& curve25519) const {
  auto user = devices_.find(user_id);
  if (user == devices_.end()) return nullptr;
  for (const auto& [id, device] : user->second) {
    if (device.curve25519 == curve25519) return &device;
  }
  return nullptr;
}

// --- devices ---

std::vector<DeviceInfo> OlmMachine::user_devices(const std::string& user_id) const {
  std::vector<DeviceInfo> out;
  auto user = devices_.find(user_id);
  if (user == devices_.end()) return out;
  for (const auto& [id, device] : user->second) {
    if (!device.deleted) out.push_back(device);
  }
  return out;
}

Status OlmMachine::set_local_trust(const std::string& user_id, const std::string& device_id, LocalTrust trust) {
  auto user = devices_.find(user_id);
  if (user == devices_.end() || !user->second.contains(device_id)) {
    return Error::invalid_argument("unknown device");
  }
  user->second[device_id].trust = trust;
  return save_user_devices_(user_id);
}

}  // namespace matrix::crypto
