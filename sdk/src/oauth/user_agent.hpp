#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "morvane/version.hpp"

namespace morvane_sdk_ffi::oauth {

inline constexpr std::string_view kEngineVersion = morvane::kVersion;

// What the engine knows of the operating system it runs on.
struct OsInfo {
  enum class Type { Unknown, Windows, MacOs, Other };
  struct Semantic {
    std::uint64_t major = 0, minor = 0, patch = 0;
  };
  struct Rolling {
    std::optional<std::string> date;
  };
  // No version known, a three-part version, a rolling release or free text.
  using Version = std::variant<std::monostate, Semantic, Rolling, std::string>;

  Type type = Type::Unknown;
  // The system's name as shown to people ("Debian GNU/Linux"); used for Other.
  std::string display_name;
  Version version;
  std::optional<std::string> edition;
};

// Reads an os-release file's content (KEY=value lines, values optionally
// quoted). Without a NAME the system counts as generic "Linux".
OsInfo parse_os_release(std::string_view content);
// The running system, from /etc/os-release or /usr/lib/os-release; an
// unrecognised system when neither can be read.
OsInfo current_os_info();

// "12.4.0", "Rolling Release", "Rolling Release (d)", the free text, or
// nullopt when the version is unknown.
std::optional<std::string> version_text(const OsInfo::Version& version);
// The system's label before sanitising ("Linux", "Windows 11 Pro", ...).
std::string os_label(const OsInfo& os);

// One output character per input character: ";" becomes ",", printable ASCII
// stays, everything else (controls, DEL, every non-ASCII character) becomes
// "_". The result fits inside the parenthesised comment of a user agent.
std::string sanitize_ua_token(std::string_view text);

// "Morvane on <label>", the device name a sign-in gives the new device.
std::string device_display_name_for(const OsInfo& os);
std::string build_device_display_name();

// "Morvane/<version> (<device name>; <platform>)"
std::string user_agent_for(std::string_view device_display_name);
std::string build_user_agent();

}  // namespace morvane_sdk_ffi::oauth
