#pragma once

// Application twins of the remaining shared records and their conversions.

#include <cstdint>
#include <string>
#include <vector>

#include "app/ffi_vec.hpp"
#include "app/param_schema.hpp"
#include "morvane_ffi/shared_records.hpp"

namespace morvane {

struct VerificationEmoji {
  std::string symbol;
  std::string description;

  friend bool operator==(const VerificationEmoji&, const VerificationEmoji&) = default;
};

struct VerificationSas {
  std::vector<VerificationEmoji> emojis;
  std::uint16_t decimal_1 = 0;
  std::uint16_t decimal_2 = 0;
  std::uint16_t decimal_3 = 0;

  friend bool operator==(const VerificationSas&, const VerificationSas&) = default;
};

// What the create-room form fills.
struct RoomCreateOptions {
  std::string name;
  std::string topic;
  std::string alias;
  std::string preset = "private";
  bool encrypted = false;
  bool is_space = false;
  bool is_call_room = false;
  std::vector<std::string> invitees;
  std::string invite_reason;
};

// What the export controller fills from the export dialog.
struct RoomExportOptions {
  std::string output_dir;
  // "html" or "txt".
  std::string format;
  // Images are embedded only in HTML exports.
  bool include_images = false;
  bool package_zip = false;
  std::uint64_t stop_at_ts_ms = 0;
  std::uint32_t options_value = 0;
  std::vector<std::string> labels;
  std::string options_text;
};

struct RoomExportCheckpoint {
  bool found = false;
  std::string room_id;
  std::string out_path;
  std::string format;
  std::string oldest_event_id;
  std::uint64_t oldest_ts_ms = 0;
  std::uint64_t events_written = 0;
  std::uint64_t updated_at_secs = 0;

  friend bool operator==(const RoomExportCheckpoint&, const RoomExportCheckpoint&) = default;
};

struct CommandParameter {
  std::string name;
  // `unsupported` when the engine's schema text cannot be read.
  ParamSchema schema;
  std::string param_text;
  bool optional = false;
};

struct CommandDescription {
  std::string command;
  std::string sender;
  std::string sender_display_name;
  std::string state_key;
  std::string room_id;
  std::vector<CommandParameter> parameters;
  std::string description;
  bool valid = false;
};

struct ImagePack {
  std::string pack_id;
  std::string display_name;
  std::string avatar_url;
  std::string attribution;
  // Masked to its two low bits.
  std::uint8_t usage = 0;
  bool is_room_pack = false;
  std::string pack_room_id;
  std::string pack_state_key;
  bool enabled_everywhere = false;

  friend bool operator==(const ImagePack&, const ImagePack&) = default;
};

struct ImagePackImage {
  std::string pack_id;
  std::string shortcode;
  std::string url;
  std::string body;
  std::string info_json;
  // Masked to its two low bits.
  std::uint8_t usage = 0;
  bool is_favorite = false;

  friend bool operator==(const ImagePackImage&, const ImagePackImage&) = default;
};

struct QrGrantBitmap {
  bool ok = false;
  std::string error;
  std::vector<std::uint8_t> modules;
  std::uint32_t size = 0;

  friend bool operator==(const QrGrantBitmap&, const QrGrantBitmap&) = default;
};

struct DeleteDeviceBegin {
  std::uint8_t status = 0;
  std::string error;
  bool needs_auth = false;
  std::string fallback_url;
  std::string session;

  friend bool operator==(const DeleteDeviceBegin&, const DeleteDeviceBegin&) = default;
};

struct Device {
  std::string device_id;
  std::string display_name;
  std::string last_seen_ip;
  std::int64_t last_seen_ts = 0;
  // 0 unknown, 1 not verified, 2 verified.
  std::uint8_t verification = 0;
  bool is_current = false;

  friend bool operator==(const Device&, const Device&) = default;
};

struct UpdateResult {
  bool update_available = false;
  std::string latest_version;
  std::string page_url;

  friend bool operator==(const UpdateResult&, const UpdateResult&) = default;
};

struct ServerListEntry {
  std::string name;
  std::string client_domain;
  std::string homepage;
  std::string description;
  std::string staff_jur;
  std::vector<std::string> languages;
  std::string software;
  std::string reg_method;
  std::string reg_link;
  std::string rules;
  std::string privacy;
  bool longstanding = false;
  bool online_status = false;
  bool sliding_sync = false;

  friend bool operator==(const ServerListEntry&, const ServerListEntry&) = default;
};

VerificationEmoji from_ffi(const morvane_ffi::VerificationEmoji& e);
VerificationSas from_ffi(const morvane_ffi::VerificationSas& s);
RoomExportCheckpoint from_ffi(const morvane_ffi::RoomExportCheckpointFfi& c);
// Never fails: an unreadable schema leaves the default (unsupported) schema.
CommandParameter from_ffi(const morvane_ffi::CommandParameterFfi& p);
CommandDescription from_ffi(const morvane_ffi::CommandDescriptionFfi& d);
ImagePack from_ffi(const morvane_ffi::ImagePackFfi& p);
ImagePackImage from_ffi(const morvane_ffi::ImageEntryFfi& e);
QrGrantBitmap from_ffi(const morvane_ffi::QrGrantBitmap& q);
DeleteDeviceBegin from_ffi(const morvane_ffi::DeleteDeviceBegin& d);
// A verification code the application does not know becomes 0 (unknown).
Device from_ffi(const morvane_ffi::DeviceFfi& d);
UpdateResult from_ffi(const morvane_ffi::UpdateResultFfi& u);
ServerListEntry from_ffi(const morvane_ffi::ServerListEntryFfi& e);

// `output_dir` is made valid UTF-8; images are sent only with the HTML format.
morvane_ffi::RoomExportOptionsFfi to_ffi(const RoomExportOptions& o);
morvane_ffi::RoomCreateOptionsFfi to_ffi(const RoomCreateOptions& o);

extern template std::vector<VerificationEmoji> ffi_vec(const std::vector<morvane_ffi::VerificationEmoji>&);
extern template std::vector<CommandParameter> ffi_vec(const std::vector<morvane_ffi::CommandParameterFfi>&);
extern template std::vector<CommandDescription> ffi_vec(const std::vector<morvane_ffi::CommandDescriptionFfi>&);
extern template std::vector<ImagePack> ffi_vec(const std::vector<morvane_ffi::ImagePackFfi>&);
extern template std::vector<ImagePackImage> ffi_vec(const std::vector<morvane_ffi::ImageEntryFfi>&);
extern template std::vector<ServerListEntry> ffi_vec(const std::vector<morvane_ffi::ServerListEntryFfi>&);
extern template std::vector<Device> ffi_vec(const std::vector<morvane_ffi::DeviceFfi>&);

}  // namespace morvane
