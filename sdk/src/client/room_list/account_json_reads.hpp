#pragma once

// The two account-data texts the room-list job hands to the application
// whenever they change: the program's own preferences and the media-preview
// configuration. Both read the library's local copy and never fail.

#include <string>

#include "matrix/client/client.hpp"

namespace morvane_sdk_ffi::client::account {

// Global account-data type of the program's own preferences.
inline constexpr const char* kPrefsEventType = "im.kestal.morvane";
inline constexpr const char* kMediaPreviewConfigType = "m.media_preview_config";
inline constexpr const char* kMediaPreviewConfigUnstableType = "io.element.msc4278.media_preview_config";

// The preferences content as JSON text; "{}" when absent or unreadable.
std::string read_prefs_json(matrix::Client& client);
// The stable media-preview configuration, else the unstable one, as JSON
// text; "{}" when neither is there.
std::string read_media_preview_config_json(matrix::Client& client);

}  // namespace morvane_sdk_ffi::client::account
