#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "matrix/api/api_client.hpp"
#include "matrix/api/url.hpp"
#include "matrix/http/http_client.hpp"
#include "matrix/runtime/runtime.hpp"
#include "matrix/testing/test_homeserver.hpp"
#include "matrix/timeline/timeline_aggregator.hpp"

namespace matrix {
namespace {

using nlohmann::json;

// Real events as Synapse serves them (bundled relations included) fold into
// the items the timeline shows.
class TimelineHomeserverTest : public ::testing::Test {
 protected:
  std::unique_ptr<ApiClient> registered(const std::string& url, const std::string& localpart) {
    auto api = std::make_unique<ApiClient>(http, url);
    auto session = rt.block_on(api->register_user(localpart, "pw-" + localpart, "Morvane test"));
    EXPECT_TRUE(session.ok()) << session.error().describe();
    return api;
  }

  std::string send(ApiClient& api, const std::string& room, const std::string& type, json content) {
    auto id = rt.block_on(api.send_message(room, type, std::move(content), api.new_txn_id()));
    EXPECT_TRUE(id.ok()) << id.error().describe();
    return id.ok() ? *id : std::string();
  }

  // The room's history, oldest first, as one backwards page.
  std::vector<RawTimelineEvent> history(ApiClient& api, const std::string& room) {
    MessagesQuery query;
    query.dir = Direction::Backward;
    query.limit = 100;
    auto page = rt.block_on(api.messages(room, query));
    EXPECT_TRUE(page.ok()) << page.error().describe();
    std::vector<RawTimelineEvent> events;
    if (!page.ok()) return events;
    for (auto it = page->chunk.rbegin(); it != page->chunk.rend(); ++it) events.push_back(RawTimelineEvent{*it, {}});
    return events;
  }

  static const EventItem* find(const std::vector<EventItem>& items, const std::string& id) {
    auto it = std::find_if(items.begin(), items.end(), [&](const EventItem& i) { return i.event_id() == id; });
    return it == items.end() ? nullptr : &*it;
  }

  static std::string body(const EventItem& item) {
    const auto* message = std::get_if<MessageContent>(&item.content);
    return message ? body_of(message->type) : std::string("<not a message>");
  }

