#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "matrix/api/api_client.hpp"
#include "matrix/crypto/crypto_store.hpp"
#include "matrix/crypto/encryption_sync.hpp"
#include "matrix/http/http_client.hpp"
#include "matrix/runtime/runtime.hpp"
#include "matrix/testing/fault_server.hpp"

namespace matrix::crypto {
namespace {

using nlohmann::json;
using matrix::testing::CannedResponse;
using matrix::testing::FaultServer;

constexpr const char* kUpload = "/_matrix/client/v3/keys/upload";
constexpr const char* kSync = "/_matrix/client/unstable/org.matrix.simplified_msc3575/sync";

TEST(EncryptionSyncRoutes, RequestsGoToTheirEndpoints) {
  struct Case {
    OutgoingRequestKind kind;
    std::string event_type;
    std::string txn_id;
    std::string method;
    std::string path;
  };
  const Case cases[] = {
      {OutgoingRequestKind::KeysUpload, "", "", "POST", "/_matrix/client/v3/keys/upload"},
      {OutgoingRequestKind::KeysQuery, "", "", "POST", "/_matrix/client/v3/keys/query"},
      {OutgoingRequestKind::KeysClaim, "", "", "POST", "/_matrix/client/v3/keys/claim"},
      {OutgoingRequestKind::ToDevice, "m.room.encrypted", "t1", "PUT",
       "/_matrix/client/v3/sendToDevice/m.room.encrypted/t1"},
      // Segments cannot break out of their place in the path.
      {OutgoingRequestKind::ToDevice, "a/b?c", "../x", "PUT", "/_matrix/client/v3/sendToDevice/a%2Fb%3Fc/..%2Fx"},
  };
  for (const auto& c : cases) {
    OutgoingRequest request;
    request.kind = c.kind;
    request.event_type = c.event_type;
    request.txn_id = c.txn_id;
    RequestRoute route = route_of(request);
    EXPECT_EQ(route.method, c.method) << c.path;
    EXPECT_EQ(route.path, c.path);
  }
}

TEST(EncryptionSyncChanges, ExtensionsBecomeSyncChanges) {
  SlidingSyncExtensions none;
  SyncChanges empty = sync_changes_from(none);
  EXPECT_TRUE(empty.to_device_events.empty());
  EXPECT_FALSE(empty.one_time_key_count.has_value()) << "no e2ee extension says nothing about the count";
  EXPECT_FALSE(empty.unused_fallback_key_types.has_value());

  SlidingSyncExtensions full;
  full.to_device = ToDeviceExtension{"batch", {json{{"type", "m.dummy"}}}};
  full.e2ee = E2eeExtension{{"@a:hs"}, {"@b:hs"}, {{"signed_curve25519", 7}}, std::vector<std::string>{}};
  SyncChanges changes = sync_changes_from(full);
  ASSERT_EQ(changes.to_device_events.size(), 1u);
  EXPECT_EQ(changes.to_device_next_batch, "batch");
  EXPECT_FALSE(empty.to_device_next_batch.has_value());
  EXPECT_EQ(changes.changed_users, std::vector<std::string>{"@a:hs"});
  EXPECT_EQ(changes.left_users, std::vector<std::string>{"@b:hs"});
  EXPECT_EQ(changes.one_time_key_count, 7u);
  ASSERT_TRUE(changes.unused_fallback_key_types.has_value());
  EXPECT_TRUE(changes.unused_fallback_key_types->empty()) << "an empty list means the fallback key was used";

  // An algorithm the server leaves out has no keys left; an absent fallback list stays unknown.
  full.e2ee = E2eeExtension{{}, {}, {}, std::nullopt};
  changes = sync_changes_from(full);
  EXPECT_EQ(changes.one_time_key_count, 0u);
  EXPECT_FALSE(changes.unused_fallback_key_types.has_value());
}

class EncryptionSyncTest : public ::testing::Test {
 protected:
  EncryptionSyncTest() {
    api.set_session(Session{server.url(), "@me:hs", "DEV", "token", std::nullopt, std::nullopt});
    auto opened = OlmMachine::open("@me:hs", "DEV", store, SecureBuffer(std::string(32, 'k')));
    EXPECT_TRUE(opened.ok());
    machine = std::move(opened).value();
    sync = std::make_unique<EncryptionSync>(*machine, api);
  }

