#pragma once

// Lenient readers for the JSON texts the engine hands over: a malformed text
// or value gives the empty or zero value, never an exception.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace morvane {

// The parsed object, or an empty object when the text does not parse or is
// not an object at its top level.
nlohmann::json parse_json_obj(std::string_view text);

// The key's string; empty when missing or not a string.
std::string js_str(const nlohmann::json& obj, std::string_view key);
// True only when the key holds JSON true.
bool js_bool(const nlohmann::json& obj, std::string_view key);
// The key as an unsigned 32-bit count: negative and missing values are 0,
// floats are truncated, a string gives its leading decimal digits; every
// result is capped at the largest u32.
std::uint32_t js_uint(const nlohmann::json& obj, std::string_view key);

}  // namespace morvane
