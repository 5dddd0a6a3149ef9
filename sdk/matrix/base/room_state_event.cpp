#include "matrix/base/room_state_event.hpp"

namespace matrix {

nlohmann::json RawStateEvent::content() const {
  if (raw.is_object()) {
    auto it = raw.find("content");
    if (it != raw.end() && it->is_object()) return *it;
  }
  return nlohmann::json::object();
}

std::optional<std::string> RawStateEvent::sender() const {
  if (!raw.is_object()) return std::nullopt;
  auto it = raw.find("sender");
  if (it == raw.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::int64_t> RawStateEvent::origin_server_ts() const {
  if (form == StateEventForm::Stripped || !raw.is_object()) return std::nullopt;
  auto it = raw.find("origin_server_ts");
  if (it == raw.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

StateEventForm state_event_form(const nlohmann::json& raw, bool stripped) {
  if (stripped) return StateEventForm::Stripped;
  if (raw.is_object()) {
    auto u = raw.find("unsigned");
    if (u != raw.end() && u->is_object() && u->contains("redacted_because")) return StateEventForm::Redacted;
  }
  return StateEventForm::Full;
}

}  // namespace matrix