  Runtime rt;
  FaultServer server;
  std::shared_ptr<http::HttpClient> http = std::make_shared<http::HttpClient>(rt.executor());
  ApiClient api{http, server.url()};
  std::shared_ptr<MemoryCryptoStore> store = std::make_shared<MemoryCryptoStore>();
  std::unique_ptr<OlmMachine> machine;
  std::unique_ptr<EncryptionSync> sync;
};

TEST_F(EncryptionSyncTest, FailedUploadIsReportedAndSentAgainLater) {
  server.on_sequence(kUpload, {CannedResponse::matrix_error(400, "M_BAD_JSON", "nope"),
                               CannedResponse::json(200, {{"one_time_key_counts", {{"signed_curve25519", 50}}}})});

  Status first = rt.block_on(sync->process_outgoing_requests());
  ASSERT_FALSE(first.ok());
  EXPECT_TRUE(first.error().is("M_BAD_JSON"));
  EXPECT_EQ(server.hits(kUpload), 1u) << "a failed request is not hammered within one pass";

  Status second = rt.block_on(sync->process_outgoing_requests());
  ASSERT_TRUE(second.ok()) << second.error().describe();
  ASSERT_EQ(server.hits(kUpload), 2u);
  auto uploads = server.requests(kUpload);
  EXPECT_EQ(uploads[1].method, "POST");
  json body = json::parse(uploads[1].body);
  EXPECT_EQ(body["device_keys"]["device_id"], "DEV") << "the device keys are sent again after the failure";
  EXPECT_FALSE(body.value("one_time_keys", json::object()).empty());

  // Everything was accepted: nothing more to send.
  ASSERT_TRUE(rt.block_on(sync->process_outgoing_requests()).ok());
  EXPECT_EQ(server.hits(kUpload), 2u);
}

TEST_F(EncryptionSyncTest, SyncAsksOnlyForEncryptionExtensionsAndFeedsTheMachine) {
  server.on(kSync, CannedResponse::json(
                       200, {{"pos", "1"},
                             {"extensions",
                              {{"to_device", {{"next_batch", "td1"}, {"events", json::array()}}},
                               {"e2ee", {{"device_one_time_keys_count", {{"signed_curve25519", 50}}},
                                         {"device_unused_fallback_key_types", {"signed_curve25519"}},
                                         {"device_lists", {{"changed", {"@other:hs"}}, {"left", json::array()}}}}}}}}));
  server.on(kUpload, CannedResponse::json(200, {{"one_time_key_counts", {{"signed_curve25519", 50}}}}));
  server.on("/_matrix/client/v3/keys/query",
            CannedResponse::json(200, {{"device_keys", {{"@other:hs", json::object()}}}, {"failures", json::object()}}));
  {
    // A changed user is only queried once tracked.
    std::vector<std::string> users = {"@other:hs"};
    ASSERT_TRUE(rt.block_on(sync->prepare_room_for_sending("!r:hs", users, RoomKeySettings{})).ok());
  }
  const auto queries_before = server.hits("/_matrix/client/v3/keys/query");
  EXPECT_EQ(queries_before, 1u);

  auto round = rt.block_on(sync->sync_once());
  ASSERT_TRUE(round.ok()) << round.error().describe();
  auto requests = server.requests(kSync);
  ASSERT_EQ(requests.size(), 1u);
  json body = json::parse(requests[0].body);
  EXPECT_EQ(body.value("conn_id", ""), "encryption") << "its own connection";
  EXPECT_FALSE(body.contains("lists") && !body["lists"].empty());
  ASSERT_TRUE(body.contains("extensions"));
  std::set<std::string> extensions;
  for (const auto& [name, config] : body["extensions"].items()) extensions.insert(name);
  EXPECT_EQ(extensions, (std::set<std::string>{"to_device", "e2ee"}));
  // The device list change made the machine query the user again within the same round.
  EXPECT_EQ(server.hits("/_matrix/client/v3/keys/query"), queries_before + 1);
  EXPECT_EQ(sync->connection().to_device_since(), "td1");
}

TEST_F(EncryptionSyncTest, RestartedDeviceReadsItsInboxOnFromWhereItStopped) {
  server.on(kUpload, CannedResponse::json(200, {{"one_time_key_counts", {{"signed_curve25519", 50}}}}));
  server.on(kSync, CannedResponse::json(
                       200, {{"pos", "1"}, {"extensions", {{"to_device", {{"next_batch", "td7"}, {"events", json::array()}}}}}}));
  ASSERT_TRUE(rt.block_on(sync->sync_once()).ok());
  EXPECT_EQ(machine->to_device_since(), "td7");

  // Memory goes, the store stays.
  sync.reset();
  machine.reset();
  auto reopened = OlmMachine::open("@me:hs", "DEV", store, SecureBuffer(std::string(32, 'k')));
  ASSERT_TRUE(reopened.ok()) << reopened.error().message;
  machine = std::move(reopened).value();
  EXPECT_EQ(machine->to_device_since(), "td7");
  sync = std::make_unique<EncryptionSync>(*machine, api);
  ASSERT_TRUE(rt.block_on(sync->sync_once()).ok());

  auto requests = server.requests(kSync);
  ASSERT_EQ(requests.size(), 2u);
  json first = json::parse(requests[0].body);
  EXPECT_FALSE(first["extensions"]["to_device"].contains("since")) << "a new device reads its inbox from the start";
  json second = json::parse(requests[1].body);
  EXPECT_FALSE(second.contains("pos")) << "a new connection";
  EXPECT_EQ(second["extensions"]["to_device"].value("since", ""), "td7");
}

}  // namespace
}  // namespace matrix::crypto

namespace matrix::crypto {
namespace {

TEST_F(EncryptionSyncTest, AFailedUploadKeepsTheRoundsToDeviceEvents) {
  server.on(kUpload, CannedResponse::matrix_error(400, "M_BAD_JSON", "nope"));
  json event = {{"type", "m.dummy"}, {"sender", "@x:hs"}, {"content", json::object()}};
  json to_device = {{"next_batch", "td2"}, {"events", json::array({event})}};
  json answer = {{"pos", "1"}, {"extensions", {{"to_device", to_device}}}};
  server.on(kSync, CannedResponse::json(200, answer));
  auto round = rt.block_on(sync->sync_once());
  ASSERT_TRUE(round.ok()) << round.error().describe();
  EXPECT_FALSE(round->requests.ok()) << "the failed upload is reported with the round";
  EXPECT_EQ(machine->to_device_since(), "td2") << "the round's events count as received";
}

}  // namespace
}  // namespace matrix::crypto
