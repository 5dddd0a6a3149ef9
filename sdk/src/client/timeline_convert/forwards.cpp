#include "client/timeline_convert/forwards.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "client/session_envelope.hpp"
#include "matrix/api/room_id.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {
namespace {

// "$" and an opaque id of printable ASCII without spaces.
bool is_event_id(std::string_view id) {
  if (id.size() < 2 || id.size() > 255 || id.front() != '$') return false;
  return std::all_of(id.begin() + 1, id.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

}  // namespace

std::optional<ForwardView> original_forward(const matrix::EventItem& item, std::string_view event_type) {
  if (!item.original_json || !msc4553::mentions_forward_key(*item.original_json)) return std::nullopt;
  const auto event = nlohmann::json::parse(*item.original_json, nullptr, /*allow_exceptions=*/false);
  if (event.is_discarded() || !event.is_object()) return std::nullopt;
  const auto content = event.find("content");
  return msc4553::parse(content == event.end() ? nlohmann::json() : *content, event_type);
}

std::optional<morvane_ffi::TimelineEvent> forwarded_message_fields(const ForwardView&) { return std::nullopt; }

std::optional<morvane_ffi::TimelineEvent> forwarded_sticker_fields(const ForwardView&) { return std::nullopt; }

asio::awaitable<bool> forwarded_origin_verified(std::shared_ptr<matrix::Room>, const ForwardView&) {
  co_return false;
}

asio::awaitable<std::string> forwarded_sender_name(std::shared_ptr<matrix::Room>, const ForwardView&) {
  co_return std::string();
}

void apply_forward(morvane_ffi::TimelineEvent& event, const ForwardView& view, std::string sender_name,
                   bool verified) {
  event.is_forwarded = true;
  if (verified && view.sender && session::is_valid_user_id(*view.sender)) {
    event.forward_sender = *view.sender;
    event.forward_sender_name = std::move(sender_name);
  }
  if (view.room_id && matrix::parse_room_id(*view.room_id)) event.forward_room_id = *view.room_id;
  if (view.event_id && is_event_id(*view.event_id)) event.forward_event_id = *view.event_id;
  if (view.origin_server_ts && *view.origin_server_ts > 0) {
    event.forward_ts_ms = static_cast<std::uint64_t>(*view.origin_server_ts);
  }
}

}  // namespace morvane_sdk_ffi::client::timeline_convert
