#pragma once

// How the capability probe reads the homeserver's answers: pure functions
// over parsed JSON, so every rule is tested without a server.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/api/api_types.hpp"
#include "morvane_ffi/server_info.hpp"

namespace morvane_sdk_ffi::client {

namespace feature_flags {
inline constexpr std::string_view kJumpToDate = "org.matrix.msc3030";
inline constexpr std::string_view kQrLogin = "org.matrix.msc4108";
inline constexpr std::string_view kExtendedProfile = "uk.tcpip.msc4133";
inline constexpr std::string_view kExtendedProfileStable = "uk.tcpip.msc4133.stable";
inline constexpr std::string_view kInviteReasons = "org.matrix.msc4491";
inline constexpr std::string_view kMutualRoomsStable = "uk.half-shot.msc2666.query_mutual_rooms.stable";
inline constexpr std::string_view kMutualRoomsQuery = "uk.half-shot.msc2666.query_mutual_rooms";
inline constexpr std::string_view kMutualRoomsOld = "uk.half-shot.msc2666.mutual_rooms";
inline constexpr std::string_view kMutualRoomsBare = "uk.half-shot.msc2666";
}  // namespace feature_flags

namespace session {

// The homeserver URL without any trailing "/".
std::string base_url_of(std::string_view homeserver_url);

// Flow types of a "/_matrix/client/v3/login" answer in the server's order,
// each once, with "m.login." removed.
std::vector<std::string> parse_login_flows(const nlohmann::json& login);
// "m.upload.size" of a media configuration when it is a non-negative integer,
// else 0.
std::uint64_t parse_upload_limit(const nlohmann::json& media_config);
// The "m.preview_url" capability, else its unstable twin, else true.
bool preview_url_enabled(const nlohmann::json& caps);
// Name and version of the server software from the federation version answer.
std::pair<std::string, std::string> parse_federation_version(const nlohmann::json& federation);
// "vMAJOR.MINOR" texts as numbers, ascending and each once; anything else
// (the "r0" era, odd texts) is left out.
std::vector<morvane_ffi::SpecVersionFfi> spec_versions(const std::vector<std::string>& texts);

// Everything the probe fetched. JSON null stands for an answer that failed.
struct ProbeAnswers {
  std::string base_url;
  // Absent when the supported-versions query failed.
  std::optional<matrix::Versions> versions;
  // The capabilities answer; null unless the server answered with a success.
  nlohmann::json caps;
  nlohmann::json federation;
  nlohmann::json media_config;
  nlohmann::json login;
  bool calls_available = false;
};

// What the probe leaves in the engine object for other operations; only
// written after a successful supported-versions query.
struct ProbeCellValues {
  std::optional<std::string> profile_path_prefix;
  bool invite_reasons_supported = false;
  std::uint8_t mutual_rooms_mode = 0;
  bool server_url_previews = false;
};

morvane_ffi::ServerInfoFfi derive_server_info(const ProbeAnswers& answers);
// The values for the cells, from the record derive_server_info made of the
// same answers.
ProbeCellValues probe_cell_values(const ProbeAnswers& answers, const morvane_ffi::ServerInfoFfi& info);

}  // namespace session

namespace mutual_rooms {

// 0 none, 1 unstable endpoint, 2 stable endpoint.
std::uint8_t mutual_rooms_mode_for(const matrix::Versions& features,
                                   const std::vector<morvane_ffi::SpecVersionFfi>& versions);

}  // namespace mutual_rooms

}  // namespace morvane_sdk_ffi::client
