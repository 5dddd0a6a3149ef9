#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "matrix/timeline/read_receipts.hpp"
#include "matrix/timeline/redaction.hpp"
#include "matrix/timeline/timeline_aggregator.hpp"

namespace matrix {
namespace {

using nlohmann::json;

// A small room history written as events, in the order a timeline receives them.
class History {
 public:
  json& add(std::string id, std::string sender, std::string type, json content, json extra = json::object()) {
    json e = {{"event_id", std::move(id)}, {"sender", std::move(sender)}, {"type", std::move(type)},
              {"origin_server_ts", ++clock_}, {"content", std::move(content)}};
    for (auto& [key, value] : extra.items()) e[key] = value;
    events_.push_back(RawTimelineEvent{std::move(e), std::nullopt});
    return events_.back().event;
  }
  json& text(std::string id, std::string sender, std::string body, json relates_to = nullptr) {
    json content = {{"msgtype", "m.text"}, {"body", std::move(body)}};
    if (!relates_to.is_null()) content["m.relates_to"] = std::move(relates_to);
    return add(std::move(id), std::move(sender), "m.room.message", std::move(content));
  }
  json& edit(std::string id, std::string sender, std::string target, std::string new_body) {
    return add(std::move(id), std::move(sender), "m.room.message",
               {{"msgtype", "m.text"},
                {"body", "* " + new_body},
                {"m.new_content", {{"msgtype", "m.text"}, {"body", new_body}}},
                {"m.relates_to", {{"rel_type", "m.replace"}, {"event_id", std::move(target)}}}});
  }
  json& react(std::string id, std::string sender, std::string target, std::string key) {
    return add(std::move(id), std::move(sender), "m.reaction",
               {{"m.relates_to", {{"rel_type", "m.annotation"}, {"event_id", std::move(target)}, {"key", std::move(key)}}}});
  }
  json& redact(std::string id, std::string sender, std::string target) {
    return add(std::move(id), std::move(sender), "m.room.redaction", {{"redacts", target}}, {{"redacts", target}});
  }
  json& vote(std::string id, std::string sender, std::string poll, std::vector<std::string> answers) {
    return add(std::move(id), std::move(sender), "org.matrix.msc3381.poll.response",
               {{"org.matrix.msc3381.poll.response", {{"answers", std::move(answers)}}},
                {"m.relates_to", {{"rel_type", "m.reference"}, {"event_id", std::move(poll)}}}});
  }
  std::vector<EventItem> fold() const { return fold_timeline_events(events_); }
  std::vector<RawTimelineEvent>& events() { return events_; }

 private:
  std::vector<RawTimelineEvent> events_;
  std::uint64_t clock_ = 1000;
};

const EventItem& item(const std::vector<EventItem>& items, const std::string& event_id) {
  for (const auto& i : items) {
    if (i.event_id() == event_id) return i;
  }
  ADD_FAILURE() << "no item " << event_id;
  static const EventItem none;
  return none;
}

bool has_item(const std::vector<EventItem>& items, const std::string& event_id) {
  for (const auto& i : items) {
    if (i.event_id() == event_id) return true;
  }
  return false;
}

std::string body(const EventItem& i) {
  const auto* message = std::get_if<MessageContent>(&i.content);
  return message ? body_of(message->type) : "<not a message>";
}

TEST(TimelineAggregator, ShowsOneItemPerEventInOrder) {
  History h;
  h.text("$a", "@alice:hs", "one");
  h.add("$m", "@bob:hs", "m.room.member", {{"membership", "join"}}, {{"state_key", "@bob:hs"}});
  h.text("$b", "@bob:hs", "two");
  h.text("$a", "@alice:hs", "one again");  // the same event delivered twice
  h.events().push_back(RawTimelineEvent{json{{"content", json::object()}}, std::nullopt});  // not an event
  auto items = h.fold();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].event_id(), "$a");
  EXPECT_EQ(body(items[0]), "one");
  EXPECT_EQ(items[1].event_id(), "$m");
  EXPECT_EQ(items[2].event_id(), "$b");
}

