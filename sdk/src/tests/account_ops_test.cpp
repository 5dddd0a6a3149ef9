#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "account_fixture.hpp"
#include "client/account_prefs.hpp"
#include "client/device_list.hpp"
#include "client/media_preview_config.hpp"
#include "client/room_list/account_json_reads.hpp"

using namespace std::chrono_literals;

namespace morvane_sdk_ffi::client {
namespace {

using matrix::testing::CannedResponse;
using matrix::testing::eventually;
using matrix::testing::FaultServer;
using nlohmann::json;
using testing::account_data_path;
using testing::AccountEngine;
using testing::kAccountUser;

const std::string kPresencePath = std::string("/_matrix/client/v3/presence/") + kAccountUser + "/status";
const std::string kPrefsPath = account_data_path("im.kestal.morvane");
const std::string kPreviewPath = account_data_path("m.media_preview_config");
const std::string kPreviewUnstablePath = account_data_path("io.element.msc4278.media_preview_config");

// --- presence -----------------------------------------------------------------

TEST(SetPresence, OnlyTheThreeCodesAreSentAndOthersAreRefusedWithTheirNumber) {
  FaultServer server;
  server.on(kPresencePath, CannedResponse::json(200, json::object()));
  AccountEngine account(server.url());
  const struct {
    std::uint8_t code;
    bool ok;
    const char* expected;  // presence sent, or the refusal
  } cases[] = {
      {0, false, "invalid presence state 0"}, {1, true, "online"},  {2, true, "unavailable"},
      {3, true, "offline"},                   {4, false, "invalid presence state 4"},
      {255, false, "invalid presence state 255"},
  };
  std::vector<std::string> sent;
  for (const auto& c : cases) {
    const auto result = account.box->set_presence(c.code);
    EXPECT_EQ(result.ok, c.ok) << int(c.code);
    if (c.ok) {
      EXPECT_EQ(result.message, "");
      sent.push_back(c.expected);
    } else {
      EXPECT_EQ(result.message, c.expected);
    }
  }
  const auto requests = server.requests(kPresencePath);
  ASSERT_EQ(requests.size(), sent.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, "PUT");
    EXPECT_EQ(json::parse(requests[i].body), (json{{"presence", sent[i]}}));
  }
  EXPECT_EQ(account.box->in_flight_count(), 0u);
}

TEST(SetPresence, FailsWithoutASessionAndWithTheServersRefusal) {
  AccountEngine signed_out("");
  EXPECT_EQ(signed_out.box->set_presence(3).message, "not logged in");
  // The code is judged first.
  EXPECT_EQ(signed_out.box->set_presence(9).message, "invalid presence state 9");

  FaultServer server;
  server.on(kPresencePath, CannedResponse::matrix_error(403, "M_FORBIDDEN", "presence is switched off"));
  AccountEngine account(server.url());
  const auto result = account.box->set_presence(1);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.message.find("presence is switched off"), std::string::npos) << result.message;
}

TEST(SetPresenceAsync, SendsValidCodesInTheBackgroundAndIgnoresTheRest) {
  FaultServer server;
  server.on(kPresencePath, CannedResponse::matrix_error(502, "M_UNKNOWN", "unreachable"));
  AccountEngine account(server.url());
  account.box->set_presence_async(7);
  account.box->set_presence_async(0);
  // A failure is dropped: nothing reaches the application but the busy count.
  account.box->set_presence_async(2);
  ASSERT_TRUE(eventually([&] { return server.hits(kPresencePath) == 1; }));
  ASSERT_TRUE(account.settled());
  EXPECT_EQ(json::parse(server.requests(kPresencePath).front().body), (json{{"presence", "unavailable"}}));
  EXPECT_EQ(account.recorder.inflight(), (std::vector<std::uint32_t>{1, 0}));
  EXPECT_TRUE(account.recorder.errors().empty());

  AccountEngine signed_out("");
  signed_out.box->set_presence_async(1);
  EXPECT_EQ(signed_out.box->in_flight_count(), 0u);
}

// --- preferences --------------------------------------------------------------

TEST(CompactJson, SortsMembersDropsBlanksAndKeepsTheLastOfARepeatedName) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"b":1, "a":[2, 3]})", R"({"a":[2,3],"b":1})"},
      {R"({"k":1,"k":{"z":null,"y":"é"}})", R"({"k":{"y":"é","z":null}})"},
      {"[1, 2]", "[1,2]"},
      {"  true ", "true"},
  };
  for (const auto& c : cases) {
    auto compact = account::compact_json(c.in);
    ASSERT_TRUE(compact.ok()) << c.in;
    EXPECT_EQ(*compact, c.out);
  }
  for (const char* bad : {"", "{", R"({"a":1,})", "{\"a\":\"\xff\"}"}) EXPECT_FALSE(account::compact_json(bad).ok()) << bad;
}

