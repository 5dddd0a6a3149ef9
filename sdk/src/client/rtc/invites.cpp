#include "client/rtc/invites.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <set>

#include "client/logging.hpp"
#include "client/rtc/model.hpp"
#include "client/rtc/signaling.hpp"
#include "client/rtc/sink.hpp"
#include "client/session_envelope.hpp"
#include "matrix/api/room_id.hpp"
#include "matrix/core/log.hpp"
#include "matrix/runtime/spawn.hpp"
#include "matrix/runtime/time.hpp"

namespace morvane_sdk_ffi::client::rtc::invites {

namespace {

using nlohmann::json;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

struct Candidate {
  std::string event_id;
  std::string sender;
  std::string slot_id;
  std::uint64_t remaining_ms = 0;
  std::uint64_t start_ms = 0;
  bool preferred = false;
};

bool earlier(const Candidate& a, const Candidate& b) {
  if (a.start_ms != b.start_ms) return a.start_ms < b.start_ms;
  return a.event_id < b.event_id;
}

}  // namespace

bool same_slot(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::vector<ActiveInvite> active_invites(const std::vector<sticky::StickyEntry>& entries, const InviteInputs& inputs,
                                         std::uint64_t now_ms) {
  const auto counts = [&](const sticky::StickyEntry& e) { return !inputs.room_encrypted || e.encrypted; };
  struct OwnMembership {
    const sticky::StickyEntry* entry;
    MemberContent content;
  };
  std::vector<OwnMembership> ours;
  std::vector<std::pair<std::string, std::string>> live_members;  // sender, slot id
  std::set<std::string> declined;
  for (const auto& e : entries) {
    if (!counts(e)) continue;
    if (e.event_type == kMemberEventType) {
      auto content = read_member_content(e.content);
      if (!content) continue;
      if (e.sender == inputs.own_user_id) ours.push_back({&e, *content});
      const auto end = saturating_add(e.origin_ts, std::min(e.duration_ms, kMaxStickyMs));
      if (content->member.join && now_ms < end && !e.is_withdrawal()) live_members.emplace_back(e.sender, content->slot_id);
    } else if (e.event_type == kDeclineEventType && e.sender == inputs.own_user_id) {
      if (auto decline = read_decline_content(e.content)) declined.insert(decline->event_id);
    }
  }

  std::vector<Candidate> kept;
  for (const auto& e : entries) {
    if (!counts(e) || e.event_type != kNotificationEventType) continue;
    if (e.is_withdrawal() || e.sender == inputs.own_user_id) continue;
    if (inputs.is_ignored(e.sender) || !inputs.is_joined(e.sender)) continue;
    auto invite = read_invite_content(e.content);
    if (!invite || !invite->validate().ok()) continue;
    const auto& mentioned = invite->mentions.user_ids;
    const bool targets_us = std::find(mentioned.begin(), mentioned.end(), inputs.own_user_id) != mentioned.end() ||
                            (invite->mentions.room && inputs.may_notify_room(e.sender));
    if (!targets_us || !inputs.slot_open(invite->slot_id)) continue;

    auto start = e.origin_ts;
    if (auto seen = inputs.first_seen(e.event_id); seen && *seen < e.origin_ts) start = *seen;
    const auto ring_end = saturating_add(start, std::min(invite->lifetime, kMaxRingMs));
    const auto sticky_end = saturating_add(e.origin_ts, std::min(e.duration_ms, kMaxStickyMs));
    const auto expiry = std::min(ring_end, sticky_end);
    if (now_ms >= expiry) continue;

    // Answered on another of our devices: joined around the ring, or left after it.
    bool answered = false;
    for (const auto& own : ours) {
      if (!same_slot(own.content.slot_id, invite->slot_id)) continue;
      if (own.content.member.join ? saturating_add(own.entry->origin_ts, kAnsweredSlackMs) >= start
                                  : own.entry->origin_ts > start)
        answered = true;
    }
    if (answered || declined.contains(e.event_id)) continue;

    Candidate c{e.event_id, e.sender, invite->slot_id, expiry - now_ms, start, false};
    c.preferred = inputs.is_direct_target(e.sender) || inputs.may_notify_room(e.sender) ||
                  std::any_of(live_members.begin(), live_members.end(), [&](const auto& m) {
                    return m.first == e.sender && same_slot(m.second, c.slot_id);
                  });
    auto same = std::find_if(kept.begin(), kept.end(), [&](const Candidate& k) {
      return k.sender == c.sender && same_slot(k.slot_id, c.slot_id);
    });
    if (same == kept.end()) {
      kept.push_back(std::move(c));
    } else if (c.start_ms > same->start_ms || (c.start_ms == same->start_ms && c.event_id > same->event_id)) {
      *same = std::move(c);
    }
  }

  std::stable_sort(kept.begin(), kept.end(), earlier);
  if (kept.size() > kMaxActiveInvites) {
    std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
      return a.preferred && !b.preferred;
    });
    kept.resize(kMaxActiveInvites);
    std::stable_sort(kept.begin(), kept.end(), earlier);
  }
  std::vector<ActiveInvite> out;
  for (auto& c : kept) out.push_back({std::move(c.event_id), std::move(c.sender), std::move(c.slot_id), c.remaining_ms});
  return out;
}

