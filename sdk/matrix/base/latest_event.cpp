#include "matrix/base/latest_event.hpp"

#include <array>
#include <string_view>

namespace matrix {

std::optional<std::int64_t> LatestEventValue::timestamp_ms() const {
  switch (kind) {
    case Kind::None:
      return std::nullopt;
    case Kind::Remote: {
      if (!remote.is_object()) return std::nullopt;
      auto ts = remote.find("origin_server_ts");
      if (ts == remote.end() || !ts->is_number_integer()) return std::nullopt;
      return ts->get<std::int64_t>();
    }
    case Kind::RemoteInvite:
      return invite_timestamp_ms;
    case Kind::LocalIsSending:
    case Kind::LocalHasBeenSent:
    case Kind::LocalCannotBeSent:
      if (!local) return std::nullopt;
      return local->created_at_ms;
  }
  return std::nullopt;
}

bool is_latest_event_candidate(const nlohmann::json& raw) {
  static constexpr std::array<std::string_view, 7> kTypes = {
      "m.room.message", "m.sticker", "m.room.encrypted", "org.matrix.msc3381.poll.start",
      "m.poll.start",   "m.call.invite", "m.beacon_info"};
  if (!raw.is_object() || raw.contains("state_key")) return false;
  auto type = raw.find("type");
  if (type == raw.end() || !type->is_string()) return false;
  const auto& t = type->get_ref<const std::string&>();
  for (auto k : kTypes)
    if (t == k) return true;
  return false;
}

}  // namespace matrix