TEST(TimelineAggregator, AppliesTheLatestEditOfTheOriginalSender) {
  History h;
  h.text("$orig", "@alice:hs", "hello", {{"m.in_reply_to", {{"event_id", "$earlier"}}}});
  h.edit("$e1", "@alice:hs", "$orig", "hello 1");
  h.edit("$e2", "@alice:hs", "$orig", "hello 2");
  h.edit("$evil", "@mallory:hs", "$orig", "pwned");  // newest, but from someone else
  auto items = h.fold();
  ASSERT_EQ(items.size(), 1u);  // edits are no items of their own
  const auto& edited = items[0];
  EXPECT_EQ(body(edited), "hello 2");
  EXPECT_TRUE(edited.edited);
  ASSERT_TRUE(edited.latest_edit_json);
  EXPECT_EQ(json::parse(*edited.latest_edit_json)["event_id"], "$e2");
  EXPECT_EQ(json::parse(*edited.latest_json())["event_id"], "$e2");
  EXPECT_EQ(json::parse(*edited.original_json)["event_id"], "$orig");
  // The edit's content has no relations; the item keeps the original's.
  ASSERT_TRUE(edited.in_reply_to);
  EXPECT_EQ(edited.in_reply_to->event_id, "$earlier");
}

TEST(TimelineAggregator, EditsAreOrderedByTimestampThenArrival) {
  History h;
  h.text("$orig", "@alice:hs", "hello");
  h.edit("$late", "@alice:hs", "$orig", "later").at("origin_server_ts") = 5000;
  h.edit("$early", "@alice:hs", "$orig", "earlier").at("origin_server_ts") = 4000;  // arrives last, is older
  h.edit("$bad", "@alice:hs", "$orig", "x").at("content").at("m.new_content") = {{"msgtype", "m.text"}};  // no body
  h.events().back().event["origin_server_ts"] = 6000;
  auto items = h.fold();
  EXPECT_EQ(body(items[0]), "later");  // the newest readable edit wins

  History only_foreign;
  only_foreign.text("$orig", "@alice:hs", "hello");
  only_foreign.edit("$evil", "@mallory:hs", "$orig", "pwned");
  auto foreign = only_foreign.fold();
  EXPECT_EQ(body(foreign[0]), "hello");
  EXPECT_FALSE(foreign[0].edited);
  EXPECT_FALSE(foreign[0].latest_edit_json);
}

TEST(TimelineAggregator, AppliesABundledEdit) {
  History h;
  json bundled = {{"event_id", "$e9"}, {"sender", "@alice:hs"}, {"type", "m.room.message"}, {"origin_server_ts", 9000},
                  {"content", {{"msgtype", "m.text"}, {"body", "* fixed"},
                               {"m.new_content", {{"msgtype", "m.text"}, {"body", "fixed"}}},
                               {"m.relates_to", {{"rel_type", "m.replace"}, {"event_id", "$orig"}}}}}};
  h.text("$orig", "@alice:hs", "fixd")["unsigned"] = {{"m.relations", {{"m.replace", bundled}}}};
  auto items = h.fold();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(body(items[0]), "fixed");
  EXPECT_TRUE(items[0].edited);
}

TEST(TimelineAggregator, GroupsReactionsByKeyInArrivalOrder) {
  History h;
  h.text("$m", "@alice:hs", "hello");
  h.react("$r1", "@bob:hs", "$m", "👍");
  h.react("$r2", "@carol:hs", "$m", "🎉");
  h.react("$r3", "@carol:hs", "$m", "👍");
  h.react("$r4", "@bob:hs", "$m", "👍");  // a second copy by the same user counts once
  h.react("$r5", "@dave:hs", "$unknown", "👍");
  h.add("$bad", "@dave:hs", "m.reaction", {{"m.relates_to", {{"rel_type", "m.annotation"}, {"event_id", "$m"}}}});
  auto items = h.fold();
  ASSERT_EQ(items.size(), 1u);  // neither reactions nor broken reactions show on their own
  const auto& reactions = items[0].reactions;
  ASSERT_EQ(reactions.size(), 2u);
  EXPECT_EQ(reactions[0].key, "👍");
  ASSERT_EQ(reactions[0].senders.size(), 2u);
  EXPECT_EQ(reactions[0].senders[0].user_id, "@bob:hs");
  EXPECT_EQ(reactions[0].senders[0].event_id, "$r1");
  EXPECT_EQ(reactions[0].senders[0].timestamp_ms, 1002u);
  EXPECT_EQ(reactions[0].senders[1].user_id, "@carol:hs");
  EXPECT_EQ(reactions[1].key, "🎉");
}