std::pair<std::vector<InviteChange>, std::vector<std::string>> diff_invites(const std::vector<std::string>& previous,
                                                                            const std::vector<ActiveInvite>& current) {
  std::vector<InviteChange> changes;
  std::vector<std::string> ids;
  for (const auto& invite : current) ids.push_back(invite.event_id);
  for (const auto& id : previous)
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) changes.emplace_back(Ended{id});
  for (const auto& invite : current)
    if (std::find(previous.begin(), previous.end(), invite.event_id) == previous.end())
      changes.emplace_back(Started{invite});
  return {std::move(changes), std::move(ids)};
}

FirstSeen note_first_seen(FirstSeen& map, const std::vector<std::string>& live_ids, std::uint64_t now_ms) {
  std::erase_if(map, [&](const auto& entry) {
    return std::find(live_ids.begin(), live_ids.end(), entry.first) == live_ids.end();
  });
  for (const auto& id : live_ids) map.emplace(id, now_ms);
  return map;
}

bool AnnouncedIds::claim(const std::string& id) {
  if (std::find(ids_.begin(), ids_.end(), id) != ids_.end()) return false;
  if (ids_.size() >= kAnnouncedIdsKept) ids_.pop_front();
  ids_.push_back(id);
  return true;
}

Store<std::map<RoomKey, FirstSeen>>& first_seen_store() {
  static Store<std::map<RoomKey, FirstSeen>> store;
  return store;
}

Store<std::map<RoomKey, std::vector<std::string>>>& announced_store() {
  static Store<std::map<RoomKey, std::vector<std::string>>> store;
  return store;
}

Store<AnnouncedIds>& announced_ids() {
  static Store<AnnouncedIds> store;
  return store;
}

bool claim_legacy_ring(const matrix::Room& room, const std::string& event_id) {
  for (const auto& entry : sticky::live_entries(room))
    if (entry.event_type == kNotificationEventType && entry.event_id == event_id) return false;
  auto& ids = announced_ids();
  std::lock_guard lock(ids.mutex);
  return ids.value.claim(event_id);
}

void notify_active(matrix::Client& client, const matrix::Room& room) {
  const auto own = client.user_id();
  if (!own) return;
  if (signaling::is_call_room(room)) return;
  const RoomKey key{*own, room.room_id()};
  const auto now = sticky::now_ms();
  const auto entries = sticky::live_entries(room);
  std::vector<std::string> previous;
  {
    auto& store = announced_store();
    std::lock_guard lock(store.mutex);
    if (auto it = store.value.find(key); it != store.value.end()) previous = it->second;
  }
  std::vector<std::string> ring_ids;
  for (const auto& e : entries)
    if (e.event_type == kNotificationEventType) ring_ids.push_back(e.event_id);
  if (previous.empty() && ring_ids.empty()) return;

  FirstSeen seen;
  {
    auto& store = first_seen_store();
    std::lock_guard lock(store.mutex);
    auto& map = store.value[key];
    seen = note_first_seen(map, ring_ids, now);
    if (map.empty()) store.value.erase(key);
  }

  const auto slot = signaling::read_slot(room);
  const bool slot_takes_calls = slot && slot->status == SlotStatus::Open && slot->application.has_value();
  std::set<std::string> joined;
  std::set<std::string> notifiers;
  for (const auto& e : entries) {
    if (e.event_type != kNotificationEventType || !session::is_valid_user_id(e.sender)) continue;
    if (auto m = room.member(e.sender); m && m->membership == "join") joined.insert(e.sender);
    if (signaling::may_notify_room(room, e.sender)) notifiers.insert(e.sender);
  }
  const auto ignored = sticky::ignored_users(client);
  const auto info = room.info();
  const std::set<std::string> direct(info.direct_targets.begin(), info.direct_targets.end());

  InviteInputs inputs;
  inputs.own_user_id = *own;
  inputs.is_joined = [&](const std::string& u) { return joined.contains(u); };
  inputs.slot_open = [&](const std::string& s) { return slot_takes_calls && same_slot(s, kCallSlotId); };
  inputs.may_notify_room = [&](const std::string& u) { return notifiers.contains(u); };
  inputs.is_ignored = [&](const std::string& u) { return ignored.contains(u); };
  inputs.first_seen = [&](const std::string& id) -> std::optional<std::uint64_t> {
    auto it = seen.find(id);
    if (it == seen.end()) return std::nullopt;
    return it->second;
  };
  inputs.is_direct_target = [&](const std::string& u) { return direct.contains(u); };
  inputs.room_encrypted = info.is_encrypted();

  auto [changes, ids] = diff_invites(previous, active_invites(entries, inputs, now));
  {
    auto& store = announced_store();
    std::lock_guard lock(store.mutex);
    if (ids.empty())
      store.value.erase(key);
    else
      store.value[key] = ids;
  }
  auto sink = sink_for_client(client);
  for (const auto& change : changes) {
    if (auto ended = std::get_if<Ended>(&change)) {
      if (sink) sink->on_invitation(room.room_id(), "", "", "", 0, ended->event_id);
      continue;
    }
    const auto& invite = std::get<Started>(change).invite;
    {
      auto& store = announced_ids();
      std::lock_guard lock(store.mutex);
      (void)store.value.claim(invite.event_id);
    }
    if (sink) sink->on_invitation(room.room_id(), invite.slot_id, invite.sender, "", invite.remaining_ms, invite.event_id);
  }
}

