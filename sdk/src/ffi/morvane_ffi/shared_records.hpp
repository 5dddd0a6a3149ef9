#pragma once

// The remaining records that cross the engine interface: verification, room
// creation, history export, bot commands, image packs, sign-in and account
// management, and the results of the free functions for links and file checks.

#include <cstdint>
#include <string>
#include <vector>

namespace morvane_ffi {

// --- Verification ---------------------------------------------------------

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

// --- Room creation and history export (application to engine) ---------------

struct RoomCreateOptionsFfi {
  std::string name;
  std::string topic;
  std::string alias;
  // "private" or "public".
  std::string preset;
  bool encrypted = false;
  bool is_space = false;
  bool is_call_room = false;
  std::vector<std::string> invitees;
  std::string invite_reason;

  friend bool operator==(const RoomCreateOptionsFfi&, const RoomCreateOptionsFfi&) = default;
};

struct RoomExportOptionsFfi {
  std::string output_dir;
  // "html" or "txt".
  std::string format;
  bool include_images = false;
  bool package_zip = false;
  // 0: all history.
  std::uint64_t stop_at_ts_ms = 0;
  std::uint32_t options_value = 0;
  // Translated texts the export writes; the engine picks them by position.
  std::vector<std::string> labels;
  std::string options_text;

  friend bool operator==(const RoomExportOptionsFfi&, const RoomExportOptionsFfi&) = default;
};

// An interrupted export of a room; every field but `found` is empty or 0 when
// there is none.
struct RoomExportCheckpointFfi {
  bool found = false;
  std::string room_id;
  std::string out_path;
  std::string format;
  std::string oldest_event_id;
  std::uint64_t oldest_ts_ms = 0;
  std::uint64_t events_written = 0;
  std::uint64_t updated_at_secs = 0;

  friend bool operator==(const RoomExportCheckpointFfi&, const RoomExportCheckpointFfi&) = default;
};

// --- Bot commands -----------------------------------------------------------

struct CommandParameterFfi {
  std::string name;
  // The value schema as JSON.
  std::string schema_json;
  std::string param_text;
  bool optional = false;

  friend bool operator==(const CommandParameterFfi&, const CommandParameterFfi&) = default;
};

struct CommandDescriptionFfi {
  // The word typed after the slash.
  std::string command;
  // The bot that declared it.
  std::string sender;
  std::string sender_display_name;
  std::string state_key;
  std::string room_id;
  std::vector<CommandParameterFfi> parameters;
  std::string description;
  // The description obeys the command rules.
  bool valid = false;

  friend bool operator==(const CommandDescriptionFfi&, const CommandDescriptionFfi&) = default;
};

// --- Image packs ------------------------------------------------------------

struct ImagePackFfi {
  // "user", or "room:..." for a pack defined in a room.
  std::string pack_id;
  std::string display_name;
  // Empty unless a valid mxc URI.
  std::string avatar_url;
  std::string attribution;
  // Only the low two bits mean anything.
  std::uint8_t usage = 0;
  // "user" or "room".
  std::string source;
  std::string pack_room_id;
  std::string pack_state_key;
  bool enabled_everywhere = false;

  friend bool operator==(const ImagePackFfi&, const ImagePackFfi&) = default;
};

struct ImageEntryFfi {
  std::string pack_id;
  std::string shortcode;
  std::string url;
  std::string body;
  std::string info_json;
  // Only the low two bits mean anything.
  std::uint8_t usage = 0;
  bool is_favorite = false;

  friend bool operator==(const ImageEntryFfi&, const ImageEntryFfi&) = default;
};

// --- Sign-in and account ----------------------------------------------------

// A QR code as an RGBA image of size x size pixels, rows from the top.
struct QrGrantBitmap {
  std::uint8_t ok = 0;
  std::string error;
  std::vector<std::uint8_t> modules;
  std::uint32_t size = 0;

  friend bool operator==(const QrGrantBitmap&, const QrGrantBitmap&) = default;
};

struct OAuthBegin {
  std::uint8_t ok = 0;
  std::string error;
  // The address to open in the browser.
  std::string url;
  std::string flow_text;

  friend bool operator==(const OAuthBegin&, const OAuthBegin&) = default;
};

struct DeleteDeviceBegin {
  // 1 on success (deleted, or authentication needed), 0 on failure.
  std::uint8_t status = 0;
  std::string error;
  bool needs_auth = false;
  std::string fallback_url;
  std::string session;

  friend bool operator==(const DeleteDeviceBegin&, const DeleteDeviceBegin&) = default;
};

// One device of the signed-in account (list_devices).
struct DeviceFfi {
  std::string device_id;
  // Empty when the device has no name.
  std::string display_name;
  // Empty when the server gives none.
  std::string last_seen_ip;
  // Milliseconds since the Unix epoch; 0 when never seen.
  std::int64_t last_seen_ts = 0;
  // 0 not determined, 1 not verified, 2 verified.
  std::uint8_t verification = 0;
  // The device this engine object runs as.
  bool is_current = false;

  friend bool operator==(const DeviceFfi&, const DeviceFfi&) = default;
};

// Answer of a release check: false and two empty texts when nothing newer
// was found or the check failed.
struct UpdateResultFfi {
  bool update_available = false;
  std::string latest_version;
  // The page to open for the newer release.
  std::string page_url;

  friend bool operator==(const UpdateResultFfi&, const UpdateResultFfi&) = default;
};

struct ServerListEntryFfi {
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

  friend bool operator==(const ServerListEntryFfi&, const ServerListEntryFfi&) = default;
};

struct ServerListFfi {
  std::vector<ServerListEntryFfi> entries;
  // False only when neither the network nor the cache gave a list.
  bool ok = false;
  bool from_cache = false;
  std::string provider_name;
  std::string provider_url;

  friend bool operator==(const ServerListFfi&, const ServerListFfi&) = default;
};

// --- Results of free functions ----------------------------------------------

struct MatrixLinkResult {
  // 0 not a Matrix link, 1 room id, 2 room alias, 3 user id, 4 room id with event.
  std::uint8_t kind = 0;
  std::string identifier;
  std::string event_id;
  std::vector<std::string> via;

  friend bool operator==(const MatrixLinkResult&, const MatrixLinkResult&) = default;
};

struct MediaTypeCheckFfi {
  // 0 all agree, 1 extension mismatch, 2 content mismatch, 3 executable, 4 nothing to warn about.
  std::uint8_t verdict = 0;
  std::string name_extension;
  std::string declared_type;
  std::string detected_type;
  std::string fitting_extension;
  std::string safe_name;
  std::string renamed_name;
  std::string effective_type;

  friend bool operator==(const MediaTypeCheckFfi&, const MediaTypeCheckFfi&) = default;
};

}  // namespace morvane_ffi
