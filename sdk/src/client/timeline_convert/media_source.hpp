#pragma once

// Media sources cross the engine interface as two texts: the mxc URL and the
// encryption text, which is empty for plain media and otherwise the compact
// JSON {"file": <encrypted-file object>}.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>

#include "matrix/timeline/media_source.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {

// (URL, encryption text).
using SourcePair = std::pair<std::string, std::string>;

// The encryption text of an encrypted-file object; empty when it cannot be
// serialised (text that is not UTF-8).
std::string encrypted_file_text(const nlohmann::json& file);

// The pair of an encrypted-file object: its "url" member (empty when it has
// none) and its encryption text.
SourcePair split_encrypted_file(const nlohmann::json& file);

SourcePair split_source(const matrix::MediaSource& source);
// Two empty texts when there is no source.
SourcePair split_source_opt(const std::optional<matrix::MediaSource>& source);

}  // namespace morvane_sdk_ffi::client::timeline_convert