TEST(TimelineAggregator, RedactionsRemoveContentReactionsAndEdits) {
  History h;
  h.text("$m", "@alice:hs", "secret", {{"m.in_reply_to", {{"event_id", "$x"}}}});
  h.react("$r1", "@bob:hs", "$m", "👍");
  h.text("$n", "@alice:hs", "keep");
  h.react("$r2", "@bob:hs", "$n", "👍");
  h.react("$r3", "@carol:hs", "$n", "👍");
  h.edit("$e", "@alice:hs", "$n", "keep edited");
  h.redact("$x1", "@alice:hs", "$m");
  h.redact("$x2", "@bob:hs", "$r2");
  h.redact("$x3", "@alice:hs", "$e");
  h.redact("$x4", "@alice:hs", "$nothing");
  auto items = h.fold();
  ASSERT_EQ(items.size(), 2u);  // redactions show no items either

  const auto& gone = item(items, "$m");
  EXPECT_EQ(std::get<RedactedContent>(gone.content).event_type, "m.room.message");
  EXPECT_TRUE(gone.reactions.empty());
  EXPECT_FALSE(gone.in_reply_to);
  // The kept JSON no longer carries what was removed.
  ASSERT_TRUE(gone.original_json);
  EXPECT_EQ(gone.original_json->find("secret"), std::string::npos);
  EXPECT_EQ(json::parse(*gone.original_json)["unsigned"]["redacted_because"]["event_id"], "$x1");

  const auto& kept = item(items, "$n");
  EXPECT_EQ(body(kept), "keep");  // its only edit was redacted
  EXPECT_FALSE(kept.edited);
  ASSERT_EQ(kept.reactions.size(), 1u);
  ASSERT_EQ(kept.reactions[0].senders.size(), 1u);
  EXPECT_EQ(kept.reactions[0].senders[0].user_id, "@carol:hs");
}

TEST(TimelineAggregator, RedactionBeforeItsTargetStillApplies) {
  History h;
  h.redact("$x", "@alice:hs", "$m");
  h.text("$m", "@alice:hs", "gone");
  h.add("$r", "@bob:hs", "m.reaction", json::object(), {{"unsigned", {{"redacted_because", json::object()}}}});
  auto items = h.fold();
  ASSERT_EQ(items.size(), 1u);  // a reaction that arrived already redacted shows nothing
  EXPECT_TRUE(std::holds_alternative<RedactedContent>(items[0].content));
}

TEST(TimelineAggregator, RedactedMemberEventKeepsItsMembership) {
  History h;
  h.add("$j", "@bob:hs", "m.room.member", {{"membership", "join"}, {"displayname", "Bob"}, {"reason", "hi"}},
        {{"state_key", "@bob:hs"}});
  h.redact("$x", "@bob:hs", "$j");
  auto items = h.fold();
  ASSERT_EQ(items.size(), 1u);
  const auto& change = std::get<MembershipChange>(items[0].content);
  EXPECT_TRUE(change.redacted);
  EXPECT_EQ(change.change, MembershipChangeKind::Joined);
  EXPECT_FALSE(change.content.display_name);
  EXPECT_FALSE(change.content.reason);
}

TEST(TimelineAggregator, ResolvesRepliesAmongKnownItems) {
  History h;
  h.text("$orig", "@alice:hs", "question");
  h.edit("$e", "@alice:hs", "$orig", "better question");
  h.text("$reply", "@bob:hs", "answer", {{"m.in_reply_to", {{"event_id", "$orig"}}}});
  h.text("$lost", "@bob:hs", "answer", {{"m.in_reply_to", {{"event_id", "$not-loaded"}}}});
  auto items = h.fold();

  const auto& reply = item(items, "$reply");
  ASSERT_TRUE(reply.in_reply_to);
  const auto* ready = std::get_if<DetailsReady>(&reply.in_reply_to->details);
  ASSERT_NE(ready, nullptr);
  EXPECT_EQ(ready->event->event_id, "$orig");
  EXPECT_EQ(ready->event->sender, "@alice:hs");
  EXPECT_EQ(body_of(std::get<MessageContent>(ready->event->content).type), "better question");

  const auto& lost = item(items, "$lost");
  ASSERT_TRUE(lost.in_reply_to);
  EXPECT_EQ(lost.in_reply_to->event_id, "$not-loaded");
  EXPECT_TRUE(std::holds_alternative<DetailsUnavailable>(lost.in_reply_to->details));
}