TEST(LoadPrefs, AnswersTheStoredContentOrAnEmptyObject) {
  AccountEngine signed_out("");
  EXPECT_EQ(signed_out.box->load_prefs(), "{}");

  FaultServer server;
  AccountEngine account(server.url());
  EXPECT_EQ(account.box->load_prefs(), "{}");
  account.store_account_data("im.kestal.morvane", json{{"last_room", "!r:hs"}, {"open_rooms", {"!r:hs"}}});
  EXPECT_EQ(account.box->load_prefs(), R"({"last_room":"!r:hs","open_rooms":["!r:hs"]})");
  // A read is local: it asks the server nothing.
  EXPECT_TRUE(server.all_requests().empty());
}

TEST(SavePrefs, WritesTheCompactTextAndDoesNothingWhenSignedOut) {
  AccountEngine signed_out("");
  signed_out.box->save_prefs(R"({"a":1})");
  EXPECT_EQ(signed_out.box->in_flight_count(), 0u);

  FaultServer server;
  server.on(kPrefsPath, CannedResponse::json(200, json::object()));
  AccountEngine account(server.url());
  account.box->save_prefs(R"({"b":1, "a":[2, 3]})");
  ASSERT_TRUE(eventually([&] { return server.hits(kPrefsPath) == 1; }));
  const auto request = server.requests(kPrefsPath).front();
  EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(request.body, R"({"a":[2,3],"b":1})");
  ASSERT_TRUE(account.settled());
  EXPECT_TRUE(account.recorder.errors().empty());
}

TEST(SavePrefs, OfSavesWaitingForTheWriteLockOnlyTheNewestWrites) {
  FaultServer server;
  server.on(kPrefsPath, CannedResponse::json(200, json::object()));
  AccountEngine account(server.url());
  auto& turn = account.engine().account_state()->write_lock->turn();
  // Another account-data write is in progress.
  ASSERT_TRUE(turn.try_receive());
  account.box->save_prefs(R"({"v":"A"})");
  account.box->save_prefs(R"({"v":"B"})");
  account.box->save_prefs(R"({"v":"C"})");
  ASSERT_TRUE(eventually([&] { return account.box->in_flight_count() == 3; }));
  turn.send(true);
  ASSERT_TRUE(account.settled());
  const auto requests = server.requests(kPrefsPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests.front().body, R"({"v":"C"})");
  EXPECT_TRUE(account.recorder.errors().empty());
}

TEST(SavePrefs, InvalidTextIsReportedAndAnOlderWaitingSaveGivesUp) {
  FaultServer server;
  server.on(kPrefsPath, CannedResponse::json(200, json::object()));
  AccountEngine account(server.url());
  auto& turn = account.engine().account_state()->write_lock->turn();
  ASSERT_TRUE(turn.try_receive());
  account.box->save_prefs(R"({"v":"valid"})");
  account.box->save_prefs("{not json");
  ASSERT_TRUE(eventually([&] { return account.recorder.errors().size() == 1; }));
  turn.send(true);
  ASSERT_TRUE(account.settled());
  EXPECT_EQ(server.hits(kPrefsPath), 0u);
  const auto [code, message, soft_logout] = account.recorder.errors().front();
  EXPECT_EQ(code, "save_prefs");
  EXPECT_EQ(message.rfind("Couldn't save your room layout: invalid prefs json: ", 0), 0u) << message;
  EXPECT_FALSE(soft_logout);
}

TEST(SavePrefs, OnlyTheFirstFailureOfARunReachesTheApplication) {
  FaultServer server;
  server.on_sequence(kPrefsPath, {CannedResponse::matrix_error(500, "M_UNKNOWN", "disk full"),
                                  CannedResponse::matrix_error(500, "M_UNKNOWN", "disk full"),
                                  CannedResponse::json(200, json::object()),
                                  CannedResponse::matrix_error(500, "M_UNKNOWN", "disk full again")});
  AccountEngine account(server.url());
  // One save at a time, so that each one writes.
  auto save_and_wait = [&](std::size_t nth) {
    account.box->save_prefs(R"({"n":)" + std::to_string(nth) + "}");
    ASSERT_TRUE(eventually([&] { return server.hits(kPrefsPath) == nth; }));
    ASSERT_TRUE(account.settled());
  };
  save_and_wait(1);
  save_and_wait(2);
  ASSERT_EQ(account.recorder.errors().size(), 1u);
  const auto [code, message, soft_logout] = account.recorder.errors().front();
  EXPECT_EQ(code, "save_prefs");
  EXPECT_EQ(message.rfind("Couldn't save your room layout: ", 0), 0u);
  EXPECT_NE(message.find("disk full"), std::string::npos) << message;
  save_and_wait(3);  // succeeds, so the next failure is told again
  save_and_wait(4);
  const auto errors = account.recorder.errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(std::get<1>(errors[1]).find("disk full again"), std::string::npos);
}

