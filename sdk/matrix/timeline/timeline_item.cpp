#include "matrix/timeline/timeline_item.hpp"

namespace matrix {

std::optional<std::string> EventItem::event_id() const {
  if (const auto* remote = std::get_if<RemoteEvent>(&origin)) return remote->event_id;
  const auto& echo = std::get<LocalEcho>(origin);
  if (const auto* sent = std::get_if<SentEvent>(&echo.send_state)) return sent->event_id;
  return std::nullopt;
}

std::optional<std::string> EventItem::transaction_id() const {
  if (const auto* echo = std::get_if<LocalEcho>(&origin)) return echo->transaction_id;
  return std::nullopt;
}

}  // namespace matrix
