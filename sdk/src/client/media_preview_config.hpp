#pragma once

// The account-wide media-preview policy: whether media in rooms may be shown
// automatically and whether invite avatars may be. Stored as account data
// under a stable and an unstable type; reads take the stable one first,
// writes write both.

#include <cstdint>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "matrix/client/client.hpp"

namespace morvane_sdk_ffi::media_preview {

// 0 off, 1 private, 2 on.
inline constexpr std::uint8_t kModeOff = 0;
inline constexpr std::uint8_t kModePrivate = 1;
inline constexpr std::uint8_t kModeOn = 2;

// Every code above 1 is "on".
std::uint8_t normalize_mode(std::uint8_t mode);

// The stored content as (invite avatars, mode). "media_previews": absent or
// "on" 2, "private" 1, anything else 0; "invite_avatars": absent or "on"
// true, anything else false. Words compare exactly, case included.
std::pair<bool, std::uint8_t> parse_global(const nlohmann::json& content);

// {"invite_avatars":"on"|"off","media_previews":"off"|"private"|"on"}.
nlohmann::json serialize(bool invite_avatars, std::uint8_t mode);

}  // namespace morvane_sdk_ffi::media_preview

namespace morvane_sdk_ffi::client::account {

// The policy from the library's local copy; mode 2 with invite avatars when
// the account has none.
std::pair<bool, std::uint8_t> read_media_preview_config(matrix::Client& client);

// The text handed to the application: exactly
// {"media_previews":<mode>,"invite_avatars":<true|false>}.
std::string media_preview_answer(bool invite_avatars, std::uint8_t mode);

}  // namespace morvane_sdk_ffi::client::account
