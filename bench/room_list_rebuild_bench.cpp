// Rebuilding the whole room list, as the room-list job does at start and on
// a full pass: every joined room's record, the fingerprint and the sorted
// copy handed to the application. Reports the cost per room, which should
// stay flat from 1,000 to 10,000 rooms.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "client/room_info_order.hpp"
#include "client/room_list/room_list_fingerprint.hpp"
#include "client/room_list/room_record_builder.hpp"
#include "matrix/client/client.hpp"
#include "matrix/http/http_client.hpp"
#include "matrix/runtime/runtime.hpp"
#include "matrix/sync/sliding_sync_types.hpp"

namespace {

using nlohmann::json;
using namespace morvane_sdk_ffi::client::room_list;

constexpr const char* kMe = "@me:bench";

json state(const std::string& type, const std::string& key, json content) {
  return {{"type", type}, {"state_key", key}, {"sender", kMe}, {"event_id", "$s" + type + key},
          {"origin_server_ts", 1}, {"content", std::move(content)}};
}

json room_answer(int n) {
  const auto other = fmt::format("@user{}:bench", n % 97);
  json timeline = json::array();
  for (int i = 0; i < 5; ++i)
    timeline.push_back({{"type", "m.room.message"},
                        {"event_id", fmt::format("$e{}_{}", n, i)},
                        {"sender", i % 2 ? kMe : other},
                        {"origin_server_ts", 1700000000000 + n * 10 + i},
                        {"content", {{"msgtype", "m.text"}, {"body", fmt::format("> <@x:bench> q\n\nline {} of {}", i, n)}}}});
  return {{"initial", true},
          {"membership", "join"},
          {"joined_count", 2},
          {"required_state",
           json::array({state("m.room.member", kMe, {{"membership", "join"}}),
                        state("m.room.member", other, {{"membership", "join"}, {"displayname", "User"}}),
                        state("m.room.name", "", {{"name", fmt::format("Room {}", n)}}),
                        state("m.room.topic", "", {{"topic", "a topic"}}),
                        state("m.room.join_rules", "", {{"join_rule", "invite"}})})},
          {"timeline", timeline}};
}

struct Fixture {
  explicit Fixture(int rooms) {
    http = std::make_shared<matrix::http::HttpClient>(runtime.executor());
    matrix::ClientBuilder builder;
    builder.server_name_or_homeserver_url("http://127.0.0.1:9").http_client(http);
    client = std::move(*runtime.block_on(builder.build()));
    client->api().set_session(matrix::Session{"http://127.0.0.1:9", kMe, "DEV", "token", std::nullopt});
    // Fed in slices, as a sync would.
    for (int start = 0; start < rooms; start += 500) {
      json answer = {{"pos", std::to_string(start)}, {"rooms", json::object()}};
      for (int n = start; n < std::min(rooms, start + 500); ++n) answer["rooms"][fmt::format("!r{}:bench", n)] = room_answer(n);
      client->base().process_response(*matrix::parse_sliding_sync_response(answer), false, kMe);
    }
  }
  matrix::Runtime runtime;
  std::shared_ptr<matrix::http::HttpClient> http;
  std::shared_ptr<matrix::Client> client;
};

void BM_RoomListRebuild(benchmark::State& state) {
  const int rooms = static_cast<int>(state.range(0));
  Fixture f(rooms);
  for (auto _ : state) {
    std::map<std::string, morvane_ffi::RoomInfo> cache;
    for (const auto& room : f.client->joined_rooms()) {
      auto built = build_room_record(*f.client, *room);
      if (listed_in_room_list(built)) cache.insert_or_assign(room->room_id(), std::move(built.record));
    }
    std::vector<morvane_ffi::RoomInfo> list;
    list.reserve(cache.size());
    for (const auto& [id, record] : cache) list.push_back(record);
    auto print = room_list_fingerprint(list);
    sort_room_infos(list);
    benchmark::DoNotOptimize(print);
    benchmark::DoNotOptimize(list);
  }
  state.SetItemsProcessed(state.iterations() * rooms);
  state.counters["per_room"] =
      benchmark::Counter(rooms, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_RoomListRebuild)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
