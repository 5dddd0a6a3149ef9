#include "client/rtc/model.hpp"

#include <utility>

namespace morvane_sdk_ffi::client::rtc {

namespace {

using nlohmann::json;

// Reads the members of one object by the shared rules. Any broken rule marks
// the whole content unreadable (`ok` false); the values read after that do
// not matter.
class Fields {
 public:
  explicit Fields(const json& object) : object_(object), ok_(object.is_object()) {}

  bool ok() const { return ok_; }
  void fail() { ok_ = false; }

  const json* find(const char* name) const {
    if (!object_.is_object()) return nullptr;
    auto it = object_.find(name);
    return it == object_.end() ? nullptr : &*it;
  }

  std::string required_string(const char* name) {
    auto v = find(name);
    if (!v || !v->is_string()) {
      ok_ = false;
      return {};
    }
    return v->get<std::string>();
  }
  std::optional<std::string> optional_string(const char* name) {
    auto v = find(name);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) {
      ok_ = false;
      return std::nullopt;
    }
    return v->get<std::string>();
  }
  std::string default_string(const char* name, std::string fallback) {
    auto v = find(name);
    if (!v) return fallback;
    if (!v->is_string()) {
      ok_ = false;
      return {};
    }
    return v->get<std::string>();
  }
  std::uint64_t required_u64(const char* name) {
    auto v = find(name);
    auto n = v ? json_u64(*v) : std::nullopt;
    if (!n) ok_ = false;
    return n.value_or(0);
  }
  bool default_bool(const char* name, bool fallback) {
    auto v = find(name);
    if (!v) return fallback;
    if (!v->is_boolean()) {
      ok_ = false;
      return fallback;
    }
    return v->get<bool>();
  }
  std::optional<std::vector<std::string>> strings(const json& v) {
    if (!v.is_array()) {
      ok_ = false;
      return std::nullopt;
    }
    std::vector<std::string> out;
    for (const auto& item : v) {
      if (!item.is_string()) {
        ok_ = false;
        return std::nullopt;
      }
      out.push_back(item.get<std::string>());
    }
    return out;
  }
  std::optional<std::vector<std::string>> optional_strings(const char* name) {
    auto v = find(name);
    if (!v || v->is_null()) return std::nullopt;
    return strings(*v);
  }
  std::vector<std::string> default_strings(const char* name) {
    auto v = find(name);
    if (!v) return {};
    return strings(*v).value_or(std::vector<std::string>{});
  }
  // A nested object read by `reader`; none when absent (or null, when
  // `null_is_none`).
  template <class Reader>
  auto nested(const char* name, Reader reader, bool required) -> decltype(reader(std::declval<const json&>())) {
    auto v = find(name);
    if (!v || (!required && v->is_null())) {
      if (required) ok_ = false;
      return std::nullopt;
    }
    auto out = reader(*v);
    if (!out) ok_ = false;
    return out;
  }

 private:
  const json& object_;
  bool ok_;
};

template <class T>
std::optional<T> done(const Fields& f, T value) {
  if (!f.ok()) return std::nullopt;
  return value;
}

std::optional<MemberId> read_member_id(const json& v) {
  Fields f(v);
  MemberId out;
  out.id = f.required_string("id");
  const auto membership = f.default_string("membership", "join");
  if (membership == "leave")
    out.join = false;
  else if (membership != "join")
    f.fail();
  out.user_id = f.optional_string("user_id");
  out.device_id = f.optional_string("device_id");
  return done(f, std::move(out));
}

std::optional<CallApplication> read_application(const json& v) {
  Fields f(v);
  CallApplication out;
  out.type = f.required_string("type");
  out.intent = f.optional_string("intent");
  out.call_intent = f.optional_string("m.call.intent");
  out.capabilities = f.optional_strings("capabilities");
  return done(f, std::move(out));
}

std::optional<PublishedTransport> read_published(const json& v) {
  Fields f(v);
  PublishedTransport out;
  out.type = f.default_string("type", "");
  out.url = f.optional_string("url");
  out.livekit_service_url = f.optional_string("livekit_service_url");
  out.server_name = f.optional_string("server_name");
  return done(f, std::move(out));
}

std::optional<Transports> read_transports(const json& v) {
  Fields f(v);
  Transports out;
  if (auto published = f.find("published")) {
    if (!published->is_array()) {
      f.fail();
    } else {
      for (const auto& item : *published) {
        auto t = read_published(item);
        if (!t) {
          f.fail();
          break;
        }
        out.published.push_back(std::move(*t));
      }
    }
  }
  out.can_subscribe = f.default_strings("can_subscribe");
  return done(f, std::move(out));
}

std::optional<LeaveReason> read_leave_reason(const json& v) {
  Fields f(v);
  LeaveReason out;
  out.code = f.required_string("code");
  out.reason = f.optional_string("reason");
  return done(f, std::move(out));
}

std::optional<AppRef> read_app_ref(const json& v) {
  Fields f(v);
  AppRef out{f.required_string("type")};
  return done(f, std::move(out));
}

std::optional<EncryptionRef> read_encryption_ref(const json& v) {
  Fields f(v);
  EncryptionRef out{f.required_string("type")};
  return done(f, std::move(out));
}

std::optional<Mentions> read_mentions(const json& v) {
  Fields f(v);
  Mentions out;
  out.user_ids = f.default_strings("user_ids");
  out.room = f.default_bool("room", false);
  return done(f, std::move(out));
}

struct Reference {
  std::string rel_type;
  std::string event_id;
};

std::optional<Reference> read_reference(const json& v) {
  Fields f(v);
  Reference out;
  out.rel_type = f.required_string("rel_type");
  out.event_id = f.required_string("event_id");
  return done(f, std::move(out));
}

}  // namespace

