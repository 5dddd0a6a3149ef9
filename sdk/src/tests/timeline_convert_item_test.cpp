#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <exception>

#include "client/timeline_convert/timeline_item_to_ffi.hpp"
#include "client/visibility_flags.hpp"
#include "matrix/timeline/event_item_builder.hpp"
#include "matrix/timeline/timeline_aggregator.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {
namespace {

using morvane_ffi::TimelineEvent;
using nlohmann::json;

constexpr const char* kRoom = "!room:hs.example";
constexpr const char* kMe = "@me:hs.example";

const json kEncryptedFile = {
    {"url", "mxc://hs.example/cipher"},
    {"key", {{"kty", "oct"}, {"alg", "A256CTR"}, {"k", "a2V5"}, {"key_ops", {"encrypt", "decrypt"}}, {"ext", true}}},
    {"iv", "aXY"},
    {"hashes", {{"sha256", "aGFzaA"}}},
    {"v", "v2"}};

asio::awaitable<void> store_result(asio::awaitable<std::optional<TimelineEvent>> work,
                                   std::optional<TimelineEvent>* out) {
  *out = co_await std::move(work);
}

std::optional<TimelineEvent> convert(matrix::TimelineItem item, bool show_unhandled = false) {
  asio::io_context io;
  std::optional<TimelineEvent> out;
  auto shared = std::make_shared<const matrix::TimelineItem>(std::move(item));
  asio::co_spawn(io,
                 store_result(timeline_item_to_ffi_opts(shared, kRoom, std::string(kMe), nullptr, show_unhandled),
                              &out),
                 [](std::exception_ptr error) {
                   if (error) std::rethrow_exception(error);
                 });
  io.run();
  return out;
}

std::optional<TimelineEvent> convert(matrix::EventItem item, bool show_unhandled = false) {
  return convert(matrix::TimelineItem{std::move(item), 1}, show_unhandled);
}

json event_json(std::string type, json content, std::string id = "$e1", std::string sender = "@alice:hs.example") {
  return {{"type", std::move(type)},
          {"event_id", std::move(id)},
          {"sender", std::move(sender)},
          {"origin_server_ts", 1700000000000},
          {"content", std::move(content)}};
}

matrix::EventItem remote(const json& event) {
  auto item = matrix::event_item_from_json_text(event.dump());
  EXPECT_TRUE(item) << event.dump();
  return item ? std::move(*item) : matrix::EventItem{};
}

matrix::EventItem with_content(matrix::ItemContent content) {
  matrix::EventItem item = remote(event_json("m.room.message", {{"msgtype", "m.text"}, {"body", "x"}}));
  item.content = std::move(content);
  return item;
}

const json kText = {{"msgtype", "m.text"}, {"body", "hello"}};

TEST(TimelineItemToFfi, LocalEchoSendStates) {
  struct Case {
    const char* name;
    matrix::SendState state;
    std::string event_id, send_state, error;
    bool recoverable;
    std::vector<std::string> blocked;
  } cases[] = {
      {"not sent yet", matrix::NotSentYet{}, "", "sending", "", false, {}},
      {"sent", matrix::SentEvent{"$sent"}, "$sent", "", "", false, {}},
      {"failed", matrix::SendFailed{"connection reset", true, std::nullopt}, "", "failed", "connection reset", true, {}},
      {"failed for good", matrix::SendFailed{"too large", false, std::nullopt}, "", "failed", "too large", false, {}},
      {"blocked by unverified devices",
       matrix::SendFailed{"blocked", false,
                          matrix::SendBlockedUnverifiedDevices{{{"@bob:hs", {"B1"}}, {"@ann:hs", {"A1", "A2"}}}}},
       "", "failed", "insecure_devices", true, {"@ann:hs", "@bob:hs"}},
      {"blocked by an identity violation",
       matrix::SendFailed{"blocked", false, matrix::SendBlockedIdentityViolation{{"@zed:hs", "@amy:hs"}}}, "",
       "failed", "identity_violation", true, {"@zed:hs", "@amy:hs"}},
      {"own verification required",
       matrix::SendFailed{"blocked", false, matrix::SendBlockedOwnVerificationRequired{}}, "", "failed",
       "own_verification_required", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto event = convert(matrix::local_echo_item(kMe, "txn-7", "m.room.message", kText, c.state, 42));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->event_id, c.event_id);
    EXPECT_EQ(event->send_state, c.send_state);
    EXPECT_EQ(event->transaction_id, "txn-7");
    EXPECT_EQ(event->send_error, c.error);
    EXPECT_EQ(event->send_error_recoverable, c.recoverable);
    EXPECT_EQ(event->send_blocking_users, c.blocked);
    EXPECT_EQ(event->body, "hello");
    EXPECT_EQ(event->sender, kMe);
  }
}

TEST(TimelineItemToFfi, RemoteEventIdentity) {
  auto item = remote(event_json("m.room.message", kText, "$abc"));
  matrix::ProfileReady ready;
  ready.display_name = "Alice";
  item.sender_profile = ready;
  const auto event = convert(item);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->event_id, "$abc");
  EXPECT_EQ(event->room_id, kRoom);
  EXPECT_EQ(event->sender, "@alice:hs.example");
  EXPECT_EQ(event->sender_display_name, "Alice");
  EXPECT_EQ(event->timestamp_ms, 1700000000000u);
  EXPECT_EQ(event->kind, "m.text");
  EXPECT_EQ(event->send_state, "");
  EXPECT_EQ(event->transaction_id, "");
}

