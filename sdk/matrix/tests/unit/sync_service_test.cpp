#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "matrix/testing/eventually.hpp"
#include "matrix/client/client.hpp"
#include "matrix/http/http_client.hpp"
#include "matrix/runtime/runtime.hpp"
#include "matrix/sync/encryption_sync_connection.hpp"
#include "matrix/sync/sync_encryption.hpp"
#include "matrix/sync/sync_service.hpp"
#include "matrix/testing/fault_server.hpp"

using namespace std::chrono_literals;

namespace matrix {
namespace {

using nlohmann::json;
using testing::CannedResponse;
using testing::FaultServer;
using Kind = SyncServiceState::Kind;

constexpr const char* kSync = "/_matrix/client/unstable/org.matrix.simplified_msc3575/sync";

CannedResponse answer(json body) { return CannedResponse::json(200, std::move(body)); }
CannedResponse hanging() { return CannedResponse::slow(10s, answer({{"pos", "never"}})); }

using matrix::testing::eventually;

// Every state the service passes through, as seen by a subscriber.
struct StateLog {
  std::mutex mutex;
  std::vector<SyncServiceState> states;

  std::vector<Kind> kinds() {
    std::lock_guard lock(mutex);
    std::vector<Kind> out;
    for (const auto& s : states) out.push_back(s.kind);
    return out;
  }
};

asio::awaitable<void> record_states(Watch<SyncServiceState>::Receiver receiver, std::shared_ptr<StateLog> log) {
  for (;;) {
    auto next = co_await receiver.changed();
    if (!next) co_return;
    std::lock_guard lock(log->mutex);
    log->states.push_back(*next);
  }
}

class SyncServiceTest : public ::testing::Test {
 protected:
  SyncServiceTest() {
    auto built = rt.block_on(ClientBuilder().server_name_or_homeserver_url(server.url()).http_client(http).build());
    EXPECT_TRUE(built.ok());
    client = std::move(*built);
    EXPECT_TRUE(client->restore_session(Session{server.url(), "@me:hs", "DEV", "token", std::nullopt}).ok());
  }

  std::shared_ptr<SyncService> service(SyncServiceOptions options) {
    options.poll_timeout = 5s;
    options.offline_retry_initial = 10ms;
    options.offline_retry_max = 40ms;
    auto built = SyncService::build(client, options);
    EXPECT_TRUE(built.ok());
    return *built;
  }

  std::shared_ptr<StateLog> watch_states(SyncService& s) {
    auto log = std::make_shared<StateLog>();
    state_job = ScopedJob<void>(rt.spawn(record_states(s.subscribe_state(), log)));
    return log;
  }

  static std::string query_of(const testing::RecordedRequest& r) {
    auto q = r.target.find('?');
    return q == std::string::npos ? "" : r.target.substr(q + 1);
  }

  bool no_transfers() {
    return eventually([&] { return http->transfers_in_flight() == 0; });
  }