// --- declines ---

json decline_body(const std::string& event_id) {
  return json{{"m.relates_to", {{"event_id", event_id}, {"rel_type", "m.reference"}}},
              {"msc4354_sticky_key", event_id},
              {"sticky_key", event_id}};
}

asio::awaitable<matrix::Status> send_decline(std::shared_ptr<matrix::Client> client, std::string room_id,
                                             std::string event_id) {
  auto content = decline_body(event_id);
  auto sent = co_await sticky::send_sticky(client, room_id, kDeclineEventType, content, std::chrono::seconds(120));
  if (!sent.error) co_return matrix::Status{};
  if (!sent.error->unsupported) co_return matrix::Error::refused(sent.error->message);
  // A homeserver without sticky events still carries the decline to the room.
  auto plain = co_await client->api().send_message(room_id, kDeclineEventType, std::move(content),
                                                   client->api().new_txn_id());
  if (plain.ok()) co_return matrix::Status{};
  co_return matrix::Error::refused("send decline: " + plain.error().full_text());
}

namespace {

struct DeclineJob {
  std::string event_id;
  std::shared_ptr<matrix::Client> client;
  std::string room_id;
};

struct DeclineQueue {
  std::mutex mutex;
  std::deque<DeclineJob> jobs;
  std::weak_ptr<int> worker;

  std::optional<DeclineJob> pop() {
    std::lock_guard lock(mutex);
    if (jobs.empty()) {
      worker.reset();
      return std::nullopt;
    }
    auto job = std::move(jobs.front());
    jobs.pop_front();
    return job;
  }
};

DeclineQueue& decline_queue() {
  static DeclineQueue queue;
  return queue;
}

std::atomic<std::uint64_t> last_decline_warning{0};

asio::awaitable<void> decline_worker(std::shared_ptr<int> token) {
  (void)token;  // keeps the queue's weak reference alive while this runs
  while (auto job = decline_queue().pop()) {
    // Only the queue still holds the client: its engine is gone, and with it
    // the runtime its requests would run on.
    if (job->client.use_count() == 1) continue;
    if (!job->client->get_room(job->room_id)) continue;
    auto status = co_await send_decline(job->client, job->room_id, job->event_id);
    if (!status.ok()) {
      co_await matrix::sleep_for(kDeclineRetryDelay);
      status = co_await send_decline(job->client, job->room_id, job->event_id);
    }
    if (!status.ok() && decline_warning_due(sticky::now_ms()))
      matrix::log::get(kEngineLogTarget)
          ->warn("rtc: declining {} failed: {}", job->event_id, status.error().message);
  }
}

}  // namespace

bool decline_warning_due(std::uint64_t now_ms) {
  const auto last = last_decline_warning.load();
  const auto since = now_ms > last ? now_ms - last : 0;
  if (last != 0 && since < kDeclineWarnGapMs) return false;
  last_decline_warning.store(now_ms);
  return true;
}

void queue_decline(const asio::any_io_executor& executor, std::shared_ptr<matrix::Client> client,
                   std::string room_id, std::string event_id) {
  auto& queue = decline_queue();
  std::shared_ptr<int> token;
  {
    std::lock_guard lock(queue.mutex);
    queue.jobs.push_back(DeclineJob{std::move(event_id), std::move(client), std::move(room_id)});
    if (!queue.worker.expired()) return;
    token = std::make_shared<int>(0);
    queue.worker = token;
  }
  (void)matrix::spawn(executor, decline_worker(std::move(token)));
}

}  // namespace morvane_sdk_ffi::client::rtc::invites
