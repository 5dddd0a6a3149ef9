#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "client/client_ffi.hpp"
#include "matrix/api/api_client.hpp"
#include "matrix/crypto/encryption_sync.hpp"
#include "matrix/testing/eventually.hpp"
#include "matrix/testing/test_homeserver.hpp"
#include "morvane_ffi/client_ffi.hpp"
#include "morvane_ffi/event_handler_bridge.hpp"
#include "../verification_recorder.hpp"
#include "tests/homeserver/engine_test_support.hpp"

using namespace std::chrono_literals;

namespace morvane_sdk_ffi::client {
namespace {

using matrix::testing::eventually;
using testing::engine_of;
using testing::register_account;
using testing::VerificationRecorder;

// One signed-in device of the test user, syncing.
struct Device {
  std::filesystem::path folder;
  VerificationRecorder recorder;
  std::shared_ptr<morvane_ffi::HandlerSlot> slot;
  morvane_ffi::ClientFfiBox box;

  void start() {
    slot = std::make_shared<morvane_ffi::HandlerSlot>(&recorder);
    box->start_sync(std::make_unique<morvane_ffi::EventHandlerBridge>(slot));
  }
  void stop() {
    if (box) box->stop_sync();
    box.reset();
    if (slot) slot->detach();
  }
  ClientFfi& engine() { return engine_of(box); }
  // This device's local trust in `device_id` of `user_id`.
  bool trusts(const std::string& user_id, const std::string& device_id) {
    auto encryption = engine().client()->encryption();
    if (!encryption) return false;
    return encryption->with_machine([&](const matrix::crypto::OlmMachine& m) {
      for (const auto& d : m.user_devices(user_id))
        if (d.device_id == device_id) return d.is_verified();
      return false;
    });
  }
};

class VerificationSasHomeserver : public ::testing::Test {
 protected:
  void SetUp() override {
    MORVANE_REQUIRE_HOMESERVER(found);
    url = found;
    localpart = matrix::testing::unique_name("verifier");
    ASSERT_NO_FATAL_FAILURE(register_account(rt, http, url, localpart, "pw-verifier"));
    const auto root = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "hs-verification" / localpart;
    for (auto* device : {&laptop, &phone}) {
      device->folder = root / (device == &laptop ? "laptop" : "phone");
      device->box = morvane_ffi::client_create("warn", "");
      device->box->set_data_dir(device->folder.string());
      auto signed_in = device->box->login_password(url, localpart, "pw-verifier");
      ASSERT_TRUE(signed_in.ok) << signed_in.message;
      device->start();
    }
    user_id = laptop.box->user_id();
  }
  void TearDown() override {
    laptop.stop();
    phone.stop();
  }