// --- media-preview policy -----------------------------------------------------

TEST(MediaPreviewPolicy, StoredContentReadsByExactWords) {
  const struct {
    const char* content;
    bool invite_avatars;
    std::uint8_t mode;
  } cases[] = {
      {"{}", true, 2},
      {R"({"media_previews":"private"})", true, 1},
      {R"({"media_previews":"on","invite_avatars":"on"})", true, 2},
      {R"({"media_previews":"off","invite_avatars":"off"})", false, 0},
      {R"({"media_previews":"ON","invite_avatars":"yes"})", false, 0},
      {R"({"media_previews":2,"invite_avatars":true})", false, 0},
      {"[]", true, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(media_preview::parse_global(json::parse(c.content)), std::make_pair(c.invite_avatars, c.mode))
        << c.content;
  }
}

TEST(SetMediaPreviewConfig, WritesBothTypesWithCodesAboveOneTakenAsOn) {
  FaultServer server;
  server.on(kPreviewPath, CannedResponse::json(200, json::object()));
  server.on(kPreviewUnstablePath, CannedResponse::json(200, json::object()));
  AccountEngine account(server.url());
  const struct {
    std::uint8_t mode;
    bool invite_avatars;
    const char* written;
  } cases[] = {
      {0, false, R"({"invite_avatars":"off","media_previews":"off"})"},
      {1, true, R"({"invite_avatars":"on","media_previews":"private"})"},
      {2, true, R"({"invite_avatars":"on","media_previews":"on"})"},
      {7, false, R"({"invite_avatars":"off","media_previews":"on"})"},
      {255, true, R"({"invite_avatars":"on","media_previews":"on"})"},
  };
  std::size_t n = 0;
  for (const auto& c : cases) {
    ++n;
    account.box->set_media_preview_config(c.mode, c.invite_avatars);
    ASSERT_TRUE(eventually([&] { return server.hits(kPreviewUnstablePath) == n; })) << int(c.mode);
    const auto all = server.all_requests();
    ASSERT_GE(all.size(), 2u);
    // Stable type first, the same content in both.
    EXPECT_EQ(all[all.size() - 2].path, kPreviewPath);
    EXPECT_EQ(all[all.size() - 2].body, c.written);
    EXPECT_EQ(all.back().body, c.written);
  }
  ASSERT_TRUE(account.settled());
}

TEST(SetMediaPreviewConfig, AFailedStableWriteStillWritesTheUnstableType) {
  FaultServer server;
  server.on(kPreviewPath, CannedResponse::matrix_error(500, "M_UNKNOWN", "no"));
  server.on(kPreviewUnstablePath, CannedResponse::json(200, json::object()));
  AccountEngine account(server.url());
  account.box->set_media_preview_config(1, false);
  ASSERT_TRUE(eventually([&] { return server.hits(kPreviewUnstablePath) == 1; }));
  ASSERT_TRUE(account.settled());
  EXPECT_EQ(server.hits(kPreviewPath), 1u);
  EXPECT_TRUE(account.recorder.errors().empty());

  AccountEngine signed_out("");
  signed_out.box->set_media_preview_config(1, false);
  EXPECT_EQ(signed_out.box->in_flight_count(), 0u);
}

TEST(MediaPreviewConfigAsync, AnswersTheStoredPolicyStableTypeFirst) {
  const struct {
    const char* name;
    std::optional<json> stable;
    std::optional<json> unstable;
    const char* answer;
  } cases[] = {
      {"nothing stored", std::nullopt, std::nullopt, R"({"media_previews":2,"invite_avatars":true})"},
      {"private", json{{"media_previews", "private"}}, std::nullopt, R"({"media_previews":1,"invite_avatars":true})"},
      {"stable wins", json{{"media_previews", "off"}}, json{{"media_previews", "on"}},
       R"({"media_previews":0,"invite_avatars":true})"},
      {"unstable only", std::nullopt, json{{"media_previews", "private"}, {"invite_avatars", "off"}},
       R"({"media_previews":1,"invite_avatars":false})"},
  };
  std::uint64_t id = 100;
  for (const auto& c : cases) {
    FaultServer server;
    AccountEngine account(server.url());
    if (c.stable) account.store_account_data("m.media_preview_config", *c.stable);
    if (c.unstable) account.store_account_data("io.element.msc4278.media_preview_config", *c.unstable);
    account.box->media_preview_config_async(++id);
    ASSERT_TRUE(eventually([&] { return account.recorder.media_answers().size() == 1; })) << c.name;
    EXPECT_EQ(account.recorder.media_answers().front(), std::make_pair(id, std::string(c.answer))) << c.name;
    EXPECT_TRUE(server.all_requests().empty()) << c.name;
  }
}

TEST(MediaPreviewConfigAsync, SignedOutAnswersTheDefaultBeforeReturning) {
  FaultServer server;
  AccountEngine account(server.url());
  // The session ended; the callback object attached during it stays.
  auto client = account.engine().take_client();
  account.box->media_preview_config_async(6);
  ASSERT_EQ(account.recorder.media_answers().size(), 1u);
  EXPECT_EQ(account.recorder.media_answers().front(),
            std::make_pair(std::uint64_t{6}, std::string(R"({"media_previews":2,"invite_avatars":true})")));
}

// --- devices ------------------------------------------------------------------

morvane_ffi::DeviceFfi device(std::string id, std::int64_t last_seen, bool current = false) {
  return {std::move(id), "", "", last_seen, 0, current};
}

std::vector<std::string> ids_of(const std::vector<morvane_ffi::DeviceFfi>& devices) {
  std::vector<std::string> out;
  for (const auto& d : devices) out.push_back(d.device_id);
  return out;
}

TEST(SortDevices, CurrentFirstThenMostRecentlySeenWithTiesInServerOrder) {
  const struct {
    const char* name;
    std::vector<morvane_ffi::DeviceFfi> listed;
    std::vector<std::string> expected;
  } cases[] = {
      {"current in the middle", {device("A", 100), device("B", 300, true), device("C", 200)}, {"B", "C", "A"}},
      {"current never seen", {device("A", 5), device("B", 0, true), device("C", 9)}, {"B", "C", "A"}},
      {"never seen last, ties kept", {device("A", 0), device("B", 7), device("C", 0), device("D", 7)},
       {"B", "D", "A", "C"}},
      {"no current", {device("A", 1), device("B", 2)}, {"B", "A"}},
      {"empty", {}, {}},
  };
  for (auto c : cases) {
    account::sort_devices(c.listed);
    EXPECT_EQ(ids_of(c.listed), c.expected) << c.name;
  }
}

TEST(DeviceRecords, CopyTheServersFieldsAndMarkTheCurrentDevice) {
  const std::vector<matrix::DeviceRecord> listed = {
      {"A", "Laptop", "10.0.0.1", 1700},
      {"DEV", std::nullopt, std::nullopt, std::nullopt},
      {"B", "Phone", std::nullopt, -5},
  };
  const auto records = account::device_records(listed, std::string("DEV"), {2, 0, 1});
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], (morvane_ffi::DeviceFfi{"A", "Laptop", "10.0.0.1", 1700, 2, false}));
  EXPECT_EQ(records[1], (morvane_ffi::DeviceFfi{"DEV", "", "", 0, 0, true}));
  EXPECT_EQ(records[2], (morvane_ffi::DeviceFfi{"B", "Phone", "", 0, 1, false}));
  // Without an own device id nothing is current.
  for (const auto& r : account::device_records(listed, std::nullopt, {})) EXPECT_FALSE(r.is_current);
}

TEST(ListDevices, ListsSortedAndAnswersNothingOnFailure) {
  FaultServer server;
  server.on_sequence("/_matrix/client/v3/devices",
                     {CannedResponse::json(200, json::parse(R"({"devices":[
                         {"device_id":"OLD","display_name":"Old","last_seen_ts":100},
                         {"device_id":"DEV","display_name":"This one","last_seen_ip":"::1","last_seen_ts":50},
                         {"device_id":"NEW","last_seen_ts":900}]})")),
                      CannedResponse::matrix_error(500, "M_UNKNOWN", "down")});
  AccountEngine account(server.url());
  const auto devices = account.box->list_devices();
  EXPECT_EQ(ids_of(devices), (std::vector<std::string>{"DEV", "NEW", "OLD"}));
  ASSERT_EQ(devices.size(), 3u);
  // A client without an encryption store cannot tell.
  EXPECT_EQ(devices[0], (morvane_ffi::DeviceFfi{"DEV", "This one", "::1", 50, 0, true}));
  EXPECT_TRUE(account.box->list_devices().empty());
  EXPECT_EQ(account.box->in_flight_count(), 0u);

  AccountEngine signed_out("");
  EXPECT_TRUE(signed_out.box->list_devices().empty());
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