TEST(TimelineAggregator, ReplyToARedactedEventShowsItRedacted) {
  History h;
  h.text("$orig", "@alice:hs", "oops");
  h.text("$reply", "@bob:hs", "what?", {{"m.in_reply_to", {{"event_id", "$orig"}}}});
  h.redact("$x", "@alice:hs", "$orig");
  auto items = h.fold();
  const auto& details = std::get<DetailsReady>(item(items, "$reply").in_reply_to->details);
  EXPECT_TRUE(std::holds_alternative<RedactedContent>(details.event->content));
}

TEST(TimelineAggregator, ThreadSummariesFromBundleOrFromReplies) {
  History h;
  h.text("$root", "@alice:hs", "root");
  h.text("$t1", "@bob:hs", "first", {{"rel_type", "m.thread"}, {"event_id", "$root"}});
  h.text("$t2", "@carol:hs", "second", {{"rel_type", "m.thread"}, {"event_id", "$root"}});
  h.edit("$t2e", "@carol:hs", "$t2", "second, edited");
  auto items = h.fold();
  const auto& root = item(items, "$root");
  ASSERT_TRUE(root.thread_summary);
  EXPECT_EQ(root.thread_summary->reply_count, 2u);
  EXPECT_EQ(root.thread_summary->latest_event_id, "$t2");
  const auto& latest = std::get<DetailsReady>(root.thread_summary->latest_reply);
  EXPECT_EQ(body_of(std::get<MessageContent>(latest.event->content).type), "second, edited");
  EXPECT_EQ(item(items, "$t1").thread_root, "$root");
  EXPECT_FALSE(item(items, "$t1").thread_summary);

  History bundled;
  json latest_event = {{"event_id", "$t9"}, {"sender", "@bob:hs"}, {"type", "m.room.message"},
                       {"origin_server_ts", 99}, {"content", {{"msgtype", "m.text"}, {"body", "ninth"}}}};
  bundled.text("$root", "@alice:hs", "root")["unsigned"] = {
      {"m.relations", {{"m.thread", {{"count", 9}, {"latest_event", latest_event}}}}}};
  bundled.text("$t1", "@bob:hs", "first", {{"rel_type", "m.thread"}, {"event_id", "$root"}});
  auto bundled_items = bundled.fold();
  const auto& bundled_root = item(bundled_items, "$root");
  ASSERT_TRUE(bundled_root.thread_summary);
  EXPECT_EQ(bundled_root.thread_summary->reply_count, 9u);  // the server counts the replies we have not loaded
  EXPECT_EQ(bundled_root.thread_summary->latest_event_id, "$t9");
  const auto& bundled_latest = std::get<DetailsReady>(bundled_root.thread_summary->latest_reply);
  EXPECT_EQ(body_of(std::get<MessageContent>(bundled_latest.event->content).type), "ninth");
}

TEST(TimelineAggregator, FoldsVotesAndTheEndIntoPolls) {
  History h;
  h.add("$poll", "@alice:hs", "org.matrix.msc3381.poll.start",
        {{"org.matrix.msc3381.poll.start",
          {{"question", {{"org.matrix.msc1767.text", "Lunch?"}}},
           {"kind", "org.matrix.msc3381.poll.undisclosed"},
           {"max_selections", 1},
           {"answers",
            {{{"id", "p"}, {"org.matrix.msc1767.text", "Pizza"}}, {{"id", "s"}, {"org.matrix.msc1767.text", "Soup"}}}}}}});
  h.vote("$v1", "@bob:hs", "$poll", {"p"});
  h.vote("$v2", "@bob:hs", "$poll", {"s"});         // bob changes his mind
  h.vote("$v3", "@carol:hs", "$poll", {"s", "p"});  // only the first selection counts
  h.vote("$v4", "@dave:hs", "$poll", {"nope"});     // an unknown answer spoils the vote
  h.vote("$v5", "@erin:hs", "$poll", {"p"});
  h.redact("$x", "@erin:hs", "$v5");                // a redacted vote is gone
  h.add("$end-foreign", "@bob:hs", "org.matrix.msc3381.poll.end",
        {{"org.matrix.msc3381.poll.end", json::object()},
         {"m.relates_to", {{"rel_type", "m.reference"}, {"event_id", "$poll"}}}});
  h.add("$end", "@alice:hs", "org.matrix.msc3381.poll.end",
        {{"org.matrix.msc3381.poll.end", json::object()},
         {"m.relates_to", {{"rel_type", "m.reference"}, {"event_id", "$poll"}}}});
  h.vote("$late", "@frank:hs", "$poll", {"p"});     // after the end
  auto items = h.fold();
  ASSERT_EQ(items.size(), 1u);
  const auto& poll = std::get<PollContent>(items[0].content);
  ASSERT_TRUE(poll.ended());
  EXPECT_EQ(*poll.end_timestamp_ms, 1009u);  // the creator's end, not bob's
  const auto votes = poll.votes();
  EXPECT_TRUE(votes.at("p").empty());
  EXPECT_EQ(votes.at("s"), (std::vector<std::string>{"@bob:hs", "@carol:hs"}));
}

