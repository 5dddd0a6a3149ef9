#include "client/room_list/account_json_reads.hpp"

#include <optional>

namespace morvane_sdk_ffi::client::account {

namespace {

std::optional<std::string> account_data_text(matrix::Client& client, const char* type) {
  auto content = client.base().get_account_data(type);
  if (!content.ok() || !*content) return std::nullopt;
  try {
    return (*content)->dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // text that is not UTF-8 cannot be handed on
  }
}

}  // namespace

std::string read_prefs_json(matrix::Client& client) {
  return account_data_text(client, kPrefsEventType).value_or("{}");
}

std::string read_media_preview_config_json(matrix::Client& client) {
  if (auto stable = account_data_text(client, kMediaPreviewConfigType)) return *stable;
  return account_data_text(client, kMediaPreviewConfigUnstableType).value_or("{}");
}

}  // namespace morvane_sdk_ffi::client::account
