#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "client/client_ffi.hpp"
#include "client/rtc/sticky.hpp"
#include "matrix/api/api_client.hpp"
#include "matrix/api/url.hpp"
#include "matrix/testing/test_homeserver.hpp"
#include "morvane_ffi/client_ffi.hpp"
#include "tests/rtc_invitation_recorder.hpp"
#include "tests/homeserver/engine_test_support.hpp"

using namespace std::chrono_literals;

namespace morvane_sdk_ffi::client {
namespace {

using testing::engine_of;
using testing::register_account;
using testing::sign_in_engine;
using testing::within;

std::vector<std::string> with_event_id(const std::vector<std::string>& lines, bool has_id) {
  std::vector<std::string> out;
  for (const auto& line : lines)
    if ((line.back() != '|') == has_id) out.push_back(line);
  return out;
}

TEST(RtcInvitationHomeserver, AnotherUsersRingInADirectChatReachesTheApplicationOnce) {
  MORVANE_REQUIRE_HOMESERVER(url);
  matrix::Runtime rt;
  auto http = std::make_shared<matrix::http::HttpClient>(rt.executor());
  matrix::ApiClient bob(http, url);
  const auto bob_name = matrix::testing::unique_name("caller");
  auto bob_session = rt.block_on(bob.register_user(bob_name, "pw-" + bob_name, "registration"));
  ASSERT_TRUE(bob_session.ok()) << bob_session.error().full_text();
  const auto bob_id = bob_session->user_id;

  const auto alice_name = matrix::testing::unique_name("callee");
  const auto alice_password = "pw-" + alice_name;
  ASSERT_NO_FATAL_FAILURE(register_account(rt, http, url, alice_name, alice_password));

  testing::InvitationRecorder recorder;
  morvane_ffi::ClientFfiBox box;
  ASSERT_NO_FATAL_FAILURE(sign_in_engine(box, url, "hs-rtc", alice_name, alice_password));
  auto& engine = engine_of(box);
  const auto alice_id = box->user_id();

  matrix::CreateRoomOptions options;
  options.preset = matrix::RoomPreset::TrustedPrivateChat;
  options.is_direct = true;
  options.invite = {alice_id};
  auto room = rt.block_on(bob.create_room(options));
  ASSERT_TRUE(room.ok()) << room.error().full_text();
  auto joined = engine.runtime().block_on(engine.client()->api().join(*room));
  ASSERT_TRUE(joined.ok()) << joined.error().full_text();

  box->start_sync(recorder.bridge());
  ASSERT_TRUE(within(30s, [&] {
    auto r = engine.client()->get_room(*room);
    return r && r->member(alice_id).has_value();
  }));

  // Bob joins the call with his device and rings.
  const nlohmann::json membership = {
      {"application", "m.call"},
      {"call_id", ""},
      {"scope", "m.room"},
      {"device_id", "BOBDEV"},
      {"expires", 14400000},
      {"foci_preferred", {{{"type", "livekit"}, {"livekit_alias", *room}, {"livekit_service_url", "https://jwt.hs"}}}},
      {"focus_active", {{"type", "livekit"}, {"focus_selection", "multi_sfu"}}},
      {"m.call.intent", "video"},
      {"membershipID", bob_id + ":BOBDEV"}};
  auto member_sent = rt.block_on(bob.request_json(
      "PUT",
      matrix::make_path({"_matrix", "client", "v3", "rooms", *room, "state", "org.matrix.msc3401.call.member",
                         "_" + bob_id + "_BOBDEV_m.call"}),
      {}, membership));
  ASSERT_TRUE(member_sent.ok()) << member_sent.error().full_text();
  const nlohmann::json ring = {{"notification_type", "ring"},
                               {"sender_ts", rtc::sticky::now_ms()},
                               {"lifetime", 30000},
                               {"device_id", "BOBDEV"},
                               {"m.mentions", {{"room", true}}},
                               {"m.call.intent", "video"}};
  auto ring_id = rt.block_on(bob.send_message(*room, "org.matrix.msc4075.rtc.notification", ring, bob.new_txn_id()));
  ASSERT_TRUE(ring_id.ok()) << ring_id.error().full_text();

  ASSERT_TRUE(within(30s, [&] { return !with_event_id(recorder.lines(), true).empty(); }));
  // A later sync answer must not ring again.
  auto sent = rt.block_on(bob.send_text(*room, "pick up", bob.new_txn_id()));
  ASSERT_TRUE(sent.ok()) << sent.error().full_text();
  std::this_thread::sleep_for(1s);

  const auto rings = with_event_id(recorder.lines(), true);
  ASSERT_EQ(rings.size(), 1u);
  const auto prefix = *room + "|call#default|" + bob_id + "|video|";
  EXPECT_EQ(rings[0].rfind(prefix, 0), 0u) << rings[0];
  EXPECT_EQ(rings[0].substr(rings[0].rfind('|') + 1), *ring_id);
  const auto lifetime = std::stoull(rings[0].substr(prefix.size(), rings[0].rfind('|') - prefix.size()));
  EXPECT_GT(lifetime, 0u);
  EXPECT_LE(lifetime, 30000u);

  // Bob's call membership itself only asks the application to refresh its
  // call banners: no lifetime, no event id.
  const auto hints = with_event_id(recorder.lines(), false);
  ASSERT_FALSE(hints.empty());
  EXPECT_EQ(hints[0], *room + "||" + bob_id + "||0|");

  // Alice declines: this homeserver has no sticky events, so the decline
  // arrives as a plain event that refers to the ring.
  box->rtc_decline_invite_async(*room, *ring_id);
  box->rtc_decline_invite_async("not a room id", *ring_id);
  box->rtc_decline_invite_async(*room, "");
  const auto read_declines = [&] {
    std::vector<nlohmann::json> out;
    matrix::MessagesQuery query;
    query.limit = 50;
    auto page = rt.block_on(bob.messages(*room, query));
    if (!page.ok()) return out;
    for (const auto& event : page->chunk)
      if (event.value("type", "") == "org.matrix.msc4310.rtc.decline") out.push_back(event);
    return out;
  };
  ASSERT_TRUE(within(30s, [&] { return !read_declines().empty(); }));
  std::this_thread::sleep_for(500ms);
  const auto declines = read_declines();
  ASSERT_EQ(declines.size(), 1u);
  EXPECT_EQ(declines[0]["sender"], alice_id);
  EXPECT_EQ(declines[0]["content"]["m.relates_to"]["event_id"], *ring_id);
  EXPECT_EQ(declines[0]["content"]["m.relates_to"]["rel_type"], "m.reference");
  EXPECT_EQ(declines[0]["content"]["sticky_key"], *ring_id);

  box->stop_sync();
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
