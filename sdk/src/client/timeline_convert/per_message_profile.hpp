#pragma once

// Per-message profiles (MSC4144): a message or sticker may name, inside its
// content, a display name and avatar that apply to that one event, and may
// start its body with a fallback naming that profile for clients that do not
// know the feature.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace morvane_sdk_ffi::client::msc4144 {

// The profile clears the avatar ("avatar_url" is the empty string).
struct AvatarCleared {
  friend bool operator==(const AvatarCleared&, const AvatarCleared&) = default;
};
// A plain avatar: an mxc URI.
struct AvatarUrl {
  std::string url;
  friend bool operator==(const AvatarUrl&, const AvatarUrl&) = default;
};
// An encrypted avatar: the encrypted-file object as it came, already checked.
struct AvatarFile {
  nlohmann::json file;
  friend bool operator==(const AvatarFile&, const AvatarFile&) = default;
};
// monostate: the profile says nothing about the avatar.
using Avatar = std::variant<std::monostate, AvatarCleared, AvatarUrl, AvatarFile>;

struct Profile {
  // 1 to 255 bytes, no NUL.
  std::string id;
  // At most 255 bytes, no NUL.
  std::optional<std::string> displayname;
  Avatar avatar;
  bool has_fallback = false;

  friend bool operator==(const Profile&, const Profile&) = default;
};

// The content's "m.per_message_profile", else its
// "com.zezevi.per_message_profile", when that member is an object and passes
// the checks; nullopt otherwise.
std::optional<Profile> parse(const nlohmann::json& content);

// Whether the body may be stripped of the profile's fallback: only when the
// profile has a display name and says the body carries a fallback, for text
// kinds always, for media only when the body is a caption (differs from the
// file name).
bool strips_fallback(const nlohmann::json& content, const Profile& profile);

// `html` without the fallback element (a <strong data-mx-profile-fallback>)
// at its start, after any <mx-reply> block; nullopt when it has none.
std::optional<std::string> strip_html_fallback(std::string_view html);

// An mxc URI of the form "mxc://server/media-id" with a media id made of
// letters, digits, "-" and "_".
bool is_valid_mxc_uri(std::string_view uri);

// Whether `file` reads as a Matrix encrypted-file object whose "url" is a
// valid mxc URI.
bool is_encrypted_file(const nlohmann::json& file);

}  // namespace morvane_sdk_ffi::client::msc4144
