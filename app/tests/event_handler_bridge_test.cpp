#include "morvane_ffi/event_handler_bridge.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/event_handler.hpp"
#include "app/testing/null_event_handler.hpp"

namespace morvane {
namespace {

using morvane_ffi::EventHandlerBridge;
using morvane_ffi::HandlerSlot;

morvane_ffi::TimelineEvent record(std::string event_id) {
  morvane_ffi::TimelineEvent r;
  r.event_id = std::move(event_id);
  r.kind = "m.text";
  r.body = "hi";
  return r;
}

std::vector<std::string> ids_of(const std::vector<std::unique_ptr<Event>>& events) {
  std::vector<std::string> ids;
  for (const auto& e : events) ids.push_back(e->event_id);
  return ids;
}

// Keeps what the bridge hands over, and can be told to throw.
class Recorder : public testing::NullEventHandler {
 public:
  int calls = 0;
  std::optional<std::vector<std::string>> reset_ids;
  std::optional<std::vector<std::uint64_t>> batch_indices;
  std::vector<std::string> batch_ids;
  std::vector<std::string> inserted_ids;
  std::vector<RoomListState> list_states;
  std::vector<PresenceState> presences;
  std::vector<std::uint8_t> backup_states;
  std::vector<IdentityWarning> warnings;
  std::optional<std::string> display_name{"unset"};
  std::optional<std::string> avatar_url{"unset"};
  std::vector<std::uint8_t> media;
  const std::uint8_t* frame = nullptr;
  std::uint64_t frame_bytes = 0;
  const std::int16_t* audio = nullptr;
  std::uint64_t audio_samples = 0;
  bool throw_std = false;
  bool throw_other = false;

