#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/room_list/room_state_cache.hpp"
#include "sync_background_fixture.hpp"

namespace morvane_sdk_ffi::client::room_list {
namespace {

using matrix::testing::CannedResponse;
using matrix::testing::FaultServer;
using nlohmann::json;
using testing::SignedInEngine;

std::string state_path(const std::string& room) { return "/_matrix/client/v3/rooms/" + room + "/state"; }

json state_of(const std::string& room) {
  return json::array({{{"type", "m.room.name"}, {"state_key", ""}, {"content", {{"name", room}}}},
                      {{"type", "im.ponies.room_emotes"}, {"state_key", "pack"}, {"content", json::object()}}});
}

std::optional<RoomStateList> fetch(SignedInEngine& s, const std::shared_ptr<RoomStateCache>& cache, const std::string& room) {
  auto got = s.engine().runtime().block_on(fetch_room_state_cached(s.client, cache, room));
  EXPECT_TRUE(got.ok());
  return got.ok() ? *got : std::nullopt;
}

TEST(RoomStateCache, SecondReadIsServedFromTheCache) {
  FaultServer server;
  server.on(state_path("!a:hs"), CannedResponse::json(200, state_of("!a:hs")));
  SignedInEngine s(server.url());
  auto cache = std::make_shared<RoomStateCache>();
  auto first = fetch(s, cache, "!a:hs");
  auto second = fetch(s, cache, "!a:hs");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->get(), second->get());  // the same shared list
  EXPECT_EQ((*first)->size(), 2u);
  EXPECT_EQ(server.hits(state_path("!a:hs")), 1u);

  // Invalidated: the reader keeps its list, the next read asks again.
  invalidate_room_state_cache(*cache, "!a:hs");
  EXPECT_EQ((**first)[0]["content"]["name"], "!a:hs");
  fetch(s, cache, "!a:hs");
  EXPECT_EQ(server.hits(state_path("!a:hs")), 2u);
  // A room without an entry: nothing changes.
  invalidate_room_state_cache(*cache, "!none:hs");
  EXPECT_EQ(cache->rooms.size(), 1u);
}

TEST(RoomStateCache, FailureIsNotCachedAndRetried) {
  FaultServer server;
  server.on_sequence(state_path("!f:hs"), {CannedResponse::matrix_error(403, "M_FORBIDDEN", "not in room"),
                                           CannedResponse::json(200, state_of("!f:hs"))});
  SignedInEngine s(server.url());
  auto cache = std::make_shared<RoomStateCache>();
  EXPECT_FALSE(fetch(s, cache, "!f:hs"));
  EXPECT_TRUE(cache->rooms.empty());
  EXPECT_TRUE(fetch(s, cache, "!f:hs"));
  EXPECT_EQ(server.hits(state_path("!f:hs")), 2u);
}

TEST(RoomStateCache, NinthRoomEvictsExactlyOneOther) {
  FaultServer server;
  SignedInEngine s(server.url());
  auto cache = std::make_shared<RoomStateCache>();
  std::vector<RoomStateList> held;
  for (int i = 0; i < 9; ++i) {
    const auto room = "!r" + std::to_string(i) + ":hs";
    server.on(state_path(room), CannedResponse::json(200, state_of(room)));
    auto list = fetch(s, cache, room);
    ASSERT_TRUE(list);
    held.push_back(*list);
  }
  EXPECT_EQ(cache->rooms.size(), 8u);
  EXPECT_TRUE(cache->rooms.contains("!r8:hs"));
  // Evicted lists stay whole for their readers.
  for (const auto& list : held) EXPECT_EQ(list->size(), 2u);

  // Storing a room already present among 8 still evicts one other, then
  // replaces the room's own entry.
  auto replacement = std::make_shared<const std::vector<json>>();
  {
    std::lock_guard lock(cache->mutex);
    store_room_state_locked(*cache, "!r8:hs", replacement);
  }
  EXPECT_EQ(cache->rooms.size(), 7u);
  EXPECT_EQ(cache->rooms.at("!r8:hs").get(), replacement.get());
}

}  // namespace
}  // namespace morvane_sdk_ffi::client::room_list
