#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "client/timeline_convert/timeline_item_to_ffi.hpp"
#include "matrix/timeline/timeline_aggregator.hpp"

namespace {

using nlohmann::json;
namespace convert = morvane_sdk_ffi::client::timeline_convert;

constexpr int kEvents = 10000;

const json kEncryptedFile = {{"url", "mxc://bench/cipher"},
                             {"key", {{"kty", "oct"}, {"alg", "A256CTR"}, {"k", "a2V5"}, {"ext", true}}},
                             {"iv", "aXY"},
                             {"hashes", {{"sha256", "aGFzaA"}}},
                             {"v", "v2"}};

json content_for(int n) {
  switch (n % 10) {
    case 0:
      return {{"msgtype", "m.text"}, {"body", fmt::format("plain message {} with https://example.org/{}", n, n)}};
    case 1:
      return {{"msgtype", "m.text"},
              {"body", fmt::format("> <@user0:bench> earlier\n\nreply {}", n)},
              {"format", "org.matrix.custom.html"},
              {"formatted_body", fmt::format("<mx-reply><blockquote>earlier</blockquote></mx-reply><b>reply</b> "
                                             "<a href=\"https://example.org\">{}</a>",
                                             n)},
              {"m.relates_to", {{"m.in_reply_to", {{"event_id", fmt::format("$ev{}:bench", n - 1)}}}}}};
    case 2:
      return {{"msgtype", "m.image"},
              {"body", "photo.jpg"},
              {"file", kEncryptedFile},
              {"info", {{"w", 1024}, {"h", 768}, {"mimetype", "image/jpeg"}, {"xyz.amorgan.blurhash", "LKO2?U%2Tw=w"}}}};
    case 3:
      return {{"msgtype", "m.video"},
              {"body", "clip.mp4"},
              {"url", "mxc://bench/video"},
              {"info", {{"w", 640}, {"h", 360}, {"duration", 4000}, {"fi.mau.gif", true}}}};
    case 4:
      return {{"msgtype", "m.audio"},
              {"body", "voice"},
              {"url", "mxc://bench/voice"},
              {"org.matrix.msc3245.voice", json::object()},
              {"org.matrix.msc1767.audio", {{"duration", 3000}, {"waveform", std::vector<int>(60, 512)}}}};
    case 5:
      return {{"msgtype", "m.file"}, {"body", "report.pdf"}, {"url", "mxc://bench/file"},
              {"info", {{"size", 12345}, {"mimetype", "application/pdf"}}}};
    case 6:
      return {{"msgtype", "m.notice"},
              {"body", "notice"},
              {"format", "org.matrix.custom.html"},
              {"formatted_body", "<p>a <code>notice</code></p>"}};
    default:
      return {{"msgtype", "m.emote"}, {"body", fmt::format("waves {}", n)}};
  }
}

// A room's history as sync would hand it over: messages of every common kind,
// membership changes, edits and reactions folded into their targets.
std::vector<matrix::RawTimelineEvent> timeline_events() {
  std::vector<matrix::RawTimelineEvent> events;
  events.reserve(kEvents + kEvents / 10);
  for (int n = 0; n < kEvents; ++n) {
    json event = {{"type", "m.room.message"},
                  {"event_id", fmt::format("$ev{}:bench", n)},
                  {"sender", fmt::format("@user{}:bench", n % 7)},
                  {"origin_server_ts", 1700000000000 + n * 1000},
                  {"content", content_for(n)}};
    if (n % 25 == 8) {
      event["type"] = "m.room.member";
      event["state_key"] = event["sender"];
      event["content"] = {{"membership", "join"}, {"displayname", fmt::format("User {}", n % 7)}};
    }
    events.push_back({std::move(event), std::nullopt});
    if (n % 20 == 0) {
      events.push_back({{{"type", "m.reaction"},
                         {"event_id", fmt::format("$re{}:bench", n)},
                         {"sender", "@user1:bench"},
                         {"origin_server_ts", 1700000000000 + n * 1000 + 1},
                         {"content",
                          {{"m.relates_to",
                            {{"rel_type", "m.annotation"}, {"event_id", fmt::format("$ev{}:bench", n)}, {"key", "👍"}}}}}},
                        std::nullopt});
    }
  }
  return events;
}

const std::vector<std::shared_ptr<const matrix::TimelineItem>>& timeline_items() {
  static const auto items = [] {
    std::vector<std::shared_ptr<const matrix::TimelineItem>> out;
    std::uint64_t id = 0;
    for (auto& item : matrix::fold_timeline_events(timeline_events())) {
      out.push_back(std::make_shared<const matrix::TimelineItem>(matrix::TimelineItem{std::move(item), ++id}));
    }
    return out;
  }();
  return items;
}

asio::awaitable<void> convert_all(const std::vector<std::shared_ptr<const matrix::TimelineItem>>* items,
                                  std::size_t* converted) {
  for (const auto& item : *items) {
    auto record = co_await convert::timeline_item_to_ffi_opts(item, "!bench:bench", std::string("@user0:bench"),
                                                               nullptr, false);
    if (record) ++*converted;
    benchmark::DoNotOptimize(record);
  }
}

// Cost of converting one event of a mixed room timeline (reported per event).
void BM_TimelineConvertMixed(benchmark::State& state) {
  const auto& items = timeline_items();
  std::size_t converted = 0;
  for (auto _ : state) {
    asio::io_context io;
    asio::co_spawn(io, convert_all(&items, &converted), [](std::exception_ptr error) {
      if (error) std::rethrow_exception(error);
    });
    io.run();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items.size()));
  state.counters["events"] = static_cast<double>(items.size());
  state.counters["per_event"] = benchmark::Counter(static_cast<double>(items.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_TimelineConvertMixed)->Unit(benchmark::kMillisecond);

}  // namespace