TEST(TimelineItemToFfi, EncryptedImageCarriesTheFileDescriptor) {
  const auto sealed = convert(remote(event_json("m.room.message",
                                                {{"msgtype", "m.image"}, {"body", "a.png"}, {"file", kEncryptedFile}})));
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->kind, "m.image");
  EXPECT_EQ(sealed->media_url, "mxc://hs.example/cipher");
  EXPECT_EQ(json::parse(sealed->media_encryption), json({{"file", kEncryptedFile}}));

  const auto plain = convert(remote(event_json("m.room.message",
                                               {{"msgtype", "m.image"}, {"body", "a.png"}, {"url", "mxc://hs/p"}})));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->media_url, "mxc://hs/p");
  EXPECT_EQ(plain->media_encryption, "");
}

TEST(TimelineItemToFfi, EditedHtmlMessageShowsTheNewFormattedBody) {
  const json original = event_json("m.room.message", {{"msgtype", "m.text"},
                                                      {"body", "old"},
                                                      {"format", "org.matrix.custom.html"},
                                                      {"formatted_body", "<b>old</b>"}},
                                    "$orig");
  json edit = event_json("m.room.message",
                         {{"msgtype", "m.text"},
                          {"body", "* new"},
                          {"format", "org.matrix.custom.html"},
                          {"formatted_body", "* <i>new</i>"},
                          {"m.new_content",
                           {{"msgtype", "m.text"},
                            {"body", "new"},
                            {"format", "org.matrix.custom.html"},
                            {"formatted_body", "<i>new</i><script>x</script>"}}},
                          {"m.relates_to", {{"rel_type", "m.replace"}, {"event_id", "$orig"}}}},
                         "$edit");
  edit["origin_server_ts"] = 1700000001000;
  auto items = matrix::fold_timeline_events({{original, std::nullopt}, {edit, std::nullopt}});
  ASSERT_EQ(items.size(), 1u);
  const auto event = convert(items[0]);
  ASSERT_TRUE(event);
  EXPECT_TRUE(event->edited);
  EXPECT_EQ(event->event_id, "$orig");
  EXPECT_EQ(event->body, "new");
  EXPECT_EQ(event->formatted_body, "<i>new</i>");
}

TEST(TimelineItemToFfi, ReplyHtmlLosesItsReplyBlock) {
  const json target = event_json("m.room.message", kText, "$target");
  const json reply = event_json(
      "m.room.message",
      {{"msgtype", "m.text"},
       {"body", "> <@alice:hs.example> hello\n\nanswer"},
       {"format", "org.matrix.custom.html"},
       {"formatted_body", "<mx-reply><blockquote>hello</blockquote></mx-reply><b>answer</b>"},
       {"m.relates_to", {{"m.in_reply_to", {{"event_id", "$target"}}}}}},
      "$reply");
  auto items = matrix::fold_timeline_events({{target, std::nullopt}, {reply, std::nullopt}});
  ASSERT_EQ(items.size(), 2u);
  const auto event = convert(items[1]);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->reply_to_event_id, "$target");
  EXPECT_EQ(event->formatted_body, "<b>answer</b>");
  EXPECT_FALSE(event->reply_redacted);
}

