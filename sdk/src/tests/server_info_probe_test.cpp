#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/testing/null_event_handler.hpp"
#include "client/client_ffi.hpp"
#include "matrix/testing/fault_server.hpp"
#include "morvane_ffi/client_ffi.hpp"
#include "morvane_ffi/event_handler_bridge.hpp"

namespace morvane_sdk_ffi::client {
namespace {

using namespace std::chrono_literals;
using matrix::testing::CannedResponse;
using matrix::testing::FaultServer;
using nlohmann::json;

constexpr const char* kToken = "syt_probe_secret_77c1";
constexpr const char* kCaps = "/_matrix/client/v3/capabilities";
constexpr const char* kVersions = "/_matrix/client/versions";
constexpr const char* kFederation = "/_matrix/federation/v1/version";
constexpr const char* kLogin = "/_matrix/client/v3/login";
constexpr const char* kMediaV1 = "/_matrix/client/v1/media/config";
constexpr const char* kMediaV3 = "/_matrix/media/v3/config";
constexpr const char* kUnstableRtc = "/_matrix/client/unstable/org.matrix.msc4143/rtc/transports";

ClientFfi& engine_of(morvane_ffi::ClientFfiBox& box) { return static_cast<ClientFfi&>(*box); }

// Installs a client of `homeserver` with a session, without asking the server.
void sign_in(ClientFfi& engine, const std::string& homeserver, std::string token = kToken) {
  matrix::ClientBuilder builder;
  builder.server_name_or_homeserver_url(homeserver).http_client(engine.http_client());
  auto client = engine.runtime().block_on(builder.build());
  ASSERT_TRUE(client.ok());
  (*client)->api().set_session(matrix::Session{homeserver, "@alice:probe.invalid", "DEV", std::move(token), {}});
  engine.install_client(*client);
}

// A homeserver that answers every probe request well.
void serve_healthy(FaultServer& s) {
  s.on(kVersions, CannedResponse::json(200, json::parse(R"({"versions":["r0.6.1","v1.11","v1.1"],
      "unstable_features":{"org.matrix.msc3030":true,"org.matrix.msc4108":false,"uk.tcpip.msc4133.stable":true,
                           "uk.half-shot.msc2666.query_mutual_rooms":true,"org.matrix.msc4491":true}})")));
  s.on(kCaps, CannedResponse::json(200, json::parse(R"({"capabilities":{"m.change_password":{"enabled":false},
      "m.room_versions":{"default":"10","available":{"10":"stable"}},"m.preview_url":{"enabled":true}}})")));
  s.on(kFederation, CannedResponse::json(200, json::parse(R"({"server":{"name":"Synapse","version":"1.120.0"}})")));
  s.on(kLogin, CannedResponse::json(200, json::parse(R"({"flows":[{"type":"m.login.sso"},{"type":"m.login.password"}]})")));
  s.on(kMediaV1, CannedResponse::matrix_error(404, "M_UNRECOGNIZED", "Unrecognized request"));
  s.on(kMediaV3, CannedResponse::json(200, json::parse(R"({"m.upload.size":52428800})")));
  s.on(kUnstableRtc, CannedResponse::json(200, json::parse(
      R"({"rtc_transports":[{"type":"livekit","livekit_service_url":"https://lk.probe.invalid"}]})")));
}

TEST(ServerInfoProbe, WithoutASessionTheAnswerIsTheEmptyRecord) {
  auto box = morvane_ffi::client_create("warn", "");
  EXPECT_EQ(box->get_server_info(), morvane_ffi::ServerInfoFfi{});
  box->get_server_info_async(5);  // no handler: nothing to answer, nothing to break
  EXPECT_EQ(box->in_flight_count(), 0u);
}

TEST(ServerInfoProbe, AHealthyServerFillsEveryFieldAndTheCells) {
  FaultServer s;
  serve_healthy(s);
  auto box = morvane_ffi::client_create("warn", "");
  auto& engine = engine_of(box);
  sign_in(engine, s.url("//"));

  const auto info = box->get_server_info();
  EXPECT_TRUE(info.ok);
  EXPECT_EQ(info.homeserver_url, s.url());
  EXPECT_EQ(info.versions, (std::vector<morvane_ffi::SpecVersionFfi>{{1, 1}, {1, 11}}));
  EXPECT_TRUE(info.jump_to_date);
  EXPECT_FALSE(info.qr_login);  // advertised as off
  EXPECT_TRUE(info.extended_profile);
  EXPECT_TRUE(info.extended_profile_stable);
  EXPECT_TRUE(info.invite_reasons);
  EXPECT_TRUE(info.mutual_rooms);
  EXPECT_FALSE(info.can_change_password);
  EXPECT_TRUE(info.can_set_displayname);
  EXPECT_TRUE(info.can_set_avatar_url);
  EXPECT_TRUE(info.profile_fields_enabled);
  EXPECT_TRUE(info.url_previews);
  EXPECT_EQ(info.default_room_version, "10");
  EXPECT_EQ(info.server_name, "Synapse");
  EXPECT_EQ(info.server_version, "1.120.0");
  EXPECT_EQ(info.max_upload_size, 52428800u);
  EXPECT_EQ(info.login_flows, (std::vector<std::string>{"sso", "password"}));
  EXPECT_TRUE(info.calls_available);

  const auto& cells = *engine.probe_cells();
  EXPECT_EQ(cells.profile_path_prefix(), "/_matrix/client/v3");
  EXPECT_TRUE(cells.invite_reasons_supported());
  EXPECT_EQ(cells.mutual_rooms_mode(), 1);
  EXPECT_TRUE(cells.server_url_previews());
  EXPECT_EQ(box->in_flight_count(), 0u);

  // The token goes where the server needs it and nowhere else.
  const std::string bearer = std::string("Bearer ") + kToken;
  for (const char* path : {kCaps, kMediaV1, kMediaV3}) {
    ASSERT_EQ(s.hits(path), 1u) << path;
    EXPECT_EQ(s.requests(path).front().header("Authorization"), bearer) << path;
  }
  for (const char* path : {kFederation, kLogin}) {
    ASSERT_EQ(s.hits(path), 1u) << path;
    EXPECT_FALSE(s.requests(path).front().header("Authorization")) << path;
  }

  // Nothing is cached: a second probe asks again, the versions included.
  box->get_server_info();
  EXPECT_EQ(s.hits(kVersions), 2u);
  EXPECT_EQ(s.hits(kCaps), 2u);
}

TEST(ServerInfoProbe, AMediaConfigObjectFromTheFirstEndpointEndsTheLookup) {
  FaultServer s;
  serve_healthy(s);
  s.on(kMediaV1, CannedResponse::json(200, json::object()));
  auto box = morvane_ffi::client_create("warn", "");
  sign_in(engine_of(box), s.url(), "");
  const auto info = box->get_server_info();
  EXPECT_EQ(info.max_upload_size, 0u);
  EXPECT_EQ(s.hits(kMediaV3), 0u);
  // Without a token the header still goes out, nothing after "Bearer " (the
  // server trims the trailing space, as HTTP allows).
  EXPECT_EQ(s.requests(kCaps).front().header("Authorization"), "Bearer");
  EXPECT_EQ(s.requests(kMediaV1).front().header("Authorization"), "Bearer");
}

// A capabilities request that fails, whatever its body, reports no
// capability; the versions still count, so the previews cell learns "off".
TEST(ServerInfoProbe, AFailedCapabilitiesAnswerLeavesEveryCapabilityOff) {
  struct Case {
    const char* name;
    CannedResponse caps;
  };
  std::vector<Case> cases;
  cases.push_back({"401", CannedResponse::matrix_error(401, "M_UNKNOWN_TOKEN", "Invalid access token")});
  cases.push_back({"500 with an object body", CannedResponse::json(500, json::parse(R"({"capabilities":{}})"))});
  cases.push_back({"malformed 200", CannedResponse::malformed_json()});
  cases.push_back({"dropped", CannedResponse::dropped()});
  for (auto& c : cases) {
    FaultServer s;
    serve_healthy(s);
    s.on(kCaps, std::move(c.caps));
    auto box = morvane_ffi::client_create("warn", "");
    auto& engine = engine_of(box);
    sign_in(engine, s.url());
    engine.probe_cells()->set_server_url_previews(true);

    const auto info = box->get_server_info();
    EXPECT_TRUE(info.ok) << c.name;
    EXPECT_FALSE(info.can_change_password) << c.name;
    EXPECT_FALSE(info.can_set_displayname) << c.name;
    EXPECT_FALSE(info.can_set_avatar_url) << c.name;
    EXPECT_FALSE(info.profile_fields_enabled) << c.name;
    EXPECT_FALSE(info.url_previews) << c.name;
    EXPECT_EQ(info.default_room_version, "") << c.name;
    EXPECT_FALSE(engine.probe_cells()->server_url_previews()) << c.name;
    // The other answers are unaffected.
    EXPECT_EQ(info.server_name, "Synapse") << c.name;
    EXPECT_EQ(info.versions.size(), 2u) << c.name;
  }
}

TEST(ServerInfoProbe, FailedVersionsClearTheFlagsAndKeepTheCells) {
  FaultServer s;
  serve_healthy(s);
  s.on(kVersions, CannedResponse::matrix_error(500, "M_UNKNOWN", "boom"));
  s.on(kFederation, CannedResponse::malformed_json());
  s.on(kLogin, CannedResponse::text(200, "<html>"));
  auto box = morvane_ffi::client_create("warn", "");
  auto& engine = engine_of(box);
  sign_in(engine, s.url());
  auto& cells = *engine.probe_cells();
  cells.set_profile_path_prefix("/kept");
  cells.set_invite_reasons_supported(true);
  cells.set_mutual_rooms_mode(2);
  cells.set_server_url_previews(false);

  const auto info = box->get_server_info();
  EXPECT_TRUE(info.ok);
  EXPECT_TRUE(info.versions.empty());
  EXPECT_FALSE(info.jump_to_date || info.extended_profile || info.extended_profile_stable || info.qr_login ||
               info.invite_reasons || info.mutual_rooms);
  EXPECT_TRUE(info.url_previews);  // the capabilities still answered
  EXPECT_EQ(info.server_name, "");
  EXPECT_TRUE(info.login_flows.empty());
  EXPECT_EQ(cells.profile_path_prefix(), "/kept");
  EXPECT_TRUE(cells.invite_reasons_supported());
  EXPECT_EQ(cells.mutual_rooms_mode(), 2);
  EXPECT_FALSE(cells.server_url_previews());
}

// Records the probe's answers and the in-flight counts, in order.
class ProbeHandler : public morvane::testing::NullEventHandler {
 public:
  void on_server_info_ready(std::uint64_t request_id, const morvane::ServerInfo& info) override {
    std::lock_guard lock(mutex_);
    log_.push_back("ready " + std::to_string(request_id));
    info_ = info;
    cv_.notify_all();
  }
  void on_inflight_changed(std::uint32_t count) override {
    std::lock_guard lock(mutex_);
    log_.push_back("inflight " + std::to_string(count));
    cv_.notify_all();
  }

  // Waits until `entry` was logged; the log so far.
  std::vector<std::string> wait_for(const std::string& entry) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, 30s, [&] { return std::find(log_.begin(), log_.end(), entry) != log_.end(); });
    return log_;
  }
  std::vector<std::string> log() {
    std::lock_guard lock(mutex_);
    return log_;
  }
  morvane::ServerInfo info() {
    std::lock_guard lock(mutex_);
    return info_;
  }

  std::unique_ptr<morvane_ffi::EventHandlerBridge> bridge() {
    return std::make_unique<morvane_ffi::EventHandlerBridge>(std::make_shared<morvane_ffi::HandlerSlot>(this));
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> log_;
  morvane::ServerInfo info_;
};

TEST(ServerInfoProbe, TheBackgroundProbeAnswersWithItsRequestIdInsideItsInFlightGuard) {
  FaultServer s;
  serve_healthy(s);
  ProbeHandler handler;
  auto box = morvane_ffi::client_create("warn", "");
  sign_in(engine_of(box), s.url());
  box->attach_event_handler(handler.bridge());

  box->get_server_info_async(42);
  const auto log = handler.wait_for("inflight 0");
  EXPECT_EQ(log, (std::vector<std::string>{"inflight 1", "ready 42", "inflight 0"}));
  const auto info = handler.info();
  EXPECT_EQ(info.homeserver_url, s.url());
  EXPECT_EQ(info.server_name, "Synapse");
  EXPECT_EQ(info.login_flows, (std::vector<std::string>{"sso", "password"}));
  EXPECT_FALSE(info.can_change_password);
}

TEST(ServerInfoProbe, AfterSignOutTheBackgroundProbeAnswersTheEmptyRecordAtOnce) {
  FaultServer s;
  ProbeHandler handler;
  auto box = morvane_ffi::client_create("warn", "");
  auto& engine = engine_of(box);
  sign_in(engine, s.url());
  box->attach_event_handler(handler.bridge());
  engine.take_client();

  box->get_server_info_async(7);
  // Answered on this thread before the call returned.
  EXPECT_EQ(handler.log(), std::vector<std::string>{"ready 7"});
  EXPECT_EQ(handler.info(), morvane::from_ffi(morvane_ffi::ServerInfoFfi{}));
  EXPECT_TRUE(s.all_requests().empty());
}

TEST(ServerInfoProbe, SignInTimeQuestionsNeedNoSession) {
  FaultServer s;
  auto box = morvane_ffi::client_create("warn", "");
  EXPECT_FALSE(box->homeserver_supports_oauth(s.url()));
  EXPECT_FALSE(box->homeserver_supports_registration(s.url()));
  s.on("/_matrix/client/v1/auth_metadata",
       CannedResponse::json(200, json{{"issuer", "https://auth.probe.invalid"}, {"prompt_values_supported", {"create"}}}));
  EXPECT_TRUE(box->homeserver_supports_oauth(s.url()));
  EXPECT_TRUE(box->homeserver_supports_registration(s.url()));
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
