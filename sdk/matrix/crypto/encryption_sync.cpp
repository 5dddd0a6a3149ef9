#include "matrix/crypto/encryption_sync.hpp"

#include <chrono>
#include <utility>
#include <variant>

#include "matrix/api/url.hpp"
#include "matrix/core/log.hpp"
#include "matrix/runtime/time.hpp"
#include "matrix/runtime/turn_guard.hpp"

namespace matrix::crypto {
namespace {

constexpr std::string_view kLogTarget = "matrix::crypto";
// Enough for a query, a claim and the uploads they cause; a machine that asks
// for more than this in one go is asking again for something that failed.
constexpr int kMaxRequestRounds = 8;
// How long sending waits, in steps, for a key query the sync has in flight.
constexpr int kMaxMemberQueryWaits = 100;
constexpr std::chrono::milliseconds kMemberQueryWait{100};

}  // namespace

RequestRoute route_of(const OutgoingRequest& request) {
  switch (request.kind) {
    case OutgoingRequestKind::KeysUpload:
      return {"POST", make_path({"_matrix", "client", "v3", "keys", "upload"})};
    case OutgoingRequestKind::KeysQuery:
      return {"POST", make_path({"_matrix", "client", "v3", "keys", "query"})};
    case OutgoingRequestKind::KeysClaim:
      return {"POST", make_path({"_matrix", "client", "v3", "keys", "claim"})};
    case OutgoingRequestKind::ToDevice:
      return {"PUT", make_path({"_matrix", "client", "v3", "sendToDevice", request.event_type, request.txn_id})};
  }
  return {"POST", {}};
}

SyncChanges sync_changes_from(const SlidingSyncExtensions& extensions) {
  SyncChanges changes;
  if (extensions.to_device) {
    changes.to_device_events = extensions.to_device->events;
    if (!extensions.to_device->next_batch.empty()) changes.to_device_next_batch = extensions.to_device->next_batch;
  }
  if (extensions.e2ee) {
    const auto& e2ee = *extensions.e2ee;
    changes.changed_users = e2ee.device_lists_changed;
    changes.left_users = e2ee.device_lists_left;
    // An algorithm missing from the counts has none left on the server.
    auto count = e2ee.device_one_time_keys_count.find("signed_curve25519");
    std::int64_t n = count == e2ee.device_one_time_keys_count.end() ? 0 : count->second;
    changes.one_time_key_count = static_cast<std::uint64_t>(n < 0 ? 0 : n);
    changes.unused_fallback_key_types = e2ee.device_unused_fallback_key_types;
  }
  return changes;
}

EncryptionSync::EncryptionSync(OlmMachine& machine, ApiClient& api, std::string conn_id)
    : machine_(machine), api_(api), sync_(api, std::move(conn_id)) {
  SlidingSyncExtensionsConfig extensions;
  extensions.to_device = ToDeviceExtensionConfig{};
  // A restarted device goes on reading its inbox where it stopped.
  extensions.to_device->since = machine_.to_device_since();
  extensions.e2ee = E2eeExtensionConfig{};
  sync_.set_extensions(std::move(extensions));
  prepare_turn_.send(true);
}

std::vector<DecryptedToDevice> EncryptionSync::receive_(const SlidingSyncResponse& response) {
  SyncChanges changes = sync_changes_from(response.extensions);
  std::lock_guard lock(machine_mutex_);
  auto decrypted = machine_.receive_sync_changes(changes);
  publish_news_locked_();
  return decrypted;
}

void EncryptionSync::publish_news_locked_() {
  auto keys = machine_.take_received_room_keys();
  if (!keys.empty()) room_keys_.send(keys);
  auto identities = machine_.take_identity_updates();
  if (!identities.empty()) identity_updates_.send(identities);
  publish_own_verification_locked_();
}

std::vector<OutgoingRequest> EncryptionSync::take_outgoing_() {
  std::lock_guard lock(machine_mutex_);
  return machine_.outgoing_requests();
}

asio::awaitable<Result<EncryptionSyncRound>> EncryptionSync::sync_once() {
  auto update = co_await sync_.sync_once();
  if (!update.ok()) co_return std::move(update).error();
  EncryptionSyncRound round;
  round.connection_reset = update->connection_reset;
  round.to_device = receive_(update->response);
  // The events were handled and their position kept: a failed upload must
  // not throw them away with the round.
  round.requests = co_await process_outgoing_requests();
  co_return round;
}

asio::awaitable<Status> EncryptionSync::send_request_(OutgoingRequest request) {
  RequestRoute route = route_of(request);
  RequestOptions options;
  options.retry = http::RetryPolicy::standard();
  auto answer = co_await api_.request_json(route.method, route.path, {}, request.body, options);
  Status outcome;
  if (answer.ok()) {
    std::lock_guard lock(machine_mutex_);
    outcome = machine_.mark_request_as_sent(request.id, *answer);
    publish_news_locked_();
  } else {
    // The path and the error only: bodies carry keys.
    log::get(kLogTarget)->warn("{} {} failed: {}", route.method, route.path, answer.error().describe());
    std::lock_guard lock(machine_mutex_);
    machine_.mark_request_as_failed(request.id);
    outcome = std::move(answer).error();
  }
  co_return outcome;
}

asio::awaitable<Status> EncryptionSync::process_outgoing_requests() {
  Status first_failure;
  for (int round = 0; round < kMaxRequestRounds && first_failure.ok(); ++round) {
    std::vector<OutgoingRequest> requests = take_outgoing_();
    if (requests.empty()) break;
    for (auto& request : requests) {
      Status sent = co_await send_request_(std::move(request));
      if (!sent.ok() && first_failure.ok()) first_failure = std::move(sent);
    }
  }
  Status verification_sent = co_await send_verification_messages_();
  if (!verification_sent.ok() && first_failure.ok()) first_failure = std::move(verification_sent);
  co_return first_failure;
}

asio::awaitable<Status> EncryptionSync::update_device_lists_(std::vector<std::string> users) {
  {
    std::lock_guard lock(machine_mutex_);
    machine_.update_tracked_users(users);
  }
  // Device lists of new users are queried here. A query the sync already has
  // in flight does not cover users added after it went out, so their lists
  // are asked again once it is answered.
  Status outcome = co_await process_outgoing_requests();
  for (int attempt = 0; outcome.ok() && attempt < kMaxMemberQueryWaits; ++attempt) {
    bool outdated = false;
    {
      std::lock_guard lock(machine_mutex_);
      outdated = machine_.has_outdated_users(users);
    }
    if (!outdated) break;
    co_await sleep_for(kMemberQueryWait);
    outcome = co_await process_outgoing_requests();
  }
  co_return outcome;
}

asio::awaitable<Status> EncryptionSync::prepare_room_for_sending(std::string room_id,
                                                                 std::vector<std::string> members,
                                                                 RoomKeySettings settings) {
  auto token = co_await prepare_turn_.receive();
  if (!token) co_return Error::cancelled();
  TurnGuard guard(prepare_turn_);

  Status outcome = co_await update_device_lists_(members);
  if (outcome.ok()) {
    std::optional<OutgoingRequest> claim;
    {
      std::lock_guard lock(machine_mutex_);
      claim = machine_.get_missing_sessions(members);
    }
    if (claim) outcome = co_await send_request_(std::move(*claim));
  }
  // The client's policy is a floor: a room's settings may narrow it, never widen it.
  if (policy().room_key_recipients == RoomKeyRecipients::VerifiedDevicesOnly)
    settings.recipients = RoomKeyRecipients::VerifiedDevicesOnly;
  if (outcome.ok()) {
    std::vector<OutgoingRequest> shares;
    {
      std::lock_guard lock(machine_mutex_);
      shares = machine_.share_room_key(room_id, members, settings);
    }
    for (auto& share : shares) {
      Status sent = co_await send_request_(std::move(share));
      if (!sent.ok() && outcome.ok()) outcome = std::move(sent);
    }
  }
  co_return outcome;
}

asio::awaitable<Result<std::string>> EncryptionSync::send_encrypted(std::string room_id, std::string event_type,
                                                                    nlohmann::json content, std::string txn_id) {
  Result<nlohmann::json> encrypted = Error::internal("not encrypted");
  {
    std::lock_guard lock(machine_mutex_);
    encrypted = machine_.encrypt_room_event(room_id, event_type, content);
  }
  if (!encrypted.ok()) co_return std::move(encrypted).error();
  auto sent = co_await api_.send_message(std::move(room_id), "m.room.encrypted", std::move(*encrypted),
                                         std::move(txn_id));
  co_return sent;
}

RoomDecryptResult EncryptionSync::decrypt(const std::string& room_id, const nlohmann::json& event) {
  const bool strict = policy().require_known_sender_device;
  RoomDecryptResult result = [&] {
    std::lock_guard lock(machine_mutex_);
    return machine_.decrypt_room_event(room_id, event);
  }();
  auto* decrypted = std::get_if<DecryptedRoomEvent>(&result);
  if (strict && decrypted && (!decrypted->info.sender_device || decrypted->info.key_mismatch)) {
    DecryptionFailure refused;
    refused.cause = DecryptionFailureCause::UntrustedDevice;
    refused.session_id = decrypted->info.session_id;
    refused.message = "the sending device is unknown or its keys do not match";
    // The plaintext is dropped with the decrypted result.
    result = std::move(refused);
  }
  return result;
}

void EncryptionSync::set_policy(EncryptionPolicy policy) {
  std::lock_guard lock(policy_mutex_);
  policy_ = policy;
}

EncryptionPolicy EncryptionSync::policy() const {
  std::lock_guard lock(policy_mutex_);
  return policy_;
}

ToDeviceEvent to_device_event_of(DecryptedToDevice decrypted) {
  ToDeviceEvent out;
  const auto& event = decrypted.event;
  if (auto type = event.find("type"); type != event.end() && type->is_string()) out.type = type->get<std::string>();
  if (auto sender = event.find("sender"); sender != event.end() && sender->is_string())
    out.sender = sender->get<std::string>();
  auto content = event.find("content");
  out.content = content != event.end() && content->is_object() ? *content : nlohmann::json::object();
  out.sender_curve25519_key = std::move(decrypted.sender_curve25519_key);
  out.raw = std::move(decrypted.event);
  return out;
}

std::vector<ToDeviceEvent> EncryptionSync::receive_sync_response(const SlidingSyncResponse& response) {
  std::vector<DecryptedToDevice> decrypted = receive_(response);
  std::vector<ToDeviceEvent> out;
  if (!response.extensions.to_device) return out;
  const auto& events = response.extensions.to_device->events;
  auto next = decrypted.begin();
  for (std::size_t index = 0; index < events.size(); ++index) {
    const auto& raw = events[index];
    if (!raw.is_object()) continue;
    auto type = raw.find("type");
    if (type == raw.end() || !type->is_string()) continue;
    if (*type == "m.room.encrypted") {
      // Those the machine could not decrypt are left out.
      if (next != decrypted.end() && next->source_index == index) out.push_back(to_device_event_of(std::move(*next++)));
      continue;
    }
    ToDeviceEvent plain;
    plain.type = type->get<std::string>();
    if (auto sender = raw.find("sender"); sender != raw.end() && sender->is_string())
      plain.sender = sender->get<std::string>();
    auto content = raw.find("content");
    plain.content = content != raw.end() && content->is_object() ? *content : nlohmann::json::object();
    plain.raw = raw;
    out.push_back(std::move(plain));
  }
  feed_verification_(out);
  return out;
}

}  // namespace matrix::crypto