TEST(TimelineItemToFfi, LocalEchoHtmlIsSanitisedToo) {
  const json content = {{"msgtype", "m.text"},
                        {"body", "x"},
                        {"format", "org.matrix.custom.html"},
                        {"formatted_body", "<b onclick=\"steal()\">x</b><iframe src=\"https://evil\"></iframe>"}};
  const auto event = convert(matrix::local_echo_item(kMe, "t", "m.room.message", content, matrix::NotSentYet{}, 1));
  ASSERT_TRUE(event);
  EXPECT_EQ(event->formatted_body, "<b>x</b>");
}

// One row per content family: the kind each produces and whether the
// unhandled switch decides about it.
TEST(TimelineItemToFfi, EveryContentKind) {
  struct Case {
    const char* name;
    json event;
    std::optional<std::string> kind_hidden;  // kind with show_unhandled off (nullopt: no record)
    std::optional<std::string> kind_shown;   // kind with show_unhandled on
  } cases[] = {
      {"text", event_json("m.room.message", kText), "m.text", "m.text"},
      {"notice", event_json("m.room.message", {{"msgtype", "m.notice"}, {"body", "n"}}), "m.notice", "m.notice"},
      {"emote", event_json("m.room.message", {{"msgtype", "m.emote"}, {"body", "e"}}), "m.emote", "m.emote"},
      {"image", event_json("m.room.message", {{"msgtype", "m.image"}, {"body", "i"}, {"url", "mxc://hs/i"}}),
       "m.image", "m.image"},
      {"video", event_json("m.room.message", {{"msgtype", "m.video"}, {"body", "v"}, {"url", "mxc://hs/v"}}),
       "m.video", "m.video"},
      {"audio", event_json("m.room.message", {{"msgtype", "m.audio"}, {"body", "a"}, {"url", "mxc://hs/a"}}),
       "m.audio", "m.audio"},
      {"voice",
       event_json("m.room.message", {{"msgtype", "m.audio"},
                                     {"body", "a"},
                                     {"url", "mxc://hs/a"},
                                     {"org.matrix.msc3245.voice", json::object()}}),
       "m.voice", "m.voice"},
      {"file", event_json("m.room.message", {{"msgtype", "m.file"}, {"body", "f"}, {"url", "mxc://hs/f"}}), "m.file",
       "m.file"},
      {"location", event_json("m.room.message", {{"msgtype", "m.location"}, {"body", "l"}, {"geo_uri", "geo:1,2"}}),
       "m.location", "m.location"},
      {"gallery",
       event_json("m.room.message", {{"msgtype", "dev.e2e.gallery"}, {"body", "g"}, {"itemtypes", json::array()}}),
       "m.gallery", "m.gallery"},
      {"server notice",
       event_json("m.room.message", {{"msgtype", "m.server_notice"}, {"body", "s"}, {"server_notice_type", "x"}}),
       std::nullopt, "dev.unhandled"},
      {"unknown msgtype", event_json("m.room.message", {{"msgtype", "org.example"}, {"body", "u"}}), std::nullopt,
       "dev.unhandled"},
      {"sticker", event_json("m.sticker", {{"body", "s"}, {"url", "mxc://hs/s"}, {"info", json::object()}}),
       "m.sticker", "m.sticker"},
      {"redacted", [] {
         json e = event_json("m.room.message", json::object());
         e["unsigned"] = {{"redacted_because", {{"type", "m.room.redaction"}, {"sender", "@a:hs"}}}};
         return e;
       }(), "m.redacted", "m.redacted"},
      {"undecryptable",
       event_json("m.room.encrypted", {{"algorithm", "m.megolm.v1.aes-sha2"}, {"ciphertext", "x"}, {"session_id", "s"}}),
       "m.utd", "m.utd"},
      {"call notification",
       event_json("org.matrix.msc4075.rtc.notification",
                  {{"notification_type", "ring"}, {"sender_ts", 1}, {"lifetime", 30000}}),
       "org.matrix.msc4075.rtc.notification", "org.matrix.msc4075.rtc.notification"},
      {"other message-like", event_json("org.example.thing", {{"a", 1}}), std::nullopt, "dev.unhandled"},
      {"message without msgtype", event_json("m.room.message", {{"body", "b"}}), std::nullopt, "dev.unhandled"},
      {"message content of the wrong type", event_json("m.room.message", {{"msgtype", 5}, {"body", {1, 2}}}),
       std::nullopt, "dev.unhandled"},
      {"sticker without source", event_json("m.sticker", {{"body", "s"}}), std::nullopt, "dev.unhandled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto hidden = convert(remote(c.event), false);
    const auto shown = convert(remote(c.event), true);
    EXPECT_EQ(hidden ? std::optional<std::string>(hidden->kind) : std::nullopt, c.kind_hidden);
    ASSERT_EQ(shown ? std::optional<std::string>(shown->kind) : std::nullopt, c.kind_shown);
    EXPECT_EQ(shown->event_id, "$e1");
    EXPECT_EQ(shown->room_id, kRoom);
    EXPECT_EQ(shown->sender, "@alice:hs.example");
    EXPECT_EQ(shown->timestamp_ms, 1700000000000u);
    if (shown->kind == "dev.unhandled") {
      EXPECT_EQ(shown->body, c.event["type"].get<std::string>());
    }
  }
}

TEST(TimelineItemToFfi, StateEvents) {
  json member = event_json("m.room.member", {{"membership", "join"}, {"displayname", "Bob"}}, "$m", "@bob:hs");
  member["state_key"] = "@bob:hs";
  const auto joined = convert(remote(member));
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->kind, "m.room.member");
  EXPECT_EQ(joined->member_user_id, "@bob:hs");
  EXPECT_EQ(joined->member_display_name, "Bob");
  EXPECT_EQ(joined->send_state, "");

  json custom = event_json("org.example.state", {{"x", 1}}, "$s");
  custom["state_key"] = "k";
  EXPECT_FALSE(convert(remote(custom), false));
  const auto shown = convert(remote(custom), true);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->kind, "dev.unhandled");
  EXPECT_EQ(shown->body, "org.example.state [k]");

  json empty_key = custom;
  empty_key["state_key"] = "";
  EXPECT_EQ(convert(remote(empty_key), true)->body, "org.example.state");

  json broken = event_json("m.room.member", {{"membership", 3}}, "$b");
  broken["state_key"] = "@x:hs";
  EXPECT_FALSE(convert(remote(broken), false));
  EXPECT_EQ(convert(remote(broken), true)->body, "m.room.member [@x:hs]");
}

