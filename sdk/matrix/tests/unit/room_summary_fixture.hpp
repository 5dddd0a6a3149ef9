#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/base/base_client.hpp"

namespace matrix::room_summary_test {

using nlohmann::json;

inline constexpr const char* kMe = "@me:hs";
inline constexpr const char* kRoom = "!r:hs";

inline json state(const std::string& type, json content, const std::string& key = "", const std::string& sender = "@alice:hs") {
  return {{"type", type}, {"state_key", key}, {"sender", sender}, {"event_id", "$s-" + type + key},
          {"origin_server_ts", 500}, {"content", std::move(content)}};
}

inline json member(const std::string& user, const std::string& membership, std::optional<std::string> name = std::nullopt,
                   const std::string& sender = "") {
  json content = {{"membership", membership}};
  if (name) content["displayname"] = *name;
  return state("m.room.member", content, user, sender.empty() ? user : sender);
}

// A stripped state event: no event id, no timestamp.
inline json stripped(const std::string& type, json content, const std::string& key = "", const std::string& sender = "@alice:hs") {
  return {{"type", type}, {"state_key", key}, {"sender", sender}, {"content", std::move(content)}};
}

inline json text_message(const std::string& id, const std::string& sender, const std::string& body = "hi",
                         std::int64_t ts = 1000) {
  return {{"type", "m.room.message"}, {"event_id", id}, {"sender", sender}, {"origin_server_ts", ts},
          {"content", {{"msgtype", "m.text"}, {"body", body}}}};
}

inline json event(const std::string& type, const std::string& id, const std::string& sender, json content) {
  return {{"type", type}, {"event_id", id}, {"sender", sender}, {"origin_server_ts", 1000}, {"content", std::move(content)}};
}

inline json receipt(const std::string& event_id, const std::string& type = "m.read", std::optional<std::string> thread = std::nullopt) {
  json data = {{"ts", 1}};
  if (thread) data["thread_id"] = *thread;
  return {{"type", "m.receipt"}, {"content", {{event_id, {{type, {{kMe, data}}}}}}}};
}

// One BaseClient fed with sliding sync answers built from JSON.
class SummaryFeed {
 public:
  void sync(json rooms, json extensions = json::object()) {
    json body = {{"pos", std::to_string(++pos_)}, {"rooms", std::move(rooms)}};
    if (!extensions.empty()) body["extensions"] = std::move(extensions);
    auto parsed = parse_sliding_sync_response(body);
    ASSERT_TRUE(parsed.ok()) << parsed.error().describe();
    base.process_response(*parsed, false, kMe);
  }
  void room(json data, json extensions = json::object()) { sync({{kRoom, std::move(data)}}, std::move(extensions)); }

  RoomInfo info(const std::string& room_id = kRoom) {
    auto r = base.get_room(room_id);
    EXPECT_TRUE(r) << room_id;
    return r ? r->info() : RoomInfo{};
  }

  BaseClient base;

 private:
  int pos_ = 0;
};

}  // namespace matrix::room_summary_test