TEST(TimelineAggregator, PollVotesHonourMaxSelectionsAndTimestamps) {
  PollContent poll;
  poll.answers = {{"a", "A"}, {"b", "B"}, {"c", "C"}};
  poll.max_selections = 2;
  poll.responses = {{"@x:hs", 10, {"a", "b", "c"}},  // cut to two
                    {"@y:hs", 30, {"c"}},
                    {"@y:hs", 20, {"a"}},            // older than y's other vote, though it arrived later
                    {"@z:hs", 10, {"b", "b"}},       // a repeated answer counts once
                    {"@w:hs", 10, {"a"}},
                    {"@w:hs", 11, {}}};              // withdrawn
  auto votes = poll.votes();
  EXPECT_EQ(votes.at("a"), (std::vector<std::string>{"@x:hs"}));
  EXPECT_EQ(votes.at("b"), (std::vector<std::string>{"@x:hs", "@z:hs"}));
  EXPECT_EQ(votes.at("c"), (std::vector<std::string>{"@y:hs"}));

  poll.max_selections = 0;  // treated as one
  EXPECT_EQ(poll.votes().at("b"), (std::vector<std::string>{"@z:hs"}));
}

TEST(TimelineAggregator, EditsOfPollsKeepTheirVotes) {
  History h;
  auto start = [](std::string question) {
    return json{{"org.matrix.msc3381.poll.start",
                 {{"question", {{"org.matrix.msc1767.text", std::move(question)}}},
                  {"answers", {{{"id", "p"}, {"org.matrix.msc1767.text", "Pizza"}}}}}}};
  };
  h.add("$poll", "@alice:hs", "org.matrix.msc3381.poll.start", start("Lunch?"));
  h.vote("$v1", "@bob:hs", "$poll", {"p"});
  json edit = start("*");
  edit["m.new_content"] = start("Dinner?");
  edit["m.relates_to"] = {{"rel_type", "m.replace"}, {"event_id", "$poll"}};
  h.add("$edit", "@alice:hs", "org.matrix.msc3381.poll.start", edit);
  auto items = h.fold();
  ASSERT_EQ(items.size(), 1u);
  const auto& poll = std::get<PollContent>(items[0].content);
  EXPECT_EQ(poll.question, "Dinner?");
  EXPECT_TRUE(poll.has_been_edited);
  EXPECT_EQ(poll.votes().at("p"), (std::vector<std::string>{"@bob:hs"}));
}

TEST(TimelineAggregator, FoldsBeaconsIntoTheirShare) {
  History h;
  h.add("$share", "@alice:hs", "org.matrix.msc3672.beacon_info",
        {{"live", true}, {"timeout", 60000}, {"org.matrix.msc3488.ts", 1000}}, {{"state_key", "@alice:hs"}});
  auto beacon = [](std::string uri, std::uint64_t ts) {
    return json{{"m.relates_to", {{"rel_type", "m.reference"}, {"event_id", "$share"}}},
                {"org.matrix.msc3488.location", {{"uri", std::move(uri)}}},
                {"org.matrix.msc3488.ts", ts}};
  };
  h.add("$b2", "@alice:hs", "org.matrix.msc3672.beacon", beacon("geo:2,2", 3000));
  h.add("$b1", "@alice:hs", "org.matrix.msc3672.beacon", beacon("geo:1,1", 2000));
  h.add("$spoof", "@mallory:hs", "org.matrix.msc3672.beacon", beacon("geo:9,9", 4000));
  auto items = h.fold();
  ASSERT_EQ(items.size(), 1u);
  const auto& share = std::get<LiveLocationContent>(items[0].content);
  ASSERT_EQ(share.beacons.size(), 2u);
  ASSERT_NE(share.latest(), nullptr);
  EXPECT_EQ(share.latest()->geo_uri, "geo:2,2");
  EXPECT_EQ(share.latest()->event_id, "$b2");
  EXPECT_TRUE(share.info.live);

  // A later share by the same person ends the earlier one.
  h.add("$stop", "@alice:hs", "org.matrix.msc3672.beacon_info", {{"live", false}, {"timeout", 60000}},
        {{"state_key", "@alice:hs"}});
  auto after = h.fold();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_FALSE(std::get<LiveLocationContent>(item(after, "$share").content).info.live);
}

