#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "matrix/sync/sliding_sync_types.hpp"

namespace {

using nlohmann::json;

constexpr int kRooms = 1000;
constexpr int kTimelineEvents = 20;
constexpr int kStateEvents = 4;

json make_event(const std::string& room, int n) {
  return {{"type", "m.room.message"},
          {"event_id", fmt::format("$ev{}_{}:bench", room, n)},
          {"sender", fmt::format("@user{}:bench", n % 7)},
          {"origin_server_ts", 1700000000000 + n},
          {"content", {{"msgtype", "m.text"}, {"body", fmt::format("message {} in a room of the benchmark", n)}}},
          {"unsigned", {{"age", 1234}}}};
}

json make_state(const std::string& room, int n) {
  static const char* const types[] = {"m.room.create", "m.room.name", "m.room.power_levels", "m.room.member"};
  return {{"type", types[n % 4]},
          {"state_key", n % 4 == 3 ? "@user0:bench" : ""},
          {"event_id", fmt::format("$st{}_{}:bench", room, n)},
          {"sender", "@user0:bench"},
          {"origin_server_ts", 1700000000000},
          {"content", {{"name", room}, {"membership", "join"}}}};
}

// One initial answer over a large account, generated once.
const std::string& response_text() {
  static const std::string text = [] {
    json rooms = json::object();
    for (int r = 0; r < kRooms; ++r) {
      std::string id = fmt::format("!room{}:bench", r);
      json timeline = json::array();
      for (int e = 0; e < kTimelineEvents; ++e) timeline.push_back(make_event(id, e));
      json state = json::array();
      for (int s = 0; s < kStateEvents; ++s) state.push_back(make_state(id, s));
      rooms[id] = {{"name", id},
                   {"initial", true},
                   {"required_state", std::move(state)},
                   {"timeline", std::move(timeline)},
                   {"prev_batch", "t1"},
                   {"limited", true},
                   {"num_live", 0},
                   {"bump_stamp", r},
                   {"joined_count", 7},
                   {"invited_count", 0},
                   {"notification_count", 0},
                   {"highlight_count", 0}};
    }
    json body = {{"pos", "1/s1"}, {"lists", {{"all", {{"count", kRooms}}}}}, {"rooms", std::move(rooms)}};
    return body.dump();
  }();
  return text;
}

void BM_ParseSlidingSyncResponse(benchmark::State& state) {
  const std::string& text = response_text();
  for (auto _ : state) {
    auto parsed = matrix::parse_sliding_sync_response(std::string_view(text));
    if (!parsed.ok() || parsed->rooms.size() != kRooms) {
      state.SkipWithError("parse failed");
      break;
    }
    benchmark::DoNotOptimize(parsed);
  }
  state.counters["rooms_per_second"] =
      benchmark::Counter(static_cast<double>(kRooms) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_ParseSlidingSyncResponse)->Unit(benchmark::kMillisecond);

}  // namespace