TEST(TimelineItemToFfi, VirtualItemsCarryTheRoomId) {
  const auto divider = convert(matrix::TimelineItem{matrix::VirtualItem{matrix::DateDivider{1699999200000}}, 2});
  ASSERT_TRUE(divider);
  EXPECT_EQ(divider->kind, "virtual.date_divider");
  EXPECT_EQ(divider->room_id, kRoom);
  EXPECT_EQ(divider->timestamp_ms, 1699999200000u);
  EXPECT_EQ(divider->event_id, "");
  EXPECT_EQ(divider->sender, "");

  const auto marker = convert(matrix::TimelineItem{matrix::VirtualItem{matrix::ReadMarker{}}, 3});
  EXPECT_EQ(marker->kind, "virtual.read_marker");
  EXPECT_EQ(marker->timestamp_ms, 0u);
  EXPECT_EQ(marker->room_id, kRoom);
  const auto start = convert(matrix::TimelineItem{matrix::VirtualItem{matrix::TimelineStart{}}, 4});
  EXPECT_EQ(start->kind, "virtual.timeline_start");
}

TEST(TimelineItemToFfi, PollRecord) {
  matrix::PollContent poll;
  poll.question = "Lunch?";
  poll.kind = matrix::PollKind::Undisclosed;
  poll.max_selections = 0;
  poll.answers = {{"a", "Pizza"}, {"b", "Soup"}};
  poll.responses = {{kMe, 10, {"a"}}, {"@x:hs", 11, {"a"}}};
  const auto running = convert(with_content(poll));
  ASSERT_TRUE(running);
  EXPECT_EQ(running->kind, "m.poll");
  EXPECT_EQ(running->body, "Lunch?");
  EXPECT_EQ(running->poll_max_selections, 1u);
  EXPECT_FALSE(running->poll_ended);
  EXPECT_FALSE(running->poll_results_visible);
  EXPECT_EQ(running->poll_total_votes, 0u);
  ASSERT_EQ(running->poll_answers.size(), 2u);
  EXPECT_EQ(running->poll_answers[0].votes, 0u);
  EXPECT_TRUE(running->poll_answers[0].chosen_by_me);
  EXPECT_FALSE(running->poll_answers[1].chosen_by_me);
  EXPECT_FALSE(running->edited);

  poll.end_timestamp_ms = 20;
  poll.max_selections = std::uint64_t{1} << 40;
  const auto ended = convert(with_content(poll));
  EXPECT_TRUE(ended->poll_ended);
  EXPECT_TRUE(ended->poll_results_visible);
  EXPECT_EQ(ended->poll_answers[0].votes, 2u);
  EXPECT_EQ(ended->poll_answers[1].votes, 0u);
  EXPECT_EQ(ended->poll_total_votes, 2u);
  EXPECT_EQ(ended->poll_max_selections, 4294967295u);
}

