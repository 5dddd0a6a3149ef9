#include "app/json_readers.hpp"

#include <limits>

namespace morvane {

namespace {

constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

const nlohmann::json* find_key(const nlohmann::json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  const auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::uint32_t leading_digits(const std::string& s) {
  std::uint64_t value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Stop before the value can overflow: anything past the largest u32 is
    // capped there.
    if (value > kU32Max - 1) return kU32Max;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

nlohmann::json parse_json_obj(std::string_view text) {
  auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return nlohmann::json::object();
  return value;
}

std::string js_str(const nlohmann::json& obj, std::string_view key) {
  const auto* v = find_key(obj, key);
  if (v == nullptr || !v->is_string()) return {};
  return v->get<std::string>();
}

bool js_bool(const nlohmann::json& obj, std::string_view key) {
  const auto* v = find_key(obj, key);
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

std::uint32_t js_uint(const nlohmann::json& obj, std::string_view key) {
  const auto* v = find_key(obj, key);
  if (v == nullptr) return 0;
  if (v->is_number_unsigned()) {
    const auto n = v->get<std::uint64_t>();
    return n > kU32Max ? kU32Max : static_cast<std::uint32_t>(n);
  }
  if (v->is_number_integer()) {
    const auto n = v->get<std::int64_t>();
    if (n <= 0) return 0;
    return static_cast<std::uint64_t>(n) > kU32Max ? kU32Max : static_cast<std::uint32_t>(n);
  }
  if (v->is_number_float()) {
    const double d = v->get<double>();
    // Also catches NaN, which compares false everywhere.
    if (!(d > 0.0)) return 0;
    if (d >= static_cast<double>(kU32Max)) return kU32Max;
    return static_cast<std::uint32_t>(d);
  }
  if (v->is_string()) return leading_digits(v->get_ref<const std::string&>());
  return 0;
}

}  // namespace morvane
