#include "client/rtc/members.hpp"

#include <algorithm>
#include <limits>

#include "client/logging.hpp"
#include "client/rtc/model.hpp"
#include "client/session_envelope.hpp"
#include "matrix/core/log.hpp"

namespace morvane_sdk_ffi::client::rtc::members {

namespace {

using nlohmann::json;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

std::uint64_t json_safe(std::uint64_t ms) { return ms >= kMaxJsonSafeMs ? 0 : ms; }

const json* member(const json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const json& object, const char* name) {
  auto v = member(object, name);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::uint64_t> u64_member(const json& object, const char* name) {
  auto v = member(object, name);
  return v ? json_u64(*v) : std::nullopt;
}

std::optional<std::string> call_intent_of(const json& membership) {
  auto intent = string_member(membership, "m.call.intent");
  if (intent && (*intent == "audio" || *intent == "video")) return intent;
  return std::nullopt;
}

// One membership as the structured reading sees it.
struct Membership {
  std::string application;
  std::string call_id;
  std::string scope;
  std::string device_id;
  std::optional<std::uint64_t> created_ts;
  std::uint64_t expires = kLegacyDefaultExpiresMs;
  std::string focus_selection;
  std::vector<LkFocus> foci;
  std::optional<std::string> intent;
};

bool is_livekit_focus(const json& focus) {
  auto type = string_member(focus, "type");
  return type && (*type == "livekit" || *type == "m.livekit");
}

std::optional<std::vector<LkFocus>> structured_foci(const json* list) {
  std::vector<LkFocus> out;
  if (!list) return out;
  if (!list->is_array()) return std::nullopt;
  for (const auto& focus : *list) {
    if (!focus.is_object()) return std::nullopt;
    if (!is_livekit_focus(focus)) continue;
    auto service = string_member(focus, "livekit_service_url");
    if (!service || service->empty()) continue;
    out.push_back(LkFocus{*service, string_member(focus, "livekit_alias").value_or(""),
                          string_member(focus, "url"), string_member(focus, "server_name")});
  }
  return out;
}

// The fields every structured membership must carry; none when one is
// missing or of the wrong type, which sends the content to the fallback.
std::optional<Membership> structured_membership(const json& m, bool list_form) {
  if (!m.is_object()) return std::nullopt;
  Membership out;
  auto application = string_member(m, "application");
  auto call_id = string_member(m, "call_id");
  auto scope = string_member(m, "scope");
  auto device = string_member(m, "device_id");
  if (!application || !call_id || !scope || !device) return std::nullopt;
  out.application = *application;
  out.call_id = *call_id;
  out.scope = *scope;
  out.device_id = *device;
  if (auto created = member(m, "created_ts")) {
    out.created_ts = json_u64(*created);
    if (!out.created_ts) return std::nullopt;
  }
  if (auto expires = member(m, "expires")) {
    auto value = json_u64(*expires);
    if (!value) return std::nullopt;
    out.expires = *value;
  } else if (list_form) {
    return std::nullopt;
  }
  auto foci = structured_foci(member(m, list_form ? "foci_active" : "foci_preferred"));
  if (!foci) return std::nullopt;
  out.foci = std::move(*foci);
  if (list_form) {
    out.focus_selection = "oldest_membership";
  } else {
    auto active = member(m, "focus_active");
    if (!active || !active->is_object()) return std::nullopt;
    out.focus_selection = string_member(*active, "focus_selection").value_or("");
  }
  out.intent = call_intent_of(m);
  return out;
}

// The structured reading: none when it fails, so the fallback is tried.
std::optional<std::vector<Membership>> structured_read(const json& content) {
  if (!content.is_object()) return std::nullopt;
  std::vector<Membership> out;
  if (auto list = member(content, "memberships")) {
    if (!list->is_array()) return std::nullopt;
    for (const auto& m : *list) {
      auto read = structured_membership(m, true);
      if (!read) return std::nullopt;
      out.push_back(std::move(*read));
    }
    return out;
  }
  // The empty form: no membership.
  if (!member(content, "application")) return out;
  auto read = structured_membership(content, false);
  if (!read) return std::nullopt;
  out.push_back(std::move(*read));
  return out;
}

bool excluded(const std::optional<DeviceKey>& exclude, const std::string& sender, const std::string& device_id) {
  return exclude && exclude->first == sender && exclude->second == device_id;
}

CallMember member_of(const std::string& sender, const std::string& device_id, const std::string& state_key,
                     std::uint64_t origin_server_ts, std::optional<std::uint64_t> created_ts) {
  CallMember out;
  out.created_ts = created_ts;
  out.user_id = sender;
  out.device_id = device_id;
  out.entry_key = state_key;
  out.member_id = state_key;
  out.joined_ms = json_safe(legacy_join_ms(created_ts, origin_server_ts));
  return out;
}

// The fallback reading of one membership object; at most one member.
std::optional<CallMember> fallback_member(const json& content, const std::string& state_key,
                                          const std::string& sender, std::uint64_t origin_server_ts,
                                          const std::optional<DeviceKey>& exclude, std::uint64_t now_ms) {
  if (string_member(content, "application") != std::optional<std::string>("m.call")) return std::nullopt;
  if (auto scope = member(content, "scope"); scope && scope->is_string() && scope->get<std::string>() != "m.room")
    return std::nullopt;
  if (auto call_id = member(content, "call_id"); call_id && call_id->is_string() && !call_id->get<std::string>().empty())
    return std::nullopt;
  auto device = string_member(content, "device_id");
  if (!device) return std::nullopt;
  if (excluded(exclude, sender, *device)) return std::nullopt;
  const auto created_ts = u64_member(content, "created_ts");
  const auto expires = u64_member(content, "expires").value_or(kLegacyDefaultExpiresMs);
  if (now_ms > legacy_expiry_ms(created_ts, origin_server_ts, expires)) return std::nullopt;

  auto out = member_of(sender, *device, state_key, origin_server_ts, created_ts);
  if (auto list = member(content, "foci_preferred"); list && list->is_array()) {
    for (const auto& focus : *list) {
      if (string_member(focus, "type") != std::optional<std::string>("livekit")) continue;
      auto service = string_member(focus, "livekit_service_url");
      if (!service || service->empty()) continue;
      out.foci.push_back(LkFocus{*service, string_member(focus, "livekit_alias").value_or(""), std::nullopt,
                                 std::nullopt});
    }
  }
  if (auto active = member(content, "focus_active"))
    out.focus_selection = string_member(*active, "focus_selection").value_or("");
  out.intent = call_intent_of(content);
  return out;
}

}  // namespace

std::string CallMember::session_tag() const {
  if (is_mrtc) return member_id;
  return std::to_string(created_ts.value_or(joined_ms));
}

std::uint64_t legacy_started_ms(std::optional<std::uint64_t> created_ts, std::uint64_t origin_server_ts) {
  if (created_ts && *created_ts < origin_server_ts) return *created_ts;
  return origin_server_ts;
}

std::uint64_t legacy_join_ms(std::optional<std::uint64_t> created_ts, std::uint64_t origin_server_ts) {
  if (!created_ts) return origin_server_ts;
  return std::clamp(*created_ts, saturating_sub(origin_server_ts, kLegacyMaxAgeMs), origin_server_ts);
}

std::uint64_t legacy_expiry_ms(std::optional<std::uint64_t> created_ts, std::uint64_t origin_server_ts,
                               std::uint64_t expires_ms) {
  return std::min(saturating_add(legacy_started_ms(created_ts, origin_server_ts), expires_ms),
                  saturating_add(origin_server_ts, kLegacyMaxAgeMs));
}

std::vector<CallMember> members_from_event_json(const json& content, const std::string& state_key,
                                                const std::string& sender, std::uint64_t origin_server_ts,
                                                const std::optional<DeviceKey>& exclude, std::uint64_t now_ms) {
  std::vector<CallMember> out;
  auto structured = structured_read(content);
  if (structured && !structured->empty()) {
    for (const auto& m : *structured) {
      if (m.application != kCallApplication || m.scope != "m.room" || !m.call_id.empty()) continue;
      if (now_ms > legacy_expiry_ms(m.created_ts, origin_server_ts, m.expires)) continue;
      if (excluded(exclude, sender, m.device_id)) continue;
      auto member = member_of(sender, m.device_id, state_key, origin_server_ts, m.created_ts);
      member.focus_selection = m.focus_selection;
      member.foci = m.foci;
      member.intent = m.intent;
      out.push_back(std::move(member));
    }
    return out;
  }
  if (!content.is_object()) return out;
  if (auto one = fallback_member(content, state_key, sender, origin_server_ts, exclude, now_ms))
    out.push_back(std::move(*one));
  return out;
}

// --- sender checks ---

std::string SenderLookup::describe() const {
  if (!known) return "Unknown";
  if (!membership) return "Known(None)";
  return "Known(Some(\"" + *membership + "\"))";
}

bool judge_sender(const SenderLookup& lookup, std::optional<bool> cached, SenderCheckMode mode) {
  const bool lenient = mode == SenderCheckMode::Lenient;
  if (lookup.known) {
    if (lookup.membership) return *lookup.membership == "join";
    return lenient;
  }
  return cached.value_or(lenient);
}

std::optional<bool> lasting_verdict(const SenderLookup& lookup, SenderCheckMode mode) {
  if (!lookup.known) return std::nullopt;
  if (lookup.membership) return *lookup.membership == "join";
  if (mode == SenderCheckMode::Strict) return false;
  return std::nullopt;
}

std::optional<bool> VerdictCache::get(const std::string& own_user_id, const std::string& room_id,
                                      const std::string& sender, Clock::time_point now,
                                      Clock::duration lifetime) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find({own_user_id, room_id, sender});
  if (it == entries_.end()) return std::nullopt;
  const auto age = now > it->second.second ? now - it->second.second : Clock::duration::zero();
  if (age > lifetime) return std::nullopt;
  return it->second.first;
}

void VerdictCache::set(const std::string& own_user_id, const std::string& room_id, const std::string& sender,
                       bool verdict, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (entries_.size() >= kPruneAt) {
    std::erase_if(entries_, [&](const auto& entry) {
      return now > entry.second.second && now - entry.second.second > kPruneAge;
    });
    if (entries_.size() >= kPruneAt) entries_.clear();
  }
  entries_[{own_user_id, room_id, sender}] = {verdict, now};
}

std::size_t VerdictCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

VerdictCache& verdicts() {
  static VerdictCache cache;
  return cache;
}

SenderLookup lookup_sender(const matrix::Room& room, const std::string& user_id, SenderCheckMode /*mode*/,
                           bool& /*may_fetch*/) {
  // The library keeps the members the sync delivered; every mode reads them.
  auto found = room.member(user_id);
  return SenderLookup::of(found ? std::optional<std::string>(found->membership) : std::nullopt);
}

std::set<std::string> senders_to_keep(const matrix::Room& room, const std::vector<std::string>& senders,
                                      SenderCheckMode mode, const MemberLookup& lookup) {
  const auto room_id = room.room_id();
  const auto own = room.own_user_id();
  const auto lifetime = mode == SenderCheckMode::Lenient ? std::chrono::seconds(300) : std::chrono::seconds(60);
  bool may_fetch = true;
  std::set<std::string> kept;
  std::set<std::string> seen;
  for (const auto& sender : senders) {
    if (!seen.insert(sender).second) continue;
    if (!session::is_valid_user_id(sender)) continue;
    const auto found = lookup(room, sender, mode, may_fetch);
    const auto now = VerdictCache::Clock::now();
    const auto cached = verdicts().get(own, room_id, sender, now, lifetime);
    const bool keep = judge_sender(found, cached, mode);
    if (auto verdict = lasting_verdict(found, mode)) verdicts().set(own, room_id, sender, *verdict, now);
    if (keep) {
      kept.insert(sender);
    } else {
      matrix::log::get(kEngineLogTarget)
          ->debug("rtc: {} is not a call member of {}: {} (last pass: {})", sender, room_id, found.describe(),
                  cached ? (*cached ? "Some(true)" : "Some(false)") : "None");
    }
  }
  return kept;
}

std::vector<CallMember> retain_senders(std::vector<CallMember> members, const std::set<std::string>& kept) {
  std::erase_if(members, [&](const CallMember& m) { return !kept.contains(m.user_id); });
  return members;
}

std::vector<CallMember> without_ignored(std::vector<CallMember> members, const std::set<std::string>& ignored) {
  if (ignored.empty()) return members;
  std::erase_if(members, [&](const CallMember& m) { return ignored.contains(m.user_id); });
  return members;
}

std::vector<CallMember> read_call_members(const matrix::Room& room, const std::optional<DeviceKey>& exclude,
                                          SenderCheckMode mode, std::uint64_t now_ms) {
  std::vector<CallMember> out;
  auto events = room.get_state_events(kLegacyMemberEventType);
  if (!events.ok()) return out;
  for (const auto& [state_key, event] : *events) {
    if (event.form == matrix::StateEventForm::Stripped) continue;
    const auto& raw = event.raw;
    auto sender = string_member(raw, "sender");
    auto key = string_member(raw, "state_key");
    auto ts = u64_member(raw, "origin_server_ts");
    if (!sender || !session::is_valid_user_id(*sender) || !key || !ts) continue;
    const json* content = member(raw, "content");
    auto found = members_from_event_json(content ? *content : json(nullptr), *key, *sender, json_safe(*ts), exclude,
                                         now_ms);
    out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  if (out.empty()) return out;
  std::vector<std::string> senders;
  for (const auto& m : out) senders.push_back(m.user_id);
  return retain_senders(std::move(out), senders_to_keep(room, senders, mode));
}

}  // namespace morvane_sdk_ffi::client::rtc::members