TEST(TimelineItemToFfi, LiveLocationHasNoBodyNoSendStateNoReply) {
  matrix::LiveLocationContent share;
  share.event_type = "org.matrix.msc3672.beacon_info";
  share.info.description = "walk";
  share.info.live = true;
  share.info.start_ts_ms = 1000;
  share.info.timeout_ms = 5000;
  auto item = with_content(share);
  item.origin = matrix::LocalEcho{"t1", matrix::NotSentYet{}};
  item.in_reply_to = matrix::InReplyTo{"$q", matrix::DetailsUnavailable{}};
  const auto waiting = convert(item);
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->kind, "m.location");
  EXPECT_TRUE(waiting->is_live_location);
  EXPECT_TRUE(waiting->location_pending);
  EXPECT_EQ(waiting->live_until_ms, 6000u);
  EXPECT_EQ(waiting->body, "");
  EXPECT_EQ(waiting->send_state, "");
  EXPECT_EQ(waiting->transaction_id, "");
  EXPECT_EQ(waiting->reply_to_event_id, "");

  share.beacons = {{"geo:51.5,-0.12", std::nullopt, 3000, "$b1"}};
  const auto located = convert(with_content(share));
  EXPECT_FALSE(located->location_pending);
  EXPECT_DOUBLE_EQ(located->latitude, 51.5);
  EXPECT_DOUBLE_EQ(located->longitude, -0.12);
  EXPECT_EQ(located->location_timestamp_ms, 3000u);
  EXPECT_EQ(located->geo_uri, "geo:51.5,-0.12");
}

TEST(TimelineItemToFfi, ThreadSummaryAndRoot) {
  json root = event_json("m.room.message", kText, "$root");
  root["unsigned"] = {{"m.relations", {{"m.thread", {{"count", 3}}}}}};
  const auto without_latest = convert(remote(root));
  ASSERT_TRUE(without_latest);
  EXPECT_TRUE(without_latest->is_thread_root);
  EXPECT_EQ(without_latest->thread_reply_count, 3u);
  EXPECT_EQ(without_latest->thread_latest_sender, "");
  EXPECT_EQ(without_latest->thread_latest_body, "");
  EXPECT_EQ(without_latest->thread_latest_ts_ms, 0u);

  json latest = event_json("m.room.message", {{"msgtype", "m.image"}, {"body", "p"}, {"url", "mxc://hs/p"}},
                           "$latest", "@carol:hs");
  latest["origin_server_ts"] = 1700000005000;
  root["unsigned"]["m.relations"]["m.thread"]["latest_event"] = latest;
  const auto with_latest = convert(remote(root));
  EXPECT_EQ(with_latest->thread_latest_sender, "@carol:hs");
  EXPECT_EQ(with_latest->thread_latest_body, "\x01image");
  EXPECT_EQ(with_latest->thread_latest_ts_ms, 1700000005000u);

  const json in_thread = event_json(
      "m.room.message",
      {{"msgtype", "m.text"}, {"body", "r"}, {"m.relates_to", {{"rel_type", "m.thread"}, {"event_id", "$root"}}}});
  const auto reply = convert(remote(in_thread));
  EXPECT_EQ(reply->thread_root_id, "$root");
  EXPECT_FALSE(reply->is_thread_root);
}

TEST(TimelineItemToFfi, ForwardedMessageIsNeverMarkedEdited) {
  json content = kText;
  content["org.matrix.msc4553.forwarded"] = {{"room_id", "!origin:hs.example"},
                                             {"event_id", "$origin"},
                                             {"sender", "@orig:hs.example"},
                                             {"origin_server_ts", 1600000000000},
                                             {"content", kText}};
  auto item = remote(event_json("m.room.message", content));
  item.edited = true;
  const auto event = convert(item);
  ASSERT_TRUE(event);
  EXPECT_TRUE(event->is_forwarded);
  EXPECT_FALSE(event->edited);
  EXPECT_EQ(event->forward_room_id, "!origin:hs.example");
  EXPECT_EQ(event->forward_event_id, "$origin");
  EXPECT_EQ(event->forward_ts_ms, 1600000000000u);
  // The origin is not verified, so the original sender is not claimed.
  EXPECT_EQ(event->forward_sender, "");

  item = remote(event_json("m.room.message", kText));
  item.edited = true;
  EXPECT_TRUE(convert(item)->edited);
}