  matrix::Runtime rt;
  std::shared_ptr<matrix::http::HttpClient> http = std::make_shared<matrix::http::HttpClient>(rt.executor());
  std::string url;
  std::string localpart;
  std::string user_id;
  Device laptop;
  Device phone;
};

TEST_F(VerificationSasHomeserver, TwoDevicesOfOneUserVerifyEachOtherByEmoji) {
  const auto laptop_device = laptop.box->device_id();
  const auto phone_device = phone.box->device_id();

  // The phone's keys reach the server with its first sync; until then the
  // laptop has no other device to ask.
  morvane_ffi::OpResult requested;
  ASSERT_TRUE(eventually(
      [&] {
        requested = laptop.box->request_self_verification();
        return requested.ok;
      },
      30s))
      << requested.message;
  const std::string flow_id = requested.message;
  ASSERT_FALSE(flow_id.empty());
  EXPECT_EQ(laptop.engine().verification_flows()->flows.at(flow_id), user_id);

  ASSERT_TRUE(eventually([&] { return !phone.recorder.requests().empty(); }, 30s));
  const auto incoming = phone.recorder.requests().front();
  EXPECT_EQ(incoming.flow_id, flow_id);
  EXPECT_EQ(incoming.user_id, user_id);
  EXPECT_EQ(incoming.device_id, laptop_device);
  EXPECT_TRUE(incoming.incoming);

  auto accepted = phone.box->accept_verification(flow_id);
  ASSERT_TRUE(accepted.ok) << accepted.message;
  ASSERT_TRUE(eventually([&] { return !laptop.recorder.requests().empty(); }, 30s));
  const auto ready = laptop.recorder.requests().front();
  EXPECT_EQ(ready.flow_id, flow_id);
  EXPECT_EQ(ready.device_id, phone_device);
  EXPECT_FALSE(ready.incoming);
  EXPECT_EQ(phone.recorder.requests().size(), 1u) << "accepting reports no second request";

  // Both press "start"; one start stands and the other side follows it.
  auto laptop_started = laptop.box->start_sas(flow_id);
  ASSERT_TRUE(laptop_started.ok) << laptop_started.message;
  auto phone_started = phone.box->start_sas(flow_id);
  ASSERT_TRUE(phone_started.ok) << phone_started.message;

  ASSERT_TRUE(eventually([&] { return laptop.recorder.last_sas(flow_id) && phone.recorder.last_sas(flow_id); }, 30s));
  const auto laptop_sas = *laptop.recorder.last_sas(flow_id);
  const auto phone_sas = *phone.recorder.last_sas(flow_id);
  ASSERT_EQ(laptop_sas.emojis.size(), 7u);
  EXPECT_EQ(laptop_sas, phone_sas);
  EXPECT_GE(laptop_sas.decimal_1, 1000);
  const auto cached = laptop.box->get_sas(flow_id);
  ASSERT_EQ(cached.emojis.size(), 7u);
  EXPECT_EQ(cached.emojis[0].symbol, laptop_sas.emojis[0].symbol);
  EXPECT_EQ(cached.decimal_2, laptop_sas.decimal_2);

  auto laptop_confirmed = laptop.box->confirm_sas(flow_id);
  ASSERT_TRUE(laptop_confirmed.ok) << laptop_confirmed.message;
  auto phone_confirmed = phone.box->confirm_sas(flow_id);
  ASSERT_TRUE(phone_confirmed.ok) << phone_confirmed.message;
  ASSERT_TRUE(eventually([&] { return laptop.recorder.done_count(flow_id) > 0 && phone.recorder.done_count(flow_id) > 0; },
                         30s));
  EXPECT_TRUE(laptop.recorder.cancelled().empty());
  EXPECT_TRUE(phone.recorder.cancelled().empty());
  EXPECT_TRUE(laptop.trusts(user_id, phone_device));
  EXPECT_TRUE(phone.trusts(user_id, laptop_device));
  // The flow is over: its strings and its registry entry are gone.
  EXPECT_TRUE(laptop.box->get_sas(flow_id).emojis.empty());
  ASSERT_TRUE(eventually([&] { return laptop.engine().verification_flows()->flows.empty(); }, 10s));
  EXPECT_EQ(laptop.box->confirm_sas(flow_id).message, "no active SAS for this flow_id");

  // The trust outlives the process.
  const auto session = laptop.box->export_session();
  const auto key = laptop.box->store_key();
  laptop.stop();
  laptop.box = morvane_ffi::client_create("warn", "");
  laptop.box->set_data_dir(laptop.folder.string());
  laptop.box->set_store_key(key);
  auto restored = laptop.box->restore_session(session);
  ASSERT_TRUE(restored.ok) << restored.message;
  EXPECT_TRUE(laptop.trusts(user_id, phone_device));
}

TEST_F(VerificationSasHomeserver, CancellingARequestReachesTheOtherDevice) {
  morvane_ffi::OpResult requested;
  ASSERT_TRUE(eventually(
      [&] {
        requested = laptop.box->request_self_verification();
        return requested.ok;
      },
      30s));
  const std::string flow_id = requested.message;
  ASSERT_TRUE(eventually([&] { return !phone.recorder.requests().empty(); }, 30s));
  auto cancelled = laptop.box->cancel_verification(flow_id);
  ASSERT_TRUE(cancelled.ok) << cancelled.message;
  ASSERT_TRUE(eventually([&] { return !phone.recorder.cancelled().empty() && !laptop.recorder.cancelled().empty(); },
                         30s));
  EXPECT_EQ(phone.recorder.cancelled().front(), (std::pair<std::string, std::string>{flow_id, "m.user"}));
  EXPECT_EQ(laptop.recorder.cancelled().front(), (std::pair<std::string, std::string>{flow_id, "m.user"}));
  ASSERT_TRUE(eventually([&] { return phone.engine().verification_flows()->flows.empty(); }, 10s));
  EXPECT_EQ(phone.box->accept_verification(flow_id).message, "no pending verification request for this flow_id");
  EXPECT_EQ(phone.box->cancel_verification(flow_id).message, "no active verification for this flow_id");
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
