#include "matrix/sync/sync_processing.hpp"

namespace matrix {

std::vector<ToDeviceEvent> to_device_events_of(const SlidingSyncResponse& response) {
  std::vector<ToDeviceEvent> out;
  if (!response.extensions.to_device) return out;
  for (const auto& raw : response.extensions.to_device->events) {
    if (!raw.is_object()) continue;
    auto type = raw.find("type");
    auto sender = raw.find("sender");
    if (type == raw.end() || !type->is_string()) continue;
    ToDeviceEvent event;
    event.type = type->get<std::string>();
    if (sender != raw.end() && sender->is_string()) event.sender = sender->get<std::string>();
    auto content = raw.find("content");
    event.content = content != raw.end() && content->is_object() ? *content : nlohmann::json::object();
    event.raw = raw;
    out.push_back(std::move(event));
  }
  return out;
}

void process_sync_update(BaseClient& base, SyncEncryption* encryption, const SlidingSyncUpdate& update,
                         const std::string& own_user_id) {
  std::vector<ToDeviceEvent> to_device =
      encryption ? encryption->receive_sync_response(update.response) : to_device_events_of(update.response);
  base.process_to_device(to_device);
  // Only now is the position past these events worth keeping.
  if (update.response.extensions.to_device) base.set_to_device_since(update.response.extensions.to_device->next_batch);
  base.process_response(update.response, update.connection_reset, own_user_id);
}

}  // namespace matrix