std::optional<std::uint64_t> json_u64(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

matrix::Status InviteContent::validate() const {
  if (mentions.room || !mentions.user_ids.empty()) return {};
  return matrix::Error::invalid_argument("invite has no target in m.mentions");
}

std::optional<MemberContent> read_member_content(const json& content) {
  Fields f(content);
  MemberContent out;
  out.slot_id = f.default_string("slot_id", "");
  if (auto member = f.nested("member", read_member_id, true)) out.member = std::move(*member);
  out.application = f.nested("application", read_application, false);
  out.transports = f.nested("transports", read_transports, false);
  out.leave_reason = f.nested("leave_reason", read_leave_reason, false);
  out.sticky_key = f.optional_string("sticky_key");
  out.msc4354_sticky_key = f.optional_string("msc4354_sticky_key");
  return done(f, std::move(out));
}

std::optional<SlotContent> read_slot_content(const json& content) {
  Fields f(content);
  SlotContent out;
  const auto status = f.required_string("status");
  if (status == "open")
    out.status = SlotStatus::Open;
  else if (status == "closed")
    out.status = SlotStatus::Closed;
  else
    f.fail();
  out.application = f.nested("application", read_app_ref, false);
  out.encryption = f.nested("encryption", read_encryption_ref, false);
  return done(f, std::move(out));
}

std::optional<InviteContent> read_invite_content(const json& content) {
  Fields f(content);
  InviteContent out;
  out.slot_id = f.required_string("slot_id");
  out.sender_ts = f.required_u64("sender_ts");
  out.lifetime = f.required_u64("lifetime");
  if (auto mentions = f.nested("m.mentions", read_mentions, true)) out.mentions = std::move(*mentions);
  out.sticky_key = f.optional_string("sticky_key");
  out.msc4354_sticky_key = f.optional_string("msc4354_sticky_key");
  return done(f, std::move(out));
}

std::optional<DeclineContent> read_decline_content(const json& content) {
  Fields f(content);
  DeclineContent out;
  if (auto reference = f.nested("m.relates_to", read_reference, true)) {
    out.rel_type = std::move(reference->rel_type);
    out.event_id = std::move(reference->event_id);
  }
  out.sticky_key = f.optional_string("sticky_key");
  out.msc4354_sticky_key = f.optional_string("msc4354_sticky_key");
  return done(f, std::move(out));
}

std::optional<NotificationContent> read_notification_content(const json& content) {
  Fields f(content);
  NotificationContent out;
  out.notification_type = f.required_string("notification_type");
  out.sender_ts = f.required_u64("sender_ts");
  out.lifetime = f.required_u64("lifetime");
  out.call_intent = f.optional_string("m.call.intent");
  return done(f, std::move(out));
}

json write_slot_content(const SlotContent& slot) {
  json out = json::object();
  if (slot.application) out["application"] = {{"type", slot.application->kind}};
  if (slot.encryption) out["encryption"] = {{"type", slot.encryption->kind}};
  out["status"] = slot.status == SlotStatus::Open ? "open" : "closed";
  return out;
}

std::optional<std::string> sticky_key_of(const json& content) {
  if (!content.is_object()) return std::nullopt;
  auto it = content.find("sticky_key");
  if (it == content.end()) it = content.find("msc4354_sticky_key");
  if (it == content.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool transport_is_livekit(std::string_view type) {
  constexpr std::string_view suffix = ".livekit";
  if (type == "livekit") return true;
  return type.size() > 7 && type.ends_with(suffix);
}

json rtc_notification_body(bool ring, std::uint64_t sender_ts, std::string_view intent, std::string_view device_id) {
  json out = json::object();
  out["device_id"] = std::string(device_id);
  out["lifetime"] = 30000;
  if (!intent.empty()) out["m.call.intent"] = std::string(intent);
  out["m.mentions"] = ring ? json{{"room", true}} : json::object();
  out["notification_type"] = ring ? "ring" : "notification";
  out["sender_ts"] = sender_ts;
  return out;
}

}  // namespace morvane_sdk_ffi::client::rtc
