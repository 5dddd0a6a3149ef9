#include "oauth/user_agent.hpp"

#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

namespace morvane_sdk_ffi::oauth {
namespace {

#if defined(__linux__)
constexpr std::string_view kPlatformWord = "linux";
#else
#error "set the platform word of the user agent for this system"
#endif

std::string unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    const char quote = value.front();
    value = value.substr(1, value.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) ++i;
      out += value[i];
    }
    return out;
  }
  return std::string(value);
}

std::optional<OsInfo::Semantic> parse_semantic(std::string_view text) {
  OsInfo::Semantic v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc() || next == p) return std::nullopt;
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
  }
  if (p != end) return std::nullopt;
  return v;
}

}  // namespace

OsInfo parse_os_release(std::string_view content) {
  std::map<std::string, std::string, std::less<>> fields;
  while (!content.empty()) {
    const auto nl = content.find('\n');
    std::string_view line = content.substr(0, nl);
    content = nl == std::string_view::npos ? std::string_view{} : content.substr(nl + 1);
    if (line.empty() || line.front() == '#') continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    fields[std::string(line.substr(0, eq))] = unquote(line.substr(eq + 1));
  }
  auto field = [&](std::string_view key) -> std::string {
    auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
  };

  OsInfo os;
  os.type = OsInfo::Type::Other;
  os.display_name = field("NAME").empty() ? "Linux" : field("NAME");
  const std::string version_id = field("VERSION_ID");
  if (!version_id.empty()) {
    if (auto semantic = parse_semantic(version_id))
      os.version = *semantic;
    else
      os.version = version_id;
  } else if (field("BUILD_ID") == "rolling" || field("ID") == "arch") {
    os.version = OsInfo::Rolling{};
  }
  return os;
}

OsInfo current_os_info() {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path);
    if (!in) continue;
    std::ostringstream content;
    content << in.rdbuf();
    return parse_os_release(content.str());
  }
  return OsInfo{};
}

std::optional<std::string> version_text(const OsInfo::Version& version) {
  if (const auto* s = std::get_if<OsInfo::Semantic>(&version))
    return std::to_string(s->major) + "." + std::to_string(s->minor) + "." + std::to_string(s->patch);
  if (const auto* r = std::get_if<OsInfo::Rolling>(&version))
    return r->date ? "Rolling Release (" + *r->date + ")" : std::string("Rolling Release");
  if (const auto* text = std::get_if<std::string>(&version)) return *text;
  return std::nullopt;
}

std::string os_label(const OsInfo& os) {
  const auto version = version_text(os.version);
  switch (os.type) {
    case OsInfo::Type::Unknown:
      return "Linux";
    case OsInfo::Type::MacOs:
      return version ? "macOS " + *version : std::string("macOS");
    case OsInfo::Type::Windows: {
      const auto* semantic = std::get_if<OsInfo::Semantic>(&os.version);
      const std::string base = semantic && semantic->patch >= 22000 ? "Windows 11" : "Windows 10";
      if (!os.edition) return base;
      if (os.edition->size() >= 7 && os.edition->compare(0, 7, "Windows") == 0) return *os.edition;
      return base + " " + *os.edition;
    }
    case OsInfo::Type::Other:
      break;
  }
  return version ? os.display_name + " " + *version : os.display_name;
}

std::string sanitize_ua_token(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += c == ';' ? ',' : (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '_';
      ++i;
      continue;
    }
    // One "_" per character: skip the continuation bytes of a multi-byte one.
    out += '_';
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return out;
}

std::string device_display_name_for(const OsInfo& os) { return "Morvane on " + sanitize_ua_token(os_label(os)); }

std::string build_device_display_name() { return device_display_name_for(current_os_info()); }

std::string user_agent_for(std::string_view device_display_name) {
  std::string out = "Morvane/";
  out += kEngineVersion;
  out += " (";
  out += device_display_name;
  out += "; ";
  out += kPlatformWord;
  out += ")";
  return out;
}

std::string build_user_agent() { return user_agent_for(build_device_display_name()); }

}  // namespace morvane_sdk_ffi::oauth
