#include "client/timeline_convert/profile_view.hpp"

#include <nlohmann/json.hpp>

#include "client/room_list/preview_text.hpp"
#include "client/text_utils/text_utils.hpp"
#include "client/timeline_convert/media_source.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {
namespace {

using nlohmann::json;

const json* at_pointer(const json& root, const char* pointer) {
  const json::json_pointer ptr(pointer);
  if (!root.contains(ptr)) return nullptr;
  return &root.at(ptr);
}

}  // namespace

SenderProfileView sender_profile_ffi(const matrix::SenderProfile& profile) {
  const auto* ready = std::get_if<matrix::ProfileReady>(&profile);
  if (ready == nullptr) return {};
  SenderProfileView view;
  if (ready->display_name) view.display_name = text_utils::strip_bidi_overrides(*ready->display_name);
  view.name_ambiguous = ready->display_name && !ready->display_name->empty() && ready->display_name_ambiguous;
  view.avatar_url = ready->avatar_url.value_or("");
  if (ready->status) {
    view.status_emoji = ready->status->emoji;
    view.status_text = ready->status->text;
  }
  return view;
}

void apply_sender_profile(morvane_ffi::TimelineEvent& event, const SenderProfileView& view) {
  event.sender_display_name = view.display_name;
  event.sender_name_ambiguous = view.name_ambiguous;
  event.sender_avatar_url = view.avatar_url;
  event.sender_status_emoji = view.status_emoji;
  event.sender_status_text = view.status_text;
}

std::optional<ProfileView> latest_profile(const matrix::EventItem& item) {
  const auto& raw = item.latest_json();
  if (!raw) return std::nullopt;
  return profile_view_from_json(*raw);
}

std::optional<ProfileView> profile_view_from_json(std::string_view latest_raw_json) {
  if (latest_raw_json.find("m.per_message_profile") == std::string_view::npos &&
      latest_raw_json.find("com.zezevi.per_message_profile") == std::string_view::npos) {
    return std::nullopt;
  }
  const json event = json::parse(latest_raw_json, nullptr, /*allow_exceptions=*/false);
  if (event.is_discarded() || !event.is_object()) return std::nullopt;

  const json* rel_type = at_pointer(event, "/content/m.relates_to/rel_type");
  const bool is_edit = rel_type != nullptr && rel_type->is_string() && *rel_type == "m.replace";
  const json* content = at_pointer(event, is_edit ? "/content/m.new_content" : "/content");
  if (content == nullptr) return std::nullopt;

  auto profile = msc4144::parse(*content);
  if (!profile) return std::nullopt;
  ProfileView view;
  view.strips_fallback = msc4144::strips_fallback(*content, *profile);
  view.is_reply = at_pointer(event, "/content/m.relates_to/m.in_reply_to") != nullptr;
  view.profile = std::move(*profile);
  return view;
}

void apply_profile(morvane_ffi::TimelineEvent& event, const msc4144::Profile& profile) {
  event.profile_id = profile.id;
  event.profile_display_name =
      profile.displayname ? text_utils::strip_bidi_overrides(*profile.displayname) : std::string();
  event.profile_has_avatar = !std::holds_alternative<std::monostate>(profile.avatar);
  event.profile_avatar_url.clear();
  event.profile_avatar_encryption.clear();
  if (const auto* url = std::get_if<msc4144::AvatarUrl>(&profile.avatar)) {
    event.profile_avatar_url = url->url;
  } else if (const auto* file = std::get_if<msc4144::AvatarFile>(&profile.avatar)) {
    std::tie(event.profile_avatar_url, event.profile_avatar_encryption) = split_encrypted_file(file->file);
  }
}

void strip_profile_fallback_body(morvane_ffi::TimelineEvent& event, const ProfileView& view) {
  if (!view.profile.displayname) return;
  const std::string prefix = *view.profile.displayname + ": ";
  const std::string_view body = event.body;
  if (body.starts_with(prefix)) {
    event.body = std::string(body.substr(prefix.size()));
    return;
  }
  if (!view.is_reply) return;
  const std::string_view rest = strip_plain_reply_fallback(body);
  if (rest.size() == body.size() || !rest.starts_with(prefix)) return;
  event.body = std::string(rest.substr(prefix.size()));
}

}  // namespace morvane_sdk_ffi::client::timeline_convert
