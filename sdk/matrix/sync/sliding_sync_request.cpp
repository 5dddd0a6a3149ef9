#include "matrix/sync/sliding_sync_types.hpp"

namespace matrix {
namespace {

using nlohmann::json;

json required_state_json(const std::vector<RequiredStateEntry>& entries) {
  json out = json::array();
  for (const auto& e : entries) out.push_back(json::array({e.type, e.state_key}));
  return out;
}

json room_types_json(const std::vector<std::optional<std::string>>& types) {
  json out = json::array();
  for (const auto& t : types) out.push_back(t ? json(*t) : json(nullptr));
  return out;
}

json filters_json(const SlidingSyncListFilters& f) {
  json out = json::object();
  if (f.is_dm) out["is_dm"] = *f.is_dm;
  if (f.is_invite) out["is_invite"] = *f.is_invite;
  if (f.spaces) out["spaces"] = *f.spaces;
  if (f.room_types) out["room_types"] = room_types_json(*f.room_types);
  if (f.not_room_types) out["not_room_types"] = room_types_json(*f.not_room_types);
  return out;
}

json list_json(const SlidingSyncListConfig& list) {
  json out = {
      {"required_state", required_state_json(list.required_state)},
      {"timeline_limit", list.timeline_limit},
  };
  if (!list.ranges.empty()) {
    json ranges = json::array();
    for (const auto& [first, last] : list.ranges) ranges.push_back(json::array({first, last}));
    out["ranges"] = std::move(ranges);
  }
  if (list.filters) out["filters"] = filters_json(*list.filters);
  return out;
}

json scoped_json(const ScopedExtensionConfig& c) {
  json out = {{"enabled", c.enabled}};
  if (c.lists) out["lists"] = *c.lists;
  if (c.rooms) out["rooms"] = *c.rooms;
  return out;
}

json extensions_json(const SlidingSyncExtensionsConfig& e) {
  json out = json::object();
  if (e.to_device) {
    json td = {{"enabled", e.to_device->enabled}};
    if (e.to_device->since) td["since"] = *e.to_device->since;
    if (e.to_device->limit) td["limit"] = *e.to_device->limit;
    out["to_device"] = std::move(td);
  }
  if (e.e2ee) out["e2ee"] = {{"enabled", e.e2ee->enabled}};
  if (e.account_data) out["account_data"] = scoped_json(*e.account_data);
  if (e.receipts) out["receipts"] = scoped_json(*e.receipts);
  if (e.typing) out["typing"] = scoped_json(*e.typing);
  return out;
}

std::string_view presence_name(SetPresence p) {
  switch (p) {
    case SetPresence::Online: return "online";
    case SetPresence::Offline: return "offline";
    case SetPresence::Unavailable: return "unavailable";
  }
  return "online";
}

}  // namespace

nlohmann::json sliding_sync_request_body(const SlidingSyncRequest& request) {
  json body = json::object();
  if (!request.conn_id.empty()) body["conn_id"] = request.conn_id;
  json lists = json::object();
  for (const auto& [name, list] : request.lists) lists[name] = list_json(list);
  body["lists"] = std::move(lists);
  json subs = json::object();
  for (const auto& [room_id, sub] : request.room_subscriptions)
    subs[room_id] = {{"required_state", required_state_json(sub.required_state)},
                     {"timeline_limit", sub.timeline_limit}};
  body["room_subscriptions"] = std::move(subs);
  body["extensions"] = extensions_json(request.extensions);
  return body;
}

QueryParams sliding_sync_request_query(const SlidingSyncRequest& request) {
  QueryParams query;
  if (request.pos) query.emplace_back("pos", *request.pos);
  query.emplace_back("timeout", std::to_string(request.timeout.count()));
  if (request.set_presence) query.emplace_back("set_presence", std::string(presence_name(*request.set_presence)));
  return query;
}

}  // namespace matrix
