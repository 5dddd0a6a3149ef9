#include "client/timeline_convert/per_message_profile.hpp"

#include <algorithm>
#include <cctype>

#include "matrix/timeline/media_source.hpp"

namespace morvane_sdk_ffi::client::msc4144 {
namespace {

constexpr std::size_t kMaxProfileText = 255;

bool valid_profile_text(const std::string& text) {
  return text.size() <= kMaxProfileText && text.find('\0') == std::string::npos;
}

const nlohmann::json* profile_object(const nlohmann::json& content) {
  if (!content.is_object()) return nullptr;
  for (const char* key : {"m.per_message_profile", "com.zezevi.per_message_profile"}) {
    const auto it = content.find(key);
    if (it != content.end() && it->is_object()) return &*it;
  }
  return nullptr;
}

const std::string* string_member(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool starts_with_ci(std::string_view text, std::size_t at, std::string_view prefix) {
  if (text.size() < at || text.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[at + i]) != prefix[i]) return false;
  }
  return true;
}

std::size_t find_ci(std::string_view text, std::size_t from, std::string_view needle) {
  for (std::size_t at = from; at + needle.size() <= text.size(); ++at) {
    if (starts_with_ci(text, at, needle)) return at;
  }
  return std::string_view::npos;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size() && is_space(text[at])) ++at;
  return at;
}

// Whether an element's tag name `name` starts at `at` (just after "<").
bool tag_name_at(std::string_view text, std::size_t at, std::string_view name) {
  if (!starts_with_ci(text, at, name)) return false;
  const std::size_t end = at + name.size();
  return end < text.size() && (is_space(text[end]) || text[end] == '>' || text[end] == '/');
}

// End (one past ">") of the start tag beginning at `at`, quotes respected.
std::size_t tag_end(std::string_view text, std::size_t at) {
  char quote = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// Whether the start tag text (from "<" to ">") has the attribute `name`
// outside quoted values.
bool tag_has_attribute(std::string_view tag, std::string_view name) {
  char quote = 0;
  for (std::size_t i = 0; i < tag.size(); ++i) {
    const char c = tag[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    if (!is_space(c) || !starts_with_ci(tag, i + 1, name)) continue;
    const std::size_t after = i + 1 + name.size();
    if (after >= tag.size()) return false;
    const char next = tag[after];
    if (is_space(next) || next == '=' || next == '>' || next == '/') return true;
  }
  return false;
}

// One past the "</strong>" that closes the element whose content starts at
// `from`, nested strong elements counted; npos when it is never closed.
std::size_t close_of_strong(std::string_view html, std::size_t from) {
  int depth = 1;
  std::size_t at = from;
  while (true) {
    at = html.find('<', at);
    if (at == std::string_view::npos) return at;
    if (starts_with_ci(html, at + 1, "/strong") && (at + 8 < html.size()) &&
        (html[at + 8] == '>' || is_space(html[at + 8]))) {
      const std::size_t end = html.find('>', at + 8);
      if (end == std::string_view::npos) return end;
      if (--depth == 0) return end + 1;
      at = end + 1;
    } else if (tag_name_at(html, at + 1, "strong")) {
      ++depth;
      at += 1;
    } else {
      at += 1;
    }
  }
}

}  // namespace

bool is_valid_mxc_uri(std::string_view uri) {
  constexpr std::string_view kScheme = "mxc://";
  if (!uri.starts_with(kScheme)) return false;
  uri.remove_prefix(kScheme.size());
  const auto slash = uri.find('/');
  if (slash == 0 || slash == std::string_view::npos) return false;
  const auto server = uri.substr(0, slash);
  const auto media_id = uri.substr(slash + 1);
  if (media_id.empty()) return false;
  const bool server_ok = std::all_of(server.begin(), server.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
  });
  const bool media_ok = std::all_of(media_id.begin(), media_id.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  });
  return server_ok && media_ok;
}

bool is_encrypted_file(const nlohmann::json& file) {
  const auto parsed = matrix::EncryptedFile::from_json(file);
  return parsed && is_valid_mxc_uri(parsed->url);
}

std::optional<Profile> parse(const nlohmann::json& content) {
  const auto* object = profile_object(content);
  if (object == nullptr) return std::nullopt;

  Profile profile;
  const auto* id = string_member(*object, "id");
  if (id == nullptr || id->empty() || !valid_profile_text(*id)) return std::nullopt;
  profile.id = *id;

  if (const auto* name = string_member(*object, "displayname")) {
    if (!valid_profile_text(*name)) return std::nullopt;
    profile.displayname = *name;
  }

  const auto file = object->find("avatar_file");
  const auto* avatar_url = string_member(*object, "avatar_url");
  if (file != object->end() && is_encrypted_file(*file)) {
    profile.avatar = AvatarFile{*file};
  } else if (avatar_url != nullptr && avatar_url->size() > 6 && avatar_url->starts_with("mxc://")) {
    profile.avatar = AvatarUrl{*avatar_url};
  } else if (avatar_url != nullptr && avatar_url->empty()) {
    profile.avatar = AvatarCleared{};
  }

  const auto fallback = object->find("has_fallback");
  profile.has_fallback = fallback != object->end() && fallback->is_boolean() && fallback->get<bool>();
  return profile;
}

bool strips_fallback(const nlohmann::json& content, const Profile& profile) {
  if (!profile.has_fallback || !profile.displayname || !content.is_object()) return false;
  const auto* msgtype = string_member(content, "msgtype");
  if (msgtype == nullptr) return false;
  if (*msgtype == "m.text" || *msgtype == "m.notice" || *msgtype == "m.emote") return true;
  if (*msgtype == "m.image" || *msgtype == "m.audio" || *msgtype == "m.video" || *msgtype == "m.file") {
    const auto* filename = string_member(content, "filename");
    if (filename == nullptr) return false;
    const auto* body = string_member(content, "body");
    return body == nullptr || *body != *filename;
  }
  return false;
}

std::optional<std::string> strip_html_fallback(std::string_view html) {
  std::size_t at = skip_space(html, 0);
  if (at < html.size() && html[at] == '<' && tag_name_at(html, at + 1, "mx-reply")) {
    const auto close = find_ci(html, at, "</mx-reply>");
    if (close == std::string_view::npos) return std::nullopt;
    at = skip_space(html, close + std::string_view("</mx-reply>").size());
  }
  if (at >= html.size() || html[at] != '<' || !tag_name_at(html, at + 1, "strong")) return std::nullopt;
  const auto open_end = tag_end(html, at);
  if (open_end == std::string_view::npos) return std::nullopt;
  if (!tag_has_attribute(html.substr(at, open_end - at), "data-mx-profile-fallback")) return std::nullopt;
  const auto end = close_of_strong(html, open_end);
  if (end == std::string_view::npos) return std::nullopt;

  std::string out;
  out.reserve(html.size() - (end - at));
  out.append(html.substr(0, at));
  out.append(html.substr(end));
  return out;
}

}  // namespace morvane_sdk_ffi::client::msc4144
