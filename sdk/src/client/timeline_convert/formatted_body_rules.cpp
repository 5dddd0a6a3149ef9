#include "client/timeline_convert/formatted_body_rules.hpp"

#include <nlohmann/json.hpp>

#include "client/html_sanitize/html_sanitize.hpp"
#include "client/timeline_convert/per_message_profile.hpp"

namespace morvane_sdk_ffi::client::timeline_convert {
namespace {

using nlohmann::json;

constexpr std::string_view kHtmlFormat = "org.matrix.custom.html";

const json* at_pointer(const json& root, const char* pointer) {
  const json::json_pointer ptr(pointer);
  if (!root.contains(ptr)) return nullptr;
  return &root.at(ptr);
}

bool is_string_equal(const json* value, std::string_view expected) {
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == expected;
}

std::string sanitize(std::string_view html, bool is_reply) {
  if (html.empty()) return {};
  return html_sanitize::sanitize_formatted_body(html, is_reply);
}

}  // namespace

std::string resanitize_formatted_body(std::string_view latest_raw_json, std::string_view library_html,
                                      bool strip_profile_fallback, bool library_says_reply) {
  if (library_html.empty()) return {};
  const auto fallback = [&] { return sanitize(library_html, library_says_reply); };
  if (latest_raw_json.find("formatted_body") == std::string_view::npos) return fallback();

  const json event = json::parse(latest_raw_json, nullptr, /*allow_exceptions=*/false);
  if (event.is_discarded() || !event.is_object()) return fallback();

  const bool is_edit = is_string_equal(at_pointer(event, "/content/m.relates_to/rel_type"), "m.replace");
  const json* base = at_pointer(event, is_edit ? "/content/m.new_content" : "/content");
  if (base == nullptr || !base->is_object()) return fallback();

  const auto format = base->find("format");
  const auto body = base->find("formatted_body");
  if (format == base->end() || !is_string_equal(&*format, kHtmlFormat) || body == base->end() || !body->is_string()) {
    return fallback();
  }

  const bool is_reply = at_pointer(event, "/content/m.relates_to/m.in_reply_to") != nullptr;
  std::string html = body->get<std::string>();
  if (strip_profile_fallback) {
    if (auto stripped = msc4144::strip_html_fallback(html)) html = std::move(*stripped);
  }
  return sanitize(html, is_reply);
}

}  // namespace morvane_sdk_ffi::client::timeline_convert