  Runtime rt;
  FaultServer server;
  std::shared_ptr<http::HttpClient> http = std::make_shared<http::HttpClient>(rt.executor());
  std::shared_ptr<Client> client;
  ScopedJob<void> state_job;
};

TEST_F(SyncServiceTest, RunsDispatchesEventsAndStopsPromptly) {
  server.on_sequence(kSync, {answer({{"pos", "1"},
                                     {"rooms", {{"!r:hs", {{"timeline", json::array({{{"type", "m.room.message"},
                                                                                      {"event_id", "$1"},
                                                                                      {"sender", "@bob:hs"},
                                                                                      {"content", {{"body", "hi"}}}}})}}}}},
                                     {"extensions", {{"to_device", {{"next_batch", "td1"},
                                                                    {"events", json::array({{{"type", "m.custom"},
                                                                                             {"sender", "@bob:hs"},
                                                                                             {"content", json::object()}}})}}}}}}),
                             hanging()});
  SyncServiceOptions options;
  options.with_encryption_sync = false;
  auto sync = service(options);
  std::mutex mutex;
  std::vector<std::string> seen;
  ScopedEventHandler on_message(client->event_handlers().add_timeline_handler(
      "m.room.message", false, [&](const RoomTimelineEvent& e) {
        std::lock_guard lock(mutex);
        seen.push_back(e.room_id + " " + e.sender);
      }));
  ScopedEventHandler on_custom(client->event_handlers().add_to_device_handler("m.custom", [&](const ToDeviceEvent& e) {
    std::lock_guard lock(mutex);
    seen.push_back("to-device " + e.sender);
  }));
  EXPECT_EQ(sync->state().kind, Kind::Idle);

  EXPECT_TRUE(rt.block_on(sync->start()).ok());
  EXPECT_EQ(sync->state().kind, Kind::Running);
  ASSERT_TRUE(eventually([&] { return server.hits(kSync) >= 2; }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::string>{"to-device @bob:hs", "!r:hs @bob:hs"}));
  }
  EXPECT_EQ(sync->room_list_service().state(), RoomListServiceState::Running);
  ASSERT_EQ(client->joined_rooms().size(), 1u);

  // Without its own encryption connection the room list carries every extension.
  auto body = json::parse(server.requests(kSync)[0].body);
  EXPECT_EQ(body["conn_id"], RoomListService::kConnId);
  for (const char* ext : {"to_device", "e2ee", "account_data", "receipts", "typing"})
    EXPECT_TRUE(body["extensions"].contains(ext)) << ext;
  EXPECT_EQ(json::parse(server.requests(kSync)[1].body)["extensions"]["to_device"]["since"], "td1");

  EXPECT_TRUE(rt.block_on(sync->stop()).ok());
  EXPECT_EQ(sync->state().kind, Kind::Terminated);
  EXPECT_EQ(sync->room_list_service().state(), RoomListServiceState::Terminated);
  EXPECT_TRUE(no_transfers()) << "the long poll in flight is cancelled";
  EXPECT_EQ(server.hits(kSync), 2u);
}

TEST_F(SyncServiceTest, OfflineModeReportsOfflineAndResumesByItself) {
  server.on_sequence(kSync, {answer({{"pos", "1"}}), CannedResponse::dropped(), CannedResponse::dropped(),
                             answer({{"pos", "2"}}), hanging()});
  SyncServiceOptions options;
  options.offline_mode = true;
  options.with_encryption_sync = false;
  auto sync = service(options);
  auto log = watch_states(*sync);

  EXPECT_TRUE(rt.block_on(sync->start()).ok());
  ASSERT_TRUE(eventually([&] { return server.hits(kSync) >= 5; }));
  ASSERT_TRUE(eventually([&] { return log->kinds().size() >= 3; }));
  EXPECT_EQ(log->kinds(), (std::vector<Kind>{Kind::Running, Kind::Offline, Kind::Running}));
  EXPECT_EQ(sync->room_list_service().state(), RoomListServiceState::Running);

  // The same connection goes on (no new sign-in, same pos); while offline it
  // asks for an answer at once, and long-polls again once back. (libcurl may
  // resend a request whose reused connection was dropped, so the count of
  // requests in between is not fixed.)
  ASSERT_TRUE(eventually([&] { return query_of(server.requests(kSync).back()) == "pos=2&timeout=5000"; }));
  auto sent = server.requests(kSync);
  EXPECT_EQ(query_of(sent[1]), "pos=1&timeout=5000");
  EXPECT_EQ(query_of(sent[sent.size() - 2]), "pos=1&timeout=0");
  EXPECT_TRUE(rt.block_on(sync->stop()).ok());
}

TEST_F(SyncServiceTest, FailuresThatAreNotLostContactEndInError) {
  struct Case {
    const char* name;
    bool offline_mode;
    CannedResponse failure;
    Kind expected;
  };
  std::vector<Case> cases;
  cases.push_back({"lost contact without offline mode", false, CannedResponse::dropped(), Kind::Error});
  cases.push_back({"refused in offline mode", true, CannedResponse::matrix_error(403, "M_FORBIDDEN", "no"), Kind::Error});
  cases.push_back({"gateway error in offline mode", true, CannedResponse::text(503, "down"), Kind::Offline});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultServer local;
    auto built = rt.block_on(ClientBuilder().server_name_or_homeserver_url(local.url()).http_client(http).build());
    ASSERT_TRUE(built.ok());
    ASSERT_TRUE((*built)->restore_session(Session{local.url(), "@me:hs", "DEV", "token", std::nullopt}).ok());
    local.on_sequence(kSync, {answer({{"pos", "1"}}), c.failure});
    SyncServiceOptions options;
    options.offline_mode = c.offline_mode;
    options.with_encryption_sync = false;
    options.offline_retry_initial = 10ms;
    auto sync = *SyncService::build(*built, options);
    EXPECT_TRUE(rt.block_on(sync->start()).ok());
    ASSERT_TRUE(eventually([&] { return sync->state().kind == c.expected; }));
    if (c.expected == Kind::Error) {
      EXPECT_FALSE(sync->state().error.empty());
      EXPECT_EQ(sync->room_list_service().state(), RoomListServiceState::Error);
    }
    EXPECT_TRUE(rt.block_on(sync->stop()).ok());
    EXPECT_EQ(sync->state().kind, Kind::Terminated);
  }
}