  Runtime rt;
  std::shared_ptr<http::HttpClient> http = std::make_shared<http::HttpClient>(rt.executor());
};

TEST_F(TimelineHomeserverTest, RoomHistoryFoldsIntoItems) {
  MORVANE_REQUIRE_HOMESERVER(url);
  auto alice = registered(url, testing::unique_name("alice"));
  auto bob = registered(url, testing::unique_name("bob"));
  ASSERT_TRUE(alice->session() && bob->session());
  const std::string alice_id = alice->session()->user_id;
  const std::string bob_id = bob->session()->user_id;

  CreateRoomOptions options;
  options.preset = RoomPreset::PrivateChat;
  auto room = rt.block_on(alice->create_room(options));
  ASSERT_TRUE(room.ok()) << room.error().describe();
  ASSERT_TRUE(rt.block_on(alice->invite(*room, bob_id)).ok());
  ASSERT_TRUE(rt.block_on(bob->join(*room)).ok());

  const auto text = [](std::string body) { return json{{"msgtype", "m.text"}, {"body", std::move(body)}}; };
  const auto edit_of = [](const std::string& target, std::string body) {
    return json{{"msgtype", "m.text"}, {"body", "* " + body},
                {"m.new_content", {{"msgtype", "m.text"}, {"body", body}}},
                {"m.relates_to", {{"rel_type", "m.replace"}, {"event_id", target}}}};
  };

  const auto hello = send(*alice, *room, "m.room.message", text("helo"));
  send(*alice, *room, "m.room.message", edit_of(hello, "hello"));
  send(*bob, *room, "m.room.message", edit_of(hello, "hijacked"));
  send(*bob, *room, "m.reaction",
       {{"m.relates_to", {{"rel_type", "m.annotation"}, {"event_id", hello}, {"key", "👍"}}}});
  const auto reply = send(*bob, *room, "m.room.message",
                          {{"msgtype", "m.text"}, {"body", "hi!"},
                           {"m.relates_to", {{"m.in_reply_to", {{"event_id", hello}}}}}});
  const auto root = send(*alice, *room, "m.room.message", text("thread root"));
  const auto in_thread = send(*bob, *room, "m.room.message",
                              {{"msgtype", "m.text"}, {"body", "in thread"},
                               {"m.relates_to", {{"rel_type", "m.thread"}, {"event_id", root}}}});
  const auto secret = send(*alice, *room, "m.room.message", text("secret"));
  auto redacted = rt.block_on(alice->request_json(
      "PUT", make_path({"_matrix", "client", "v3", "rooms", *room, "redact", secret, alice->new_txn_id()}), {},
      json{{"reason", "oops"}}));
  ASSERT_TRUE(redacted.ok()) << redacted.error().describe();
  const auto poll = send(*alice, *room, "org.matrix.msc3381.poll.start",
                         {{"org.matrix.msc1767.text", "Lunch?"},
                          {"org.matrix.msc3381.poll.start",
                           {{"question", {{"org.matrix.msc1767.text", "Lunch?"}}},
                            {"kind", "org.matrix.msc3381.poll.disclosed"},
                            {"max_selections", 1},
                            {"answers", {{{"id", "p"}, {"org.matrix.msc1767.text", "Pizza"}}}}}}});
  send(*bob, *room, "org.matrix.msc3381.poll.response",
       {{"org.matrix.msc3381.poll.response", {{"answers", {"p"}}}},
        {"m.relates_to", {{"rel_type", "m.reference"}, {"event_id", poll}}}});

  auto items = fold_timeline_events(history(*alice, *room));

  const auto* hello_item = find(items, hello);
  ASSERT_NE(hello_item, nullptr);
  EXPECT_EQ(body(*hello_item), "hello");  // Alice's edit, not Bob's
  EXPECT_TRUE(hello_item->edited);
  ASSERT_EQ(hello_item->reactions.size(), 1u);
  EXPECT_EQ(hello_item->reactions[0].key, "👍");
  ASSERT_EQ(hello_item->reactions[0].senders.size(), 1u);
  EXPECT_EQ(hello_item->reactions[0].senders[0].user_id, bob_id);

  const auto* reply_item = find(items, reply);
  ASSERT_NE(reply_item, nullptr);
  ASSERT_TRUE(reply_item->in_reply_to);
  const auto* details = std::get_if<DetailsReady>(&reply_item->in_reply_to->details);
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(details->event->sender, alice_id);
  EXPECT_EQ(body_of(std::get<MessageContent>(details->event->content).type), "hello");

  const auto* root_item = find(items, root);
  ASSERT_NE(root_item, nullptr);
  ASSERT_TRUE(root_item->thread_summary);
  EXPECT_EQ(root_item->thread_summary->reply_count, 1u);
  EXPECT_EQ(root_item->thread_summary->latest_event_id, in_thread);
  EXPECT_TRUE(std::holds_alternative<DetailsReady>(root_item->thread_summary->latest_reply));
  const auto* thread_item = find(items, in_thread);
  ASSERT_NE(thread_item, nullptr);
  EXPECT_EQ(thread_item->thread_root, root);

  const auto* secret_item = find(items, secret);
  ASSERT_NE(secret_item, nullptr);
  EXPECT_TRUE(std::holds_alternative<RedactedContent>(secret_item->content));

  const auto* poll_item = find(items, poll);
  ASSERT_NE(poll_item, nullptr);
  const auto& poll_content = std::get<PollContent>(poll_item->content);
  EXPECT_EQ(poll_content.question, "Lunch?");
  EXPECT_EQ(poll_content.votes().at("p"), (std::vector<std::string>{bob_id}));

  // Bob was invited, so his join shows as an accepted invitation; nothing but the shown events became items.
  const auto joined = std::find_if(items.begin(), items.end(), [&](const EventItem& i) {
    const auto* change = std::get_if<MembershipChange>(&i.content);
    return change && change->user_id == bob_id && change->change == MembershipChangeKind::InvitationAccepted;
  });
  EXPECT_NE(joined, items.end());
  for (const auto& i : items) {
    EXPECT_FALSE(std::holds_alternative<FailedToParseMessageLike>(i.content)) << *i.original_json;
    EXPECT_FALSE(std::holds_alternative<FailedToParseState>(i.content)) << *i.original_json;
    EXPECT_NE(event_type_of(i.content), "m.reaction");
  }
}

}  // namespace
}  // namespace matrix
