#pragma once

// A tiny in-memory stand-in for the key and to-device endpoints of a
// homeserver, so several encryption machines can talk to each other in one test.

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "matrix/crypto/crypto_store.hpp"
#include "matrix/crypto/olm_machine.hpp"

namespace matrix::crypto::testing {

struct TestClock {
  std::int64_t now_ms = 1'700'000'000'000;
  OlmMachine::Clock clock() {
    return [this] { return now_ms; };
  }
};

inline SecureBuffer test_pickle_key() { return SecureBuffer(std::string(32, 'k')); }

// One device: its store survives restart(), its machine does not.
struct TestDevice {
  std::string user;
  std::string device;
  std::shared_ptr<MemoryCryptoStore> store = std::make_shared<MemoryCryptoStore>();
  std::unique_ptr<OlmMachine> machine;
  TestClock* clock = nullptr;

  void open() {
    auto opened = OlmMachine::open(user, device, store, test_pickle_key(), clock->clock());
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    machine = std::move(opened).value();
  }
  void restart() {
    machine.reset();
    open();
  }
  OlmMachine& operator*() { return *machine; }
  OlmMachine* operator->() { return machine.get(); }
};

// A device with a fresh machine on its own in-memory store.
inline TestDevice open_test_device(const std::string& user, const std::string& device, TestClock& clock) {
  TestDevice d;
  d.user = user;
  d.device = device;
  d.clock = &clock;
  d.open();
  return d;
}

class FakeKeyServer {
 public:
  using DeviceKey = std::pair<std::string, std::string>;

  // Sends one request and hands the answer back to the machine.
  void send(OlmMachine& machine, const OutgoingRequest& request) {
    nlohmann::json response = answer(machine, request);
    ASSERT_TRUE(machine.mark_request_as_sent(request.id, response).ok());
  }

  // Sends whatever the machine asks for until it asks for nothing more.
  void flush(OlmMachine& machine) {
    for (int round = 0; round < 10; ++round) {
      auto requests = machine.outgoing_requests();
      if (requests.empty()) return;
      for (const auto& request : requests) send(machine, request);
    }
  }

  // What the next sync of this device would carry.
  SyncChanges sync(OlmMachine& machine) {
    DeviceKey me{machine.user_id(), machine.device_id()};
    SyncChanges changes;
    auto& inbox = inbox_[me];
    changes.to_device_events.assign(inbox.begin(), inbox.end());
    inbox.clear();
    auto& changed = changed_[me];
    changes.changed_users.assign(changed.begin(), changed.end());
    changed.clear();
    changes.one_time_key_count = one_time_keys_[me].size();
    changes.unused_fallback_key_types = std::vector<std::string>{};
    if (fallback_.contains(me) && !fallback_used_[me]) {
      changes.unused_fallback_key_types->push_back("signed_curve25519");
    }
    return changes;
  }

  std::vector<DecryptedToDevice> sync_into(OlmMachine& machine) {
    return machine.receive_sync_changes(sync(machine));
  }

  std::size_t one_time_key_count(const std::string& user, const std::string& device) {
    return one_time_keys_[{user, device}].size();
  }
  std::vector<nlohmann::json>& inbox(const std::string& user, const std::string& device) {
    return inbox_[{user, device}];
  }
  nlohmann::json& device_keys(const std::string& user, const std::string& device) {
    return device_keys_[{user, device}];
  }
  // A user's published cross-signing keys: "master", "self_signing" and
  // "user_signing" (the last answered only to the user themself).
  nlohmann::json& cross_signing(const std::string& user) { return cross_signing_[user]; }
  int claims = 0;
  // Whether claims fall back to the fallback key once one-time keys run out.
  int claims_answered_with_fallback = 0;