TEST_F(SyncServiceTest, StartAfterAnErrorSyncsAgainFromTheSamePosition) {
  server.on_sequence(kSync, {answer({{"pos", "1"}}), CannedResponse::matrix_error(500, "M_UNKNOWN", "boom"),
                             answer({{"pos", "2"}}), hanging()});
  SyncServiceOptions options;
  options.with_encryption_sync = false;
  auto sync = service(options);
  EXPECT_TRUE(rt.block_on(sync->start()).ok());
  ASSERT_TRUE(eventually([&] { return sync->state().kind == Kind::Error; }));
  EXPECT_NE(sync->state().error.find("boom"), std::string::npos);

  EXPECT_TRUE(rt.block_on(sync->start()).ok());
  EXPECT_EQ(sync->room_list_service().state(), RoomListServiceState::Recovering);
  ASSERT_TRUE(eventually([&] { return server.hits(kSync) >= 4; }));
  EXPECT_EQ(sync->state().kind, Kind::Running);
  EXPECT_EQ(query_of(server.requests(kSync)[2]), "pos=1&timeout=5000");
  EXPECT_TRUE(rt.block_on(sync->stop()).ok());
}

TEST(SyncOfflineRetryTest, DoublesWithinItsBounds) {
  SyncServiceOptions options;
  options.offline_retry_initial = 1s;
  options.offline_retry_max = 5s;
  EXPECT_EQ(next_offline_retry(1s, options), 2s);
  EXPECT_EQ(next_offline_retry(4s, options), 5s);
  EXPECT_EQ(next_offline_retry(0s, options), 1s);

  struct Case {
    Error error;
    bool offline;
  };
  const std::vector<Case> cases = {
      {Error::transport("refused"), true},
      {Error::timeout("slow"), true},
      {Error::from_http(502, ""), true},
      {Error::from_http(500, ""), false},
      {Error::from_http(401, R"({"errcode":"M_UNKNOWN_TOKEN"})"), false},
      {Error::parse("bad"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_offline_error(c.error), c.offline) << c.error.describe();
}

TEST_F(SyncServiceTest, RoomListGrowsItsWindowAndStartsSmallAgainAfterUnknownPos) {
  server.on_sequence(kSync, {answer({{"pos", "1"}, {"lists", {{"all_rooms", {{"count", 250}}}}}}),
                             answer({{"pos", "2"}, {"lists", {{"all_rooms", {{"count", 250}}}}}}),
                             CannedResponse::matrix_error(400, "M_UNKNOWN_POS", "gone"),
                             answer({{"pos", "fresh"}, {"lists", {{"all_rooms", {{"count", 250}}}}}})});
  RoomListService list(client->api(), false);
  list.connection().set_poll_timeout(5s);
  ASSERT_TRUE(rt.block_on(list.sync_once()).ok());
  EXPECT_EQ(list.range_end(), 119u);
  ASSERT_TRUE(rt.block_on(list.sync_once()).ok());
  EXPECT_EQ(list.range_end(), 219u);
  auto reset = rt.block_on(list.sync_once());
  ASSERT_TRUE(reset.ok()) << reset.error().describe();
  EXPECT_TRUE(reset->connection_reset);

  auto sent = server.requests(kSync);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(json::parse(sent[0].body)["lists"]["all_rooms"]["ranges"], json::parse("[[0,19]]"));
  EXPECT_EQ(json::parse(sent[2].body)["lists"]["all_rooms"]["ranges"], json::parse("[[0,219]]"));
  auto restart = json::parse(sent[3].body);
  EXPECT_EQ(query_of(sent[3]), "timeout=5000");
  EXPECT_EQ(restart["lists"]["all_rooms"]["ranges"], json::parse("[[0,19]]"));
  for (const char* ext : {"account_data", "receipts", "typing"})
    EXPECT_EQ(restart["extensions"][ext]["enabled"], true) << ext;
  EXPECT_EQ(list.range_end(), 119u) << "grows again from the fresh answer";
}

// Stands in for the encryption machine: "decrypts" to a verification request.
class FakeEncryption : public SyncEncryption {
 public:
  explicit FakeEncryption(FaultServer& server) : server_(server) {}

  std::vector<ToDeviceEvent> receive_sync_response(const SlidingSyncResponse& response) override {
    std::vector<ToDeviceEvent> out;
    if (!response.extensions.to_device) return out;
    std::lock_guard lock(mutex);
    for (const auto& raw : response.extensions.to_device->events) {
      log.push_back("receive " + raw.value("type", ""));
      ToDeviceEvent e;
      e.type = kVerificationRequestType;
      e.sender = raw.value("sender", "");
      e.content = {{"transaction_id", "flow-1"}, {"from_device", "OTHER"}};
      e.sender_curve25519_key = "key";
      out.push_back(std::move(e));
    }
    return out;
  }

  asio::awaitable<Status> process_outgoing_requests() override {
    std::lock_guard lock(mutex);
    log.push_back("outgoing, sync requests so far " + std::to_string(server_.hits(kSync)));
    co_return Status{};
  }

  std::mutex mutex;
  std::vector<std::string> log;

 private:
  FaultServer& server_;
};

TEST_F(SyncServiceTest, EncryptionConnectionHandlesToDeviceBeforeAcknowledgingThem) {
  server.on_sequence(kSync, {answer({{"pos", "1"},
                                     {"extensions", {{"to_device", {{"next_batch", "td1"},
                                                                    {"events", json::array({{{"type", "m.room.encrypted"},
                                                                                             {"sender", "@me:hs"},
                                                                                             {"content", json::object()}}})}}}}}}),
                             hanging()});
  auto encryption = std::make_shared<FakeEncryption>(server);
  client->set_sync_encryption(encryption);
  auto connection = EncryptionSyncConnection::create(client);
  connection->connection().set_poll_timeout(5s);
  std::vector<std::string> requests;
  ScopedEventHandler on_request(client->event_handlers().add_to_device_handler(
      kVerificationRequestType, [&](const ToDeviceEvent& e) {
        auto request = read_to_device_verification_request(e);
        ASSERT_TRUE(request.has_value());
        requests.push_back(request->flow_id + " seen after " + std::to_string(server.hits(kSync)) + " request(s)");
      }));

  auto stream = connection->sync(rt.executor());
  auto first = rt.block_on(stream.receive());
  ASSERT_TRUE(first.ok() && first->has_value());
  EXPECT_TRUE((*first)->ok());
  ASSERT_TRUE(eventually([&] { return server.hits(kSync) >= 2; }));

  EXPECT_EQ(requests, std::vector<std::string>{"flow-1 seen after 1 request(s)"});
  {
    std::lock_guard lock(encryption->mutex);
    EXPECT_EQ(encryption->log,
              (std::vector<std::string>{"receive m.room.encrypted", "outgoing, sync requests so far 1"}));
  }
  auto sent = server.requests(kSync);
  auto body = json::parse(sent[0].body);
  EXPECT_EQ(body["conn_id"], "encryption");
  EXPECT_TRUE(body["lists"].empty());
  EXPECT_TRUE(body["room_subscriptions"].empty());
  std::vector<std::string> extensions;
  for (const auto& [name, _] : body["extensions"].items()) extensions.push_back(name);
  EXPECT_EQ(extensions, (std::vector<std::string>{"e2ee", "to_device"}));
  EXPECT_EQ(json::parse(sent[1].body)["extensions"]["to_device"]["since"], "td1");

  EXPECT_TRUE(connection->stop_sync().ok());
  auto end = rt.block_on(stream.receive());
  ASSERT_TRUE(end.ok());
  EXPECT_FALSE(end->has_value()) << "the stream closes once stopped";
  EXPECT_TRUE(no_transfers());
  // The main sync, taking over, goes on from the processed position.
  EXPECT_EQ(EncryptionSyncConnection::create(client)->connection().to_device_since(), "td1");
}

TEST_F(SyncServiceTest, TheServiceRunsBothConnections) {
  server.on_sequence(kSync, {answer({{"pos", "1"}}), hanging()});
  auto sync = service(SyncServiceOptions{});
  ASSERT_TRUE(sync->encryption_connection());
  EXPECT_TRUE(rt.block_on(sync->start()).ok());
  ASSERT_TRUE(eventually([&] { return server.hits(kSync) >= 3; }));
  std::set<std::string> conns;
  for (const auto& r : server.requests(kSync)) conns.insert(json::parse(r.body)["conn_id"].get<std::string>());
  EXPECT_EQ(conns, (std::set<std::string>{"encryption", "room-list"}));
  EXPECT_TRUE(rt.block_on(sync->stop()).ok());
  EXPECT_EQ(sync->state().kind, Kind::Terminated);
  EXPECT_TRUE(no_transfers());
}

TEST_F(SyncServiceTest, PresenceAnswersAndTheForbiddenErrorAreTold) {
  const std::string path = "/_matrix/client/v3/presence/@u:hs/status";
  struct Case {
    CannedResponse response;
    std::optional<PresenceState> presence;
    bool forbidden;
  };
  std::vector<Case> cases;
  cases.push_back({answer({{"presence", "online"}, {"currently_active", true}}), PresenceState::Online, false});
  cases.push_back({answer({{"presence", "unavailable"}, {"last_active_ago", 5}}), PresenceState::Unavailable, false});
  cases.push_back({answer({{"presence", "busy"}}), PresenceState::Other, false});
  cases.push_back({CannedResponse::matrix_error(403, "M_FORBIDDEN", "private"), std::nullopt, true});
  cases.push_back({CannedResponse::matrix_error(500, "M_UNKNOWN", "oops"), std::nullopt, false});
  for (auto& c : cases) {
    server.on(path, c.response);
    auto got = rt.block_on(client->get_presence("@u:hs"));
    ASSERT_EQ(got.ok(), c.presence.has_value());
    if (got.ok())
      EXPECT_EQ(got->presence, *c.presence);
    else
      EXPECT_EQ(is_forbidden(got.error()), c.forbidden) << got.error().describe();
  }
}

}  // namespace
}  // namespace matrix
