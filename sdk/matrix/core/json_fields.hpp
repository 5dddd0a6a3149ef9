#pragma once

// Non-throwing readers of event JSON members. A
// member of the wrong type reads as absent; callers that need a member
// report its absence themselves.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace matrix::json_fields {

inline const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

inline const nlohmann::json* object_member(const nlohmann::json& object, std::string_view key) {
  const auto* value = member(object, key);
  return value && value->is_object() ? value : nullptr;
}

inline std::optional<std::string> string_member(const nlohmann::json& object, std::string_view key) {
  const auto* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get_ref<const std::string&>();
}

inline std::optional<bool> bool_member(const nlohmann::json& object, std::string_view key) {
  const auto* value = member(object, key);
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

// A non-negative number. Some clients write sizes and durations as floats;
// those are truncated. Negative, non-finite or non-numeric values read as absent.
inline std::optional<std::uint64_t> as_unsigned(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v < 0) return std::nullopt;
    return static_cast<std::uint64_t>(v);
  }
  if (value.is_number_float()) {
    const double v = value.get<double>();
    if (!std::isfinite(v) || v < 0 || v >= 18446744073709551615.0) return std::nullopt;
    return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

inline std::optional<std::uint64_t> unsigned_member(const nlohmann::json& object, std::string_view key) {
  const auto* value = member(object, key);
  if (!value) return std::nullopt;
  return as_unsigned(*value);
}

// An array of strings; null when absent, not an array, or any element is not a string.
inline std::optional<std::vector<std::string>> strings_member(const nlohmann::json& object, std::string_view key) {
  const auto* value = member(object, key);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(value->size());
  for (const auto& element : *value) {
    if (!element.is_string()) return std::nullopt;
    out.push_back(element.get<std::string>());
  }
  return out;
}

// The server marks an event whose content a redaction removed.
inline bool is_redacted_event(const nlohmann::json& event) {
  const auto* unsigned_data = object_member(event, "unsigned");
  return unsigned_data && member(*unsigned_data, "redacted_because") != nullptr;
}

// The JSON text of a value; invalid UTF-8 is replaced rather than thrown on.
inline std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace matrix::json_fields