  nlohmann::json answer(OlmMachine& machine, const OutgoingRequest& request) {
    DeviceKey me{machine.user_id(), machine.device_id()};
    switch (request.kind) {
      case OutgoingRequestKind::KeysUpload: {
        if (request.body.contains("device_keys")) {
          device_keys_[me] = request.body["device_keys"];
          for (auto& [other, changed] : changed_) {
            if (other != me) changed.insert(me.first);
          }
          changed_[me];
        }
        const nlohmann::json otks = request.body.value("one_time_keys", nlohmann::json::object());
        const nlohmann::json fallbacks = request.body.value("fallback_keys", nlohmann::json::object());
        for (const auto& [id, key] : otks.items()) {
          one_time_keys_[me].push_back({id, key});
        }
        for (const auto& [id, key] : fallbacks.items()) {
          fallback_[me] = {id, key};
          fallback_used_[me] = false;
        }
        return {{"one_time_key_counts", {{"signed_curve25519", one_time_keys_[me].size()}}}};
      }
      case OutgoingRequestKind::KeysQuery: {
        nlohmann::json out = {{"device_keys", nlohmann::json::object()}, {"failures", nlohmann::json::object()}};
        for (const auto& [user, ignored] : request.body["device_keys"].items()) {
          out["device_keys"][user] = nlohmann::json::object();
          for (const auto& [key, keys] : device_keys_) {
            if (key.first == user) out["device_keys"][user][key.second] = keys;
          }
          if (auto published = cross_signing_.find(user); published != cross_signing_.end()) {
            const auto& keys = published->second;
            if (keys.contains("master")) out["master_keys"][user] = keys["master"];
            if (keys.contains("self_signing")) out["self_signing_keys"][user] = keys["self_signing"];
            if (keys.contains("user_signing") && user == machine.user_id()) {
              out["user_signing_keys"][user] = keys["user_signing"];
            }
          }
        }
        return out;
      }
      case OutgoingRequestKind::KeysClaim: {
        nlohmann::json out = {{"one_time_keys", nlohmann::json::object()}, {"failures", nlohmann::json::object()}};
        for (const auto& [user, devices] : request.body["one_time_keys"].items()) {
          for (const auto& [device, algorithm] : devices.items()) {
            DeviceKey target{user, device};
            ++claims;
            auto& keys = one_time_keys_[target];
            if (!keys.empty()) {
              out["one_time_keys"][user][device] = {{keys.front().first, keys.front().second}};
              keys.pop_front();
            } else if (fallback_.contains(target)) {
              out["one_time_keys"][user][device] = {{fallback_[target].first, fallback_[target].second}};
              fallback_used_[target] = true;
              ++claims_answered_with_fallback;
            }
          }
        }
        return out;
      }
      case OutgoingRequestKind::ToDevice: {
        for (const auto& [user, devices] : request.body["messages"].items()) {
          for (const auto& [device, content] : devices.items()) {
            inbox_[{user, device}].push_back(
                {{"sender", machine.user_id()}, {"type", request.event_type}, {"content", content}});
          }
        }
        return nlohmann::json::object();
      }
    }
    return nlohmann::json::object();
  }

 private:
  std::map<DeviceKey, nlohmann::json> device_keys_;
  std::map<std::string, nlohmann::json> cross_signing_;
  std::map<DeviceKey, std::deque<std::pair<std::string, nlohmann::json>>> one_time_keys_;
  std::map<DeviceKey, std::pair<std::string, nlohmann::json>> fallback_;
  std::map<DeviceKey, bool> fallback_used_;
  std::map<DeviceKey, std::vector<nlohmann::json>> inbox_;
  std::map<DeviceKey, std::set<std::string>> changed_;
};

// Brings every device's keys up and their device lists up to date.
inline void settle(FakeKeyServer& server, const std::vector<TestDevice*>& devices) {
  for (int round = 0; round < 3; ++round) {
    for (auto* device : devices) {
      server.flush(**device);
      server.sync_into(**device);
      server.flush(**device);
    }
  }
}

// What a client does to send into an encrypted room: claim missing sessions,
// share the room key, encrypt. Answers the event as the server would deliver it.
inline nlohmann::json send_room_message(FakeKeyServer& server, TestDevice& sender, const std::string& room_id,
                                        const std::vector<std::string>& members, const std::string& body,
                                        const RoomKeySettings& settings = {}) {
  static int counter = 0;
  sender->update_tracked_users(members);
  server.flush(*sender);
  if (auto claim = sender->get_missing_sessions(members)) server.send(*sender, *claim);
  for (const auto& request : sender->share_room_key(room_id, members, settings)) server.send(*sender, request);
  server.flush(*sender);
  auto content = sender->encrypt_room_event(room_id, "m.room.message", {{"msgtype", "m.text"}, {"body", body}});
  EXPECT_TRUE(content.ok());
  if (!content.ok()) return {};
  return {{"event_id", "$event" + std::to_string(++counter)},
          {"sender", sender.user},
          {"origin_server_ts", sender.clock->now_ms},
          {"room_id", room_id},
          {"type", "m.room.encrypted"},
          {"content", *content}};
}

}  // namespace matrix::crypto::testing