TEST(TimelineItemToFfi, PerMessageProfileAndBotCommand) {
  json content = {{"msgtype", "m.text"},
                  {"body", "Helper: rolling"},
                  {"format", "org.matrix.custom.html"},
                  {"formatted_body", "<strong data-mx-profile-fallback>Helper: </strong>rolling"},
                  {"m.per_message_profile", {{"id", "helper"}, {"displayname", "Helper"}, {"has_fallback", true}}},
                  {"m.bot.command", {{"command", "roll"}, {"arguments", {{"sides", 6}}}}}};
  const auto event = convert(remote(event_json("m.room.message", content)));
  ASSERT_TRUE(event);
  EXPECT_EQ(event->body, "rolling");
  EXPECT_EQ(event->formatted_body, "rolling");
  EXPECT_EQ(event->profile_id, "helper");
  EXPECT_EQ(event->profile_display_name, "Helper");
  EXPECT_EQ(event->bot_command, "roll");
  EXPECT_EQ(event->bot_command_args, R"({"sides":6})");
}

TEST(TimelineItemToFfi, StickerKeepsItsBodyUnderAPerMessageProfile) {
  const json content = {{"body", "Helper: wave"},
                        {"url", "mxc://hs/sticker"},
                        {"info", json::object()},
                        {"m.per_message_profile", {{"id", "helper"}, {"displayname", "Helper"}, {"has_fallback", true}}}};
  const auto event = convert(remote(event_json("m.sticker", content)));
  ASSERT_TRUE(event);
  EXPECT_EQ(event->kind, "m.sticker");
  EXPECT_EQ(event->body, "Helper: wave");
  EXPECT_EQ(event->media_url, "mxc://hs/sticker");
  EXPECT_EQ(event->profile_id, "helper");
  EXPECT_EQ(event->profile_display_name, "Helper");
}

TEST(TimelineItemToFfi, ReactionsAndReceipts) {
  auto item = remote(event_json("m.room.message", kText));
  item.reactions = {{"👍", {{"@a:hs", 1, "$r1"}, {kMe, 2, "$r2"}}}, {"mxc://hs/emoji", {{"@b:hs", 3, "$r3"}}}};
  item.read_receipts = {{"@b:hs", {9000}}, {"@a:hs", {9000}}, {"@c:hs", {std::nullopt}}, {kMe, {9999}}};
  const auto event = convert(item);
  ASSERT_TRUE(event);
  ASSERT_EQ(event->reactions.size(), 2u);
  EXPECT_EQ(event->reactions[0].count, 2u);
  EXPECT_TRUE(event->reactions[0].reacted_by_me);
  EXPECT_EQ(event->reactions[0].image_url, "");
  EXPECT_EQ(event->reactions[1].image_url, "mxc://hs/emoji");
  EXPECT_FALSE(event->reactions[1].reacted_by_me);
  ASSERT_EQ(event->read_receipts.size(), 3u);
  EXPECT_EQ(event->read_receipts[0].user_id, "@a:hs");
  EXPECT_EQ(event->read_receipts[1].user_id, "@b:hs");
  EXPECT_EQ(event->read_receipts[2].user_id, "@c:hs");
}

TEST(TimelineItemToFfi, DefaultsAreEmpty) { EXPECT_EQ(ffi_event_defaults(), TimelineEvent{}); }

TEST(VisibilityFlags, SnapshotReadsTheSharedSwitches) {
  VisibilityFlags flags{std::make_shared<std::atomic<bool>>(true), std::make_shared<std::atomic<bool>>(false),
                        std::make_shared<std::atomic<bool>>(true), std::make_shared<std::atomic<bool>>(false)};
  EXPECT_EQ(flags.snapshot(), (VisibilitySnapshot{1, 0, 1, 0}));
  const VisibilityFlags copy = flags;
  flags.show_state_events->store(true);
  EXPECT_EQ(copy.snapshot().state, 1);
  EXPECT_EQ(VisibilityFlags{}.snapshot(), (VisibilitySnapshot{0, 0, 0, 0}));
}

}  // namespace
}  // namespace morvane_sdk_ffi::client::timeline_convert