  void on_timeline_reset(const std::string&, std::vector<std::unique_ptr<Event>> events) override {
    ++calls;
    reset_ids = ids_of(events);
  }
  void on_message_inserted(const std::string&, std::uint64_t, std::unique_ptr<Event> event) override {
    ++calls;
    inserted_ids.push_back(event->event_id);
  }
  void on_messages_updated_batch(const std::string&, std::vector<std::uint64_t> indices,
                                 std::vector<std::unique_ptr<Event>> events) override {
    ++calls;
    batch_indices = std::move(indices);
    batch_ids = ids_of(events);
  }
  void on_rooms_updated(const std::vector<RoomInfo>&) override {
    ++calls;
    if (throw_std) throw std::runtime_error("room list broke");
  }
  void on_sync_error(const std::string&, const std::string&, bool) override {
    ++calls;
    if (throw_other) throw 42;
  }
  void on_session_saved(const std::string& json) override {
    ++calls;
    if (throw_std) throw std::runtime_error("cannot store " + json);
  }
  void on_room_list_state(RoomListState state) override { list_states.push_back(state); }
  void on_presence_changed(const std::string&, PresenceState state) override { presences.push_back(state); }
  void on_backup_progress(const BackupProgress& p) override { backup_states.push_back(p.state); }
  void on_identity_status_changed(const std::string&, const std::vector<IdentityWarning>& w) override { warnings = w; }
  void on_own_profile_changed(const std::optional<std::string>& name,
                              const std::optional<std::string>& avatar) override {
    display_name = name;
    avatar_url = avatar;
  }
  void on_inflight_changed(std::uint32_t) override { ++calls; }
  void on_media_ready(std::uint64_t, const std::vector<std::uint8_t>& bytes) override { media = bytes; }
  void on_call_video_frame(std::uint64_t, const std::string&, std::uint32_t, std::uint32_t, const std::uint8_t* pixels,
                           std::uint64_t bytes) override {
    frame = pixels;
    frame_bytes = bytes;
  }
  void on_call_audio_frame(std::uint64_t, const std::string&, const std::int16_t* samples, std::uint64_t count,
                           std::uint32_t, std::uint32_t) override {
    audio = samples;
    audio_samples = count;
  }
};

struct Attached {
  Recorder handler;
  std::shared_ptr<HandlerSlot> slot = std::make_shared<HandlerSlot>(&handler);
  EventHandlerBridge bridge{slot};
};

// Runs `f` and returns what it wrote to standard error.
template <class F>
std::string stderr_of(F&& f) {
  ::testing::internal::CaptureStderr();
  f();
  return ::testing::internal::GetCapturedStderr();
}

TEST(EventHandlerBridge, DetachedSlotDeliversNothingAndPrintsNothing) {
  Attached a;
  a.handler.throw_std = true;
  a.slot->detach();
  const auto err = stderr_of([&] {
    a.bridge.on_rooms_updated({});
    a.bridge.on_timeline_reset("!r", {record("$1")});
    a.bridge.on_messages_updated_batch("!r", {1, 2, 3}, {record("$1")});
    a.bridge.on_inflight_changed(3);
  });
  EXPECT_EQ(a.handler.calls, 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(a.slot->handler, nullptr);
}

TEST(EventHandlerBridge, EventsAreConvertedInEngineOrder) {
  Attached a;
  a.bridge.on_timeline_reset("!r", {record("$1"), record("$2"), record("$3")});
  EXPECT_EQ(a.handler.reset_ids, (std::vector<std::string>{"$1", "$2", "$3"}));
  a.bridge.on_message_inserted("!r", 4, record("$4"));
  EXPECT_EQ(a.handler.inserted_ids, std::vector<std::string>{"$4"});
  a.bridge.on_messages_updated_batch("!r", {7, 2}, {record("$7"), record("$2")});
  EXPECT_EQ(a.handler.batch_indices, (std::vector<std::uint64_t>{7, 2}));
  EXPECT_EQ(a.handler.batch_ids, (std::vector<std::string>{"$7", "$2"}));
}

TEST(EventHandlerBridge, EmptyResetIsDeliveredButAnEmptyBatchIsNot) {
  Attached a;
  a.bridge.on_timeline_reset("!r", {});
  ASSERT_TRUE(a.handler.reset_ids.has_value());
  EXPECT_TRUE(a.handler.reset_ids->empty());
  EXPECT_EQ(a.handler.calls, 1);

  const auto err = stderr_of([&] { a.bridge.on_messages_updated_batch("!r", {}, {}); });
  EXPECT_FALSE(a.handler.batch_indices.has_value());
  EXPECT_EQ(a.handler.calls, 1);
  EXPECT_EQ(err, "");
}

TEST(EventHandlerBridge, BatchWithMismatchedCountsIsReportedAndDropped) {
  Attached a;
  const auto err = stderr_of([&] {
    a.bridge.on_messages_updated_batch("!r", {1, 2, 3}, {record("$1"), record("$2")});
  });
  EXPECT_EQ(err, "[morvane] on_messages_updated_batch: 3 indices for 2 events (dropped)\n");
  EXPECT_EQ(a.handler.calls, 0);
}

TEST(EventHandlerBridge, StandardExceptionIsReportedAndTheNextCallbackArrives) {
  Attached a;
  a.handler.throw_std = true;
  const auto err = stderr_of([&] { a.bridge.on_rooms_updated({}); });
  EXPECT_EQ(err, "[morvane] on_rooms_updated threw: room list broke (dropped)\n");

  a.handler.throw_std = false;
  EXPECT_EQ(stderr_of([&] { a.bridge.on_rooms_updated({}); }), "");
  EXPECT_EQ(a.handler.calls, 2);
}

TEST(EventHandlerBridge, OtherThrownValuesAreReportedUnderTheEngineName) {
  Attached a;
  a.handler.throw_other = true;
  const auto err = stderr_of([&] { a.bridge.on_error("sync_error", "offline", false); });
  EXPECT_EQ(err, "[morvane] on_error threw non-exception (dropped)\n");
  EXPECT_EQ(a.handler.calls, 1);
}

TEST(EventHandlerBridge, ASessionQuotedByAnExceptionNeverReachesStandardError) {
  Attached a;
  a.handler.throw_std = true;
  const auto err = stderr_of([&] { a.bridge.on_session_refreshed(R"({"access_token":"syt_bridge_secret"})"); });
  EXPECT_EQ(err, "[morvane] on_session_refreshed threw: (message withheld) (dropped)\n");
}

TEST(EventHandlerBridge, DeadlockReportOfTheLockIsCaught) {
  Attached a;
  // This thread already holds the slot exclusively, so the shared lock
  // reports a deadlock instead of waiting for ever.
  std::unique_lock exclusive(a.slot->mutex);
  const auto err = stderr_of([&] { a.bridge.on_inflight_changed(1); });
  exclusive.unlock();
  EXPECT_EQ(err.rfind("[morvane] on_inflight_changed threw: ", 0), 0u) << err;
  EXPECT_TRUE(err.ends_with(" (dropped)\n")) << err;
  EXPECT_EQ(a.handler.calls, 0);

  a.bridge.on_inflight_changed(1);
  EXPECT_EQ(a.handler.calls, 1);
}

TEST(EventHandlerBridge, OutOfRangeCodesTakeTheirDefaults) {
  struct Case {
    std::uint8_t code;
    RoomListState list;
    PresenceState presence;
    std::uint8_t backup;
  };
  const Case cases[] = {
      {0, RoomListState::Init, PresenceState::Offline, 0},
      {1, RoomListState::SettingUp, PresenceState::Online, 1},
      {2, RoomListState::Recovering, PresenceState::Unavailable, 2},
      {3, RoomListState::Running, PresenceState::Offline, 3},
      {4, RoomListState::Error, PresenceState::Offline, 4},
      {5, RoomListState::Terminated, PresenceState::Offline, 0},
      {6, RoomListState::Init, PresenceState::Offline, 0},
      {9, RoomListState::Init, PresenceState::Offline, 0},
      {255, RoomListState::Init, PresenceState::Offline, 0},
  };
  for (const auto& c : cases) {
    Attached a;
    a.bridge.on_room_list_state(c.code);
    a.bridge.on_presence_changed("@u:hs", c.code);
    a.bridge.on_backup_progress({c.code, 7, 0});
    EXPECT_EQ(a.handler.list_states, std::vector<RoomListState>{c.list}) << int(c.code);
    EXPECT_EQ(a.handler.presences, std::vector<PresenceState>{c.presence}) << int(c.code);
    EXPECT_EQ(a.handler.backup_states, std::vector<std::uint8_t>{c.backup}) << int(c.code);
  }
}

TEST(EventHandlerBridge, IdentityWarningsFollowTheUserIds) {
  Attached a;
  a.bridge.on_identity_status_changed("!r", {"@a:hs", "@b:hs", "@c:hs"}, {"Alice"}, {2});
  EXPECT_EQ(a.handler.warnings,
            (std::vector<IdentityWarning>{{"@a:hs", "Alice", 2}, {"@b:hs", "", 1}, {"@c:hs", "", 1}}));

  // Kinds other than 2 read as 1; extra names and kinds are ignored.
  a.bridge.on_identity_status_changed("!r", {"@a:hs"}, {"A", "B"}, {0, 2});
  EXPECT_EQ(a.handler.warnings, (std::vector<IdentityWarning>{{"@a:hs", "A", 1}}));
}

TEST(EventHandlerBridge, OwnProfileTextsFollowTheirFlags) {
  Attached a;
  a.bridge.on_own_profile_changed(false, "ignored", true, "");
  EXPECT_EQ(a.handler.display_name, std::nullopt);
  EXPECT_EQ(a.handler.avatar_url, std::optional<std::string>(""));

  a.bridge.on_own_profile_changed(true, "Alice", false, "mxc://hs/a");
  EXPECT_EQ(a.handler.display_name, std::optional<std::string>("Alice"));
  EXPECT_EQ(a.handler.avatar_url, std::nullopt);
}

TEST(EventHandlerBridge, MediaBytesAreCopiedAndCallFramesAreNot) {
  Attached a;
  {
    std::vector<std::uint8_t> bytes{1, 2, 3};
    a.bridge.on_media_ready(1, bytes);
    bytes.assign(3, 0);
  }
  EXPECT_EQ(a.handler.media, (std::vector<std::uint8_t>{1, 2, 3}));

  const std::vector<std::uint8_t> pixels(2 * 2 * 4, 9);
  a.bridge.on_rtc_video_frame(1, "p", 2, 2, pixels);
  EXPECT_EQ(a.handler.frame, pixels.data());
  EXPECT_EQ(a.handler.frame_bytes, pixels.size());

  const std::vector<std::int16_t> samples(960, 1);
  a.bridge.on_rtc_audio_frame(1, "p", samples, 48000, 2);
  EXPECT_EQ(a.handler.audio, samples.data());
  EXPECT_EQ(a.handler.audio_samples, samples.size());
}

// Holds on_inflight_changed until released.
class BlockingHandler : public testing::NullEventHandler {
 public:
  void on_inflight_changed(std::uint32_t) override {
    std::unique_lock lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
    returned = true;
  }
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;
  std::atomic<bool> returned{false};
};

TEST(EventHandlerBridge, DetachWaitsForTheRunningCallback) {
  BlockingHandler handler;
  auto slot = std::make_shared<HandlerSlot>(&handler);
  const EventHandlerBridge bridge(slot);

  std::thread engine([&] { bridge.on_inflight_changed(1); });
  {
    std::unique_lock lock(handler.mutex);
    handler.changed.wait(lock, [&] { return handler.entered; });
  }
  // The callback holds the slot shared for the whole call.
  EXPECT_FALSE(slot->mutex.try_lock());

  std::atomic<bool> detach_started{false};
  bool returned_before_detach_ended = false;
  std::thread detacher([&] {
    detach_started = true;
    slot->detach();
    returned_before_detach_ended = handler.returned;
  });
  while (!detach_started) std::this_thread::yield();
  {
    std::lock_guard lock(handler.mutex);
    handler.released = true;
  }
  handler.changed.notify_all();
  detacher.join();
  engine.join();
  EXPECT_TRUE(returned_before_detach_ended);
  EXPECT_EQ(slot->handler, nullptr);
}

}  // namespace
}  // namespace morvane
