#include "client/timeline_convert/media_source.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {

std::string encrypted_file_text(const nlohmann::json& file) {
  try {
    return nlohmann::json{{"file", file}}.dump();
  } catch (const nlohmann::json::exception&) {
    return {};
  }
}

SourcePair split_encrypted_file(const nlohmann::json& file) {
  std::string url;
  if (file.is_object()) {
    const auto it = file.find("url");
    if (it != file.end() && it->is_string()) url = it->get<std::string>();
  }
  return {std::move(url), encrypted_file_text(file)};
}

}  // namespace morvane_sdk_ffi::client::timeline_convert

namespace morvane_sdk_ffi::client::timeline_convert {

SourcePair split_source(const matrix::MediaSource& source) {
  if (!source.encrypted) return {source.url, {}};
  return {source.encrypted->url, encrypted_file_text(source.encrypted->to_json())};
}

SourcePair split_source_opt(const std::optional<matrix::MediaSource>& source) {
  if (!source) return {};
  return split_source(*source);
}

}  // namespace morvane_sdk_ffi::client::timeline_convert
