#include "matrix/timeline/timeline_aggregator.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "matrix/timeline/content_parsers.hpp"
#include "matrix/core/json_fields.hpp"
#include "matrix/timeline/redaction.hpp"

namespace matrix {

using namespace json_fields;

namespace {

struct Relation {
  std::string rel_type;
  std::string event_id;
  const nlohmann::json* object = nullptr;
};

std::optional<Relation> relation_of(const nlohmann::json& content) {
  const auto* relates_to = object_member(content, "m.relates_to");
  if (!relates_to) return std::nullopt;
  auto rel_type = string_member(*relates_to, "rel_type");
  auto event_id = string_member(*relates_to, "event_id");
  if (!rel_type || !event_id) return std::nullopt;
  return Relation{std::move(*rel_type), std::move(*event_id), relates_to};
}

// An event that changes another one rather than showing on its own.
struct Aggregation {
  enum class Kind { Edit, Reaction, Vote, PollEnd, Beacon };
  Kind kind = Kind::Edit;
  std::string event_id;
  std::string target;
  std::string sender;
  std::uint64_t timestamp_ms = 0;
  std::size_t order = 0;          // position in the input
  const nlohmann::json* event = nullptr;
  std::string key;                      // reaction key
  std::vector<std::string> selections;  // vote
  std::optional<Beacon> beacon;         // beacon
};

bool is_aggregation_type(std::string_view type) {
  return type == "m.reaction" || is_poll_response_type(type) || is_poll_end_type(type) || is_beacon_type(type);
}

std::optional<std::string> redacts_of(const nlohmann::json& event) {
  // Room version 11 moved "redacts" into the content.
  if (const auto* content = object_member(event, "content")) {
    if (auto id = string_member(*content, "redacts")) return id;
  }
  return string_member(event, "redacts");
}

// Classifies one event as an aggregation; null when it is an item (or
// nothing). `drop` is set for relation events that must not show at all.
std::optional<Aggregation> aggregation_of(const nlohmann::json& event, std::size_t order, bool& drop) {
  drop = false;
  const std::string type = string_member(event, "type").value_or("");
  const auto* content = object_member(event, "content");
  if (is_redacted_event(event)) {
    // A removed reaction, vote or beacon has nothing left to show.
    drop = is_aggregation_type(type);
    return std::nullopt;
  }
  auto relation = content ? relation_of(*content) : std::nullopt;

  Aggregation aggregation;
  aggregation.event_id = string_member(event, "event_id").value_or("");
  aggregation.sender = string_member(event, "sender").value_or("");
  aggregation.timestamp_ms = unsigned_member(event, "origin_server_ts").value_or(0);
  aggregation.order = order;
  aggregation.event = &event;

  if (relation && relation->rel_type == "m.replace") {
    if (type == "m.room.encrypted") {
      // An edit we cannot read cannot be applied either; it is not shown as a message of its own.
      drop = true;
      return std::nullopt;
    }
    if (type == "m.room.message" || is_poll_start_type(type)) {
      aggregation.kind = Aggregation::Kind::Edit;
      aggregation.target = relation->event_id;
      return aggregation;
    }
  }
  if (!is_aggregation_type(type)) return std::nullopt;
  drop = true;  // malformed aggregations are dropped, not shown
  if (!relation) return std::nullopt;
  aggregation.target = relation->event_id;
  if (type == "m.reaction") {
    if (relation->rel_type != "m.annotation") return std::nullopt;
    auto key = string_member(*relation->object, "key");
    if (!key) return std::nullopt;
    aggregation.kind = Aggregation::Kind::Reaction;
    aggregation.key = std::move(*key);
    return aggregation;
  }
  if (relation->rel_type != "m.reference") return std::nullopt;
  if (is_poll_response_type(type)) {
    aggregation.kind = Aggregation::Kind::Vote;
    // The latest response counts even when it is malformed: it then withdraws the vote.
    aggregation.selections = poll_response_selections(*content).value_or(std::vector<std::string>{});
    return aggregation;
  }
  if (is_poll_end_type(type)) {
    aggregation.kind = Aggregation::Kind::PollEnd;
    return aggregation;
  }
  auto beacon = beacon_from_json(*content, aggregation.timestamp_ms);
  if (!beacon) return std::nullopt;
  beacon->event_id = aggregation.event_id;
  aggregation.kind = Aggregation::Kind::Beacon;
  aggregation.beacon = std::move(*beacon);
  return aggregation;
}

bool later(const Aggregation& a, const Aggregation& b) {
  return a.timestamp_ms != b.timestamp_ms ? a.timestamp_ms > b.timestamp_ms : a.order > b.order;
}

// The latest valid edit among `edits` (all by the original's sender) replaces the content.
void apply_edits(EventItem& item, std::vector<const Aggregation*> edits) {
  std::sort(edits.begin(), edits.end(), [](const Aggregation* a, const Aggregation* b) { return later(*a, *b); });
  for (const auto* edit : edits) {
    const auto& event = *edit->event;
    const std::string type = string_member(event, "type").value_or("");
    const auto* content = object_member(event, "content");
    const auto* new_content = content ? object_member(*content, "m.new_content") : nullptr;
    if (!new_content) continue;
    if (auto* message = std::get_if<MessageContent>(&item.content); message && type == "m.room.message") {
      auto parsed = parse_message_type(*new_content);
      if (!parsed) continue;
      message->type = std::move(*parsed);
    } else if (auto* poll = std::get_if<PollContent>(&item.content); poll && is_poll_start_type(type)) {
      auto parsed = poll_start_from_json(type, *new_content);
      if (!parsed) continue;
      // Votes and the end belong to the poll, not to its text.
      parsed->responses = std::move(poll->responses);
      parsed->end_timestamp_ms = poll->end_timestamp_ms;
      parsed->event_type = poll->event_type;
      parsed->has_been_edited = true;
      *poll = std::move(*parsed);
    } else {
      continue;
    }
    item.edited = true;
    item.latest_edit_json = dump(event);
    return;
  }
}

void add_reaction(EventItem& item, const Aggregation& reaction) {
  auto group = std::find_if(item.reactions.begin(), item.reactions.end(),
                            [&](const ReactionGroup& g) { return g.key == reaction.key; });
  if (group == item.reactions.end()) {
    item.reactions.push_back(ReactionGroup{reaction.key, {}});
    group = std::prev(item.reactions.end());
  }
  const bool already = std::any_of(group->senders.begin(), group->senders.end(),
                                   [&](const ReactionSender& s) { return s.user_id == reaction.sender; });
  if (!already) group->senders.push_back(ReactionSender{reaction.sender, reaction.timestamp_ms, reaction.event_id});
}

// The bundled latest edit of an event, as the server aggregated it.
std::optional<nlohmann::json> bundled_edit(const nlohmann::json& event) {
  const auto* unsigned_data = object_member(event, "unsigned");
  const auto* relations = unsigned_data ? object_member(*unsigned_data, "m.relations") : nullptr;
  const auto* replace = relations ? object_member(*relations, "m.replace") : nullptr;
  // Older servers bundled only the edit's id; only a full event can be applied.
  if (!replace || !member(*replace, "content")) return std::nullopt;
  return *replace;
}

}  // namespace

void resolve_reply_details(EventItem& item, const std::vector<EventItem>& known) {
  if (!item.in_reply_to) return;
  const auto& target = item.in_reply_to->event_id;
  auto found = std::find_if(known.begin(), known.end(), [&](const EventItem& other) {
    return other.event_id() == target;
  });
  if (found == known.end()) {
    item.in_reply_to->details = DetailsUnavailable{};
  } else {
    item.in_reply_to->details = DetailsReady{std::make_shared<const EmbeddedEvent>(embedded_event_of(*found))};
  }
}

std::vector<EventItem> fold_timeline_events(const std::vector<RawTimelineEvent>& events, const UtdContext& utd) {
  std::vector<EventItem> items;
  std::unordered_map<std::string, std::size_t> index_of;  // event id → position in items
  std::vector<Aggregation> aggregations;
  std::map<std::string, const nlohmann::json*> redactions;  // redacted id → redaction event
  std::set<std::string> seen;
  std::vector<nlohmann::json> bundled_edits;  // kept alive for the aggregations pointing into them
  bundled_edits.reserve(events.size());

  for (std::size_t order = 0; order < events.size(); ++order) {
    const auto& raw = events[order];
    const auto& event = raw.event;
    auto event_id = string_member(event, "event_id");
    if (!event_id || !string_member(event, "sender") || !string_member(event, "type")) continue;
    // The same event can arrive twice (sync and pagination overlap); the first copy counts.
    if (!seen.insert(*event_id).second) continue;

    if (string_member(event, "type") == "m.room.redaction") {
      if (auto target = redacts_of(event)) redactions.try_emplace(*target, &event);
      continue;
    }
    bool drop = false;
    if (auto aggregation = aggregation_of(event, order, drop)) {
      aggregations.push_back(std::move(*aggregation));
      continue;
    }
    if (drop) continue;
    auto item = event_item_from_json(raw, utd);
    if (!item) continue;
    if (auto edit = bundled_edit(event)) {
      bundled_edits.push_back(std::move(*edit));
      bool ignored = false;
      if (auto aggregation = aggregation_of(bundled_edits.back(), order, ignored);
          aggregation && aggregation->kind == Aggregation::Kind::Edit && aggregation->target == *event_id &&
          !seen.contains(aggregation->event_id)) {
        // Placed before everything in the list so that a listed copy of the same edit wins ties.
        aggregation->order = 0;
        aggregations.push_back(std::move(*aggregation));
      }
    }
    index_of.emplace(*event_id, items.size());
    items.push_back(std::move(*item));
  }

  // Redactions first: whatever they remove neither shows nor aggregates.
  std::erase_if(aggregations, [&](const Aggregation& a) { return redactions.contains(a.event_id); });
  for (const auto& [target, redaction] : redactions) {
    auto at = index_of.find(target);
    if (at == index_of.end()) continue;
    auto& item = items[at->second];
    if (!item.original_json) continue;
    auto original = nlohmann::json::parse(*item.original_json, nullptr, false);
    if (original.is_discarded()) continue;
    auto redacted = event_item_from_json(RawTimelineEvent{redacted_event(original, *redaction), std::nullopt}, utd);
    if (!redacted) continue;
    // A redacted thread reply stays in its thread; its other relations are gone.
    redacted->thread_root = item.thread_root;
    redacted->thread_summary = std::move(item.thread_summary);
    redacted->sender_profile = std::move(item.sender_profile);
    item = std::move(*redacted);
  }

  auto target_item = [&](const Aggregation& a) -> EventItem* {
    auto at = index_of.find(a.target);
    if (at == index_of.end()) return nullptr;
    auto& item = items[at->second];
    if (std::holds_alternative<RedactedContent>(item.content)) return nullptr;
    return &item;
  };

  std::map<std::size_t, std::vector<const Aggregation*>> edits;  // item position → its edits
  for (const auto& aggregation : aggregations) {
    auto* item = target_item(aggregation);
    if (!item) continue;
    switch (aggregation.kind) {
      case Aggregation::Kind::Edit:
        // Only the original sender may change what a message says.
        if (aggregation.sender == item->sender) edits[index_of.at(aggregation.target)].push_back(&aggregation);
        break;
      case Aggregation::Kind::Reaction:
        add_reaction(*item, aggregation);
        break;
      case Aggregation::Kind::Vote:
        if (auto* poll = std::get_if<PollContent>(&item->content)) {
          poll->responses.push_back(PollResponse{aggregation.sender, aggregation.timestamp_ms, aggregation.selections});
        }
        break;
      case Aggregation::Kind::PollEnd:
        // Only the poll's creator ends it; the first end counts.
        if (auto* poll = std::get_if<PollContent>(&item->content);
            poll && aggregation.sender == item->sender &&
            (!poll->end_timestamp_ms || aggregation.timestamp_ms < *poll->end_timestamp_ms)) {
          poll->end_timestamp_ms = aggregation.timestamp_ms;
        }
        break;
      case Aggregation::Kind::Beacon:
        // Only the person sharing moves the share.
        if (auto* share = std::get_if<LiveLocationContent>(&item->content);
            share && aggregation.sender == item->sender && item->state_key == item->sender) {
          share->beacons.push_back(*aggregation.beacon);
        }
        break;
    }
  }
  for (auto& [position, list] : edits) apply_edits(items[position], std::move(list));

  for (auto& item : items) {
    if (auto* share = std::get_if<LiveLocationContent>(&item.content)) {
      std::stable_sort(share->beacons.begin(), share->beacons.end(),
                       [](const Beacon& a, const Beacon& b) { return a.timestamp_ms < b.timestamp_ms; });
    }
  }
  // A newer share by the same person replaces the older one.
  std::map<std::string, std::size_t> latest_share;  // sharer → position
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!std::holds_alternative<LiveLocationContent>(items[i].content) || !items[i].state_key) continue;
    auto [it, inserted] = latest_share.try_emplace(*items[i].state_key, i);
    if (inserted) continue;
    const std::size_t newer = items[i].timestamp_ms >= items[it->second].timestamp_ms ? i : it->second;
    const std::size_t older = newer == i ? it->second : i;
    std::get<LiveLocationContent>(items[older].content).info.live = false;
    it->second = newer;
  }

  // Thread summaries: the server's bundle, or the replies we have when there is none.
  std::map<std::string, std::vector<std::size_t>> replies;  // root id → reply positions
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].thread_root) replies[*items[i].thread_root].push_back(i);
  }
  for (auto& [root, positions] : replies) {
    auto at = index_of.find(root);
    if (at == index_of.end()) continue;
    auto& root_item = items[at->second];
    if (!root_item.thread_summary) {
      ThreadSummary summary;
      summary.reply_count = positions.size();
      root_item.thread_summary = std::move(summary);
    }
    // The newest reply we hold is the summary's latest when it is the one named, or when nothing is named.
    const auto& newest = items[positions.back()];
    auto& summary = *root_item.thread_summary;
    if (!summary.latest_event_id || summary.latest_event_id == newest.event_id()) {
      summary.latest_event_id = newest.event_id();
      summary.latest_reply = DetailsReady{std::make_shared<const EmbeddedEvent>(embedded_event_of(newest))};
    }
  }

  // Reply details last, so that they show the replied-to event after its edits and redaction.
  std::vector<std::shared_ptr<const EmbeddedEvent>> embedded(items.size());
  for (auto& item : items) {
    if (!item.in_reply_to) continue;
    auto at = index_of.find(item.in_reply_to->event_id);
    if (at == index_of.end()) {
      item.in_reply_to->details = DetailsUnavailable{};
      continue;
    }
    auto& shared = embedded[at->second];
    if (!shared) shared = std::make_shared<const EmbeddedEvent>(embedded_event_of(items[at->second]));
    item.in_reply_to->details = DetailsReady{shared};
  }
  return items;
}

}  // namespace matrix
