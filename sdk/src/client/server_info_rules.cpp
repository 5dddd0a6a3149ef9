#include "client/server_info_rules.hpp"

#include <algorithm>
#include <charconv>

namespace morvane_sdk_ffi::client {
namespace session {
namespace {

constexpr std::string_view kLoginPrefix = "m.login.";

std::optional<std::uint32_t> parse_u32(std::string_view digits) {
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<morvane_ffi::SpecVersionFfi> parse_spec_version(std::string_view text) {
  if (text.size() < 2 || text.front() != 'v') return std::nullopt;
  text.remove_prefix(1);
  const auto dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  auto major = parse_u32(text.substr(0, dot));
  auto minor = parse_u32(text.substr(dot + 1));
  if (!major || !minor) return std::nullopt;
  return morvane_ffi::SpecVersionFfi{*major, *minor};
}

const nlohmann::json* at_pointer(const nlohmann::json& value, const std::string& pointer) {
  const nlohmann::json* node = &value;
  // Walk by hand: json::contains(json_pointer) throws on some odd documents.
  std::string_view rest(pointer);
  while (!rest.empty()) {
    rest.remove_prefix(1);
    const auto slash = rest.find('/');
    const std::string key(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    if (!node->is_object()) return nullptr;
    auto it = node->find(key);
    if (it == node->end()) return nullptr;
    node = &*it;
  }
  return node;
}

std::optional<bool> bool_at(const nlohmann::json& value, const std::string& pointer) {
  const auto* node = at_pointer(value, pointer);
  if (!node || !node->is_boolean()) return std::nullopt;
  return node->get<bool>();
}

std::string string_at(const nlohmann::json& value, const std::string& pointer) {
  const auto* node = at_pointer(value, pointer);
  if (!node || !node->is_string()) return {};
  return node->get<std::string>();
}

std::string capability_pointer(std::string_view name) { return "/capabilities/" + std::string(name) + "/enabled"; }

// A capability the server answered for, or a missing one on a server that
// answered with an object: that counts as enabled.
bool capability_enabled(const nlohmann::json& caps, std::string_view name) {
  return bool_at(caps, capability_pointer(name)).value_or(caps.is_object());
}

bool has_feature(const std::optional<matrix::Versions>& versions, std::string_view flag) {
  return versions && versions->has_unstable_feature(flag);
}

}  // namespace

std::string base_url_of(std::string_view homeserver_url) {
  while (!homeserver_url.empty() && homeserver_url.back() == '/') homeserver_url.remove_suffix(1);
  return std::string(homeserver_url);
}

std::vector<std::string> parse_login_flows(const nlohmann::json& login) {
  std::vector<std::string> out;
  if (!login.is_object()) return out;
  auto flows = login.find("flows");
  if (flows == login.end() || !flows->is_array()) return out;
  for (const auto& flow : *flows) {
    if (!flow.is_object()) continue;
    auto type = flow.find("type");
    if (type == flow.end() || !type->is_string()) continue;
    std::string text = type->get<std::string>();
    if (text.size() >= kLoginPrefix.size() && text.compare(0, kLoginPrefix.size(), kLoginPrefix) == 0)
      text.erase(0, kLoginPrefix.size());
    if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
  }
  return out;
}

std::uint64_t parse_upload_limit(const nlohmann::json& media_config) {
  if (!media_config.is_object()) return 0;
  auto size = media_config.find("m.upload.size");
  if (size == media_config.end()) return 0;
  // Integers only: a float, even 1.0, is not a byte count.
  if (size->is_number_unsigned()) return size->get<std::uint64_t>();
  if (size->is_number_integer() && size->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(size->get<std::int64_t>());
  return 0;
}

bool preview_url_enabled(const nlohmann::json& caps) {
  if (auto stable = bool_at(caps, capability_pointer("m.preview_url"))) return *stable;
  if (auto unstable = bool_at(caps, capability_pointer("io.element.msc4452.preview_url"))) return *unstable;
  return true;
}

std::pair<std::string, std::string> parse_federation_version(const nlohmann::json& federation) {
  return {string_at(federation, "/server/name"), string_at(federation, "/server/version")};
}

std::vector<morvane_ffi::SpecVersionFfi> spec_versions(const std::vector<std::string>& texts) {
  std::vector<morvane_ffi::SpecVersionFfi> out;
  for (const auto& text : texts)
    if (auto v = parse_spec_version(text)) out.push_back(*v);
  auto less = [](const morvane_ffi::SpecVersionFfi& a, const morvane_ffi::SpecVersionFfi& b) {
    return a.major != b.major ? a.major < b.major : a.minor < b.minor;
  };
  std::sort(out.begin(), out.end(), less);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

morvane_ffi::ServerInfoFfi derive_server_info(const ProbeAnswers& a) {
  morvane_ffi::ServerInfoFfi info;
  info.ok = true;
  info.homeserver_url = a.base_url;
  if (a.versions) info.versions = spec_versions(a.versions->versions);

  info.jump_to_date = has_feature(a.versions, feature_flags::kJumpToDate);
  info.extended_profile_stable = has_feature(a.versions, feature_flags::kExtendedProfileStable);
  info.extended_profile = info.extended_profile_stable || has_feature(a.versions, feature_flags::kExtendedProfile);
  info.qr_login = has_feature(a.versions, feature_flags::kQrLogin);
  info.invite_reasons = has_feature(a.versions, feature_flags::kInviteReasons);
  info.mutual_rooms = a.versions && mutual_rooms::mutual_rooms_mode_for(*a.versions, info.versions) != 0;

  const bool caps_ok = a.caps.is_object();
  const auto* default_version = at_pointer(a.caps, "/capabilities/m.room_versions/default");
  if (default_version && default_version->is_string()) info.default_room_version = default_version->get<std::string>();
  info.profile_fields_enabled = capability_enabled(a.caps, "m.profile_fields");
  info.url_previews = caps_ok && preview_url_enabled(a.caps);
  info.can_change_password = capability_enabled(a.caps, "m.change_password");
  info.can_set_displayname = capability_enabled(a.caps, "m.set_displayname");
  info.can_set_avatar_url = capability_enabled(a.caps, "m.set_avatar_url");

  std::tie(info.server_name, info.server_version) = parse_federation_version(a.federation);
  info.max_upload_size = parse_upload_limit(a.media_config);
  info.login_flows = parse_login_flows(a.login);
  info.calls_available = a.calls_available;
  return info;
}

ProbeCellValues probe_cell_values(const ProbeAnswers& a, const morvane_ffi::ServerInfoFfi& info) {
  ProbeCellValues cells;
  if (info.extended_profile_stable)
    cells.profile_path_prefix = "/_matrix/client/v3";
  else if (has_feature(a.versions, feature_flags::kExtendedProfile))
    cells.profile_path_prefix = "/_matrix/client/unstable/" + std::string(feature_flags::kExtendedProfile);
  cells.invite_reasons_supported = info.invite_reasons;
  cells.mutual_rooms_mode = a.versions ? mutual_rooms::mutual_rooms_mode_for(*a.versions, info.versions) : 0;
  cells.server_url_previews = info.url_previews;
  return cells;
}

}  // namespace session

namespace mutual_rooms {

std::uint8_t mutual_rooms_mode_for(const matrix::Versions& features,
                                   const std::vector<morvane_ffi::SpecVersionFfi>& versions) {
  const bool stable_version = std::any_of(versions.begin(), versions.end(), [](const auto& v) {
    return v.major > 1 || (v.major == 1 && v.minor >= 19);
  });
  if (stable_version || features.has_unstable_feature(feature_flags::kMutualRoomsStable)) return 2;
  for (auto flag : {feature_flags::kMutualRoomsQuery, feature_flags::kMutualRoomsOld, feature_flags::kMutualRoomsBare})
    if (features.has_unstable_feature(flag)) return 1;
  return 0;
}

}  // namespace mutual_rooms
}  // namespace morvane_sdk_ffi::client