TEST(TimelineAggregator, UndecryptableEditsAreNotShown) {
  History h;
  h.text("$m", "@alice:hs", "hello");
  h.add("$enc-edit", "@alice:hs", "m.room.encrypted",
        {{"algorithm", "m.megolm.v1.aes-sha2"}, {"m.relates_to", {{"rel_type", "m.replace"}, {"event_id", "$m"}}}});
  h.add("$enc", "@alice:hs", "m.room.encrypted", {{"algorithm", "m.megolm.v1.aes-sha2"}});
  auto items = h.fold();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_FALSE(has_item(items, "$enc-edit"));
  EXPECT_TRUE(std::holds_alternative<UndecryptableContent>(item(items, "$enc").content));
}

TEST(TimelineAggregator, MalformedEventsNeverBreakTheFold) {
  History h;
  h.text("$ok", "@alice:hs", "fine");
  h.add("$1", "@alice:hs", "m.room.message", "not an object");
  h.add("$2", "@alice:hs", "m.reaction", {{"m.relates_to", "nope"}});
  h.add("$3", "@alice:hs", "m.room.redaction", json::array());
  h.add("$4", "@alice:hs", "m.room.message", {{"m.relates_to", {{"rel_type", "m.replace"}, {"event_id", 5}}}});
  h.add("$5", "@alice:hs", "org.matrix.msc3381.poll.response", {{"m.relates_to", {{"rel_type", "m.reference"}}}});
  h.add("$6", "@alice:hs", "org.matrix.msc3672.beacon",
        {{"m.relates_to", {{"rel_type", "m.reference"}, {"event_id", "$ok"}}}});
  h.edit("$7", "@alice:hs", "$ok", "x").at("content").at("m.new_content") = "garbage";
  h.add("$8", "@alice:hs", "m.room.member", {{"membership", 1}}, {{"state_key", "@alice:hs"}});
  h.events().push_back(RawTimelineEvent{json("just a string"), std::nullopt});
  h.events().push_back(RawTimelineEvent{json{{"event_id", 1}, {"sender", "@a:hs"}, {"type", "m.room.message"}}, std::nullopt});
  std::vector<EventItem> items;
  ASSERT_NO_THROW(items = h.fold());
  EXPECT_EQ(body(item(items, "$ok")), "fine");
  EXPECT_TRUE(std::holds_alternative<FailedToParseMessageLike>(item(items, "$1").content));
  EXPECT_TRUE(std::holds_alternative<FailedToParseMessageLike>(item(items, "$4").content));
  EXPECT_TRUE(std::holds_alternative<FailedToParseState>(item(items, "$8").content));
  for (const char* dropped : {"$2", "$3", "$5", "$6", "$7"}) EXPECT_FALSE(has_item(items, dropped)) << dropped;
  EXPECT_FALSE(item(items, "$ok").edited);
}

TEST(TimelineAggregator, RedactedFormKeepsOnlyWhatTheAlgorithmKeeps) {
  const json original = {{"event_id", "$m"}, {"type", "m.room.member"}, {"sender", "@b:hs"}, {"state_key", "@b:hs"},
                         {"origin_server_ts", 5}, {"room_id", "!r:hs"},
                         {"content", {{"membership", "join"}, {"displayname", "Bob"}, {"avatar_url", "mxc://x/y"}}},
                         {"unsigned", {{"age", 10}, {"prev_content", {{"membership", "invite"}}}, {"transaction_id", "t"}}}};
  const json redaction = {{"event_id", "$x"}, {"type", "m.room.redaction"}};
  const json redacted = redacted_event(original, redaction);
  EXPECT_EQ(redacted["content"], (json{{"membership", "join"}}));
  EXPECT_EQ(redacted["unsigned"]["redacted_because"], redaction);
  EXPECT_EQ(redacted["unsigned"]["prev_content"], (json{{"membership", "invite"}}));
  EXPECT_FALSE(redacted["unsigned"].contains("transaction_id"));
  EXPECT_EQ(redacted["state_key"], "@b:hs");
  EXPECT_EQ(redacted["origin_server_ts"], 5);

  const json message = {{"event_id", "$t"}, {"type", "m.room.message"}, {"sender", "@b:hs"},
                        {"content", {{"msgtype", "m.text"}, {"body", "secret"}}}, {"unsigned", {{"prev_content", 1}}}};
  const json gone = redacted_event(message, redaction);
  EXPECT_EQ(gone["content"], json::object());
  EXPECT_FALSE(gone["unsigned"].contains("prev_content"));
}

}  // namespace
}  // namespace matrix

