#include "app/shared_records.hpp"

#include <exception>

#include "app/ffi_vec_impl.hpp"
#include "app/text_encoding.hpp"

namespace morvane {

VerificationEmoji from_ffi(const morvane_ffi::VerificationEmoji& e) { return {e.symbol, e.description}; }

template std::vector<VerificationEmoji> ffi_vec(const std::vector<morvane_ffi::VerificationEmoji>&);

VerificationSas from_ffi(const morvane_ffi::VerificationSas& s) {
  return {ffi_vec<VerificationEmoji>(s.emojis), s.decimal_1, s.decimal_2, s.decimal_3};
}

RoomExportCheckpoint from_ffi(const morvane_ffi::RoomExportCheckpointFfi& c) {
  return {c.found,        c.room_id,        c.out_path,       c.format,
          c.oldest_event_id, c.oldest_ts_ms, c.events_written, c.updated_at_secs};
}

CommandParameter from_ffi(const morvane_ffi::CommandParameterFfi& p) {
  CommandParameter out;
  out.name = p.name;
  out.param_text = p.param_text;
  out.optional = p.optional;
  // A bot's schema is outside input: whatever is wrong with it, the command
  // stays usable with an unsupported schema.
  try {
    const auto json = nlohmann::json::parse(p.schema_json, nullptr, /*allow_exceptions=*/false);
    if (!json.is_discarded()) out.schema = parse_param_schema(json);
  } catch (const nlohmann::json::exception&) {
    out.schema = ParamSchema{};
  }
  return out;
}

template std::vector<CommandParameter> ffi_vec(const std::vector<morvane_ffi::CommandParameterFfi>&);

CommandDescription from_ffi(const morvane_ffi::CommandDescriptionFfi& d) {
  return {d.command, d.sender,      d.sender_display_name, d.state_key, d.room_id,
          ffi_vec<CommandParameter>(d.parameters), d.description, d.valid};
}

ImagePack from_ffi(const morvane_ffi::ImagePackFfi& p) {
  return {p.pack_id,
          p.display_name,
          p.avatar_url,
          p.attribution,
          static_cast<std::uint8_t>(p.usage & 3u),
          p.source == "room",
          p.pack_room_id,
          p.pack_state_key,
          p.enabled_everywhere};
}

ImagePackImage from_ffi(const morvane_ffi::ImageEntryFfi& e) {
  return {e.pack_id, e.shortcode, e.url, e.body, e.info_json, static_cast<std::uint8_t>(e.usage & 3u), e.is_favorite};
}

QrGrantBitmap from_ffi(const morvane_ffi::QrGrantBitmap& q) { return {q.ok != 0, q.error, q.modules, q.size}; }

DeleteDeviceBegin from_ffi(const morvane_ffi::DeleteDeviceBegin& d) {
  return {d.status, d.error, d.needs_auth, d.fallback_url, d.session};
}

Device from_ffi(const morvane_ffi::DeviceFfi& d) {
  const std::uint8_t verification = d.verification <= 2 ? d.verification : 0;
  return {d.device_id, d.display_name, d.last_seen_ip, d.last_seen_ts, verification, d.is_current};
}

template std::vector<Device> ffi_vec(const std::vector<morvane_ffi::DeviceFfi>&);

UpdateResult from_ffi(const morvane_ffi::UpdateResultFfi& u) {
  return {u.update_available, u.latest_version, u.page_url};
}

ServerListEntry from_ffi(const morvane_ffi::ServerListEntryFfi& e) {
  return {e.name,       e.client_domain, e.homepage, e.description, e.staff_jur,    e.languages,     e.software,
          e.reg_method, e.reg_link,      e.rules,    e.privacy,     e.longstanding, e.online_status, e.sliding_sync};
}

morvane_ffi::RoomExportOptionsFfi to_ffi(const RoomExportOptions& o) {
  return {utf8_lossy(o.output_dir),
          o.format,
          o.include_images && o.format == "html",
          o.package_zip,
          o.stop_at_ts_ms,
          o.options_value,
          o.labels,
          o.options_text};
}

morvane_ffi::RoomCreateOptionsFfi to_ffi(const RoomCreateOptions& o) {
  return {o.name, o.topic, o.alias, o.preset, o.encrypted, o.is_space, o.is_call_room, o.invitees, o.invite_reason};
}

template std::vector<CommandDescription> ffi_vec(const std::vector<morvane_ffi::CommandDescriptionFfi>&);
template std::vector<ImagePack> ffi_vec(const std::vector<morvane_ffi::ImagePackFfi>&);
template std::vector<ImagePackImage> ffi_vec(const std::vector<morvane_ffi::ImageEntryFfi>&);
template std::vector<ServerListEntry> ffi_vec(const std::vector<morvane_ffi::ServerListEntryFfi>&);

}  // namespace morvane