namespace matrix {
namespace {

TEST(TimelineReadReceipts, EachUserHasOneReceiptOnTheNewestItemTheyRead) {
  History h;
  h.text("$a", "@alice:hs", "one");
  h.text("$b", "@alice:hs", "two");
  h.text("$c", "@alice:hs", "three");
  auto items = h.fold();
  apply_read_receipts(items, {{"$a", {{"m.read", {{"@bob:hs", {{"ts", 10}}}, {"@carol:hs", {{"ts", 11}}}}}}}});
  EXPECT_EQ(item(items, "$a").read_receipts.size(), 2u);

  // Bob moves on; Carol's private receipt on an older event than she holds is ignored.
  apply_read_receipts(items, {{"$b", {{"m.read", {{"@bob:hs", {{"ts", 20}}}}}}},
                              {"$c", {{"m.read.private", {{"@carol:hs", json::object()}}}}}});
  apply_read_receipts(items, {{"$a", {{"m.read", {{"@carol:hs", {{"ts", 30}}}}}}}});
  EXPECT_TRUE(item(items, "$a").read_receipts.empty());
  ASSERT_EQ(item(items, "$b").read_receipts.count("@bob:hs"), 1u);
  EXPECT_EQ(item(items, "$b").read_receipts.at("@bob:hs").timestamp_ms, 20u);
  ASSERT_EQ(item(items, "$c").read_receipts.count("@carol:hs"), 1u);
  EXPECT_FALSE(item(items, "$c").read_receipts.at("@carol:hs").timestamp_ms);  // a receipt without a time

  // Unknown events and malformed contents change nothing.
  apply_read_receipts(items, {{"$zzz", {{"m.read", {{"@bob:hs", {{"ts", 40}}}}}}}});
  apply_read_receipts(items, {{"$c", "garbage"}});
  apply_read_receipts(items, json::array());
  EXPECT_EQ(item(items, "$b").read_receipts.size(), 1u);
  EXPECT_EQ(item(items, "$c").read_receipts.size(), 1u);
}

}  // namespace
}  // namespace matrix

namespace matrix {
namespace {

TEST(TimelineAggregator, RelationsOfEncryptedEventsSurviveDecryption) {
  const json relates_to = {{"rel_type", "m.replace"}, {"event_id", "$m"}};
  const json encrypted = {{"event_id", "$e"}, {"sender", "@alice:hs"}, {"type", "m.room.encrypted"},
                          {"origin_server_ts", 2000},
                          {"content", {{"algorithm", "m.megolm.v1.aes-sha2"}, {"m.relates_to", relates_to}}}};
  // As the machine hands it over: payload content with the clear relation.
  json decrypted = encrypted;
  decrypted["type"] = "m.room.message";
  decrypted["content"] = {{"msgtype", "m.text"}, {"body", "* fixed"},
                          {"m.new_content", {{"msgtype", "m.text"}, {"body", "fixed"}}},
                          {"m.relates_to", relates_to}};
  crypto::DecryptedRoomEvent ok{decrypted, {}};

  History h;
  h.text("$m", "@alice:hs", "fxed");
  h.events().push_back(raw_event_from_decryption(encrypted, ok));
  auto items = h.fold();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(body(items[0]), "fixed");

  crypto::DecryptionFailure failure{crypto::DecryptionFailureCause::MissingRoomKey, "S", ""};
  auto failed = raw_event_from_decryption(encrypted, failure);
  EXPECT_EQ(failed.event, encrypted);
  ASSERT_TRUE(failed.decryption_failure);
  EXPECT_EQ(failed.decryption_failure->cause, crypto::DecryptionFailureCause::MissingRoomKey);
}

}  // namespace
}  // namespace matrix
