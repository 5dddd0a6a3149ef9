#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <spdlog/common.h>

namespace morvane_sdk_ffi::client {

// Environment variable holding log filter directives, used when the
// application passes no filter.
inline constexpr const char* kLogFilterEnv = "MORVANE_LOG";
// The engine's own log target.
inline constexpr std::string_view kEngineLogTarget = "morvane";

// The level word kept when it is exactly one of "error", "warn", "info",
// "debug", "trace"; anything else is "warn".
std::string_view resolve_log_level(std::string_view level);

// The library at `level` and its HTTP-request logging off.
std::string library_default_filter(std::string_view level);

// The filter expression the engine runs with. `env_filter` is the value of
// the filter variable, nullopt when it is unset, empty or not UTF-8.
std::string resolve_log_filter(std::string_view level, std::string_view filter,
                               std::optional<std::string_view> env_filter);

// Comma-separated directives "target=level", or a bare level word that sets
// the level of every target no directive names. A directive names a target
// and its children ("matrix" covers "matrix::http"); the longest matching one
// wins. Directives that do not parse are skipped.
class LogFilter {
 public:
  LogFilter(std::string_view directives, spdlog::level::level_enum default_level);

  spdlog::level::level_enum level_for(std::string_view target) const;

 private:
  spdlog::level::level_enum default_level_;
  std::vector<std::pair<std::string, spdlog::level::level_enum>> directives_;
};

std::optional<spdlog::level::level_enum> parse_level_word(std::string_view word);

// Resolves the filter from the two texts and the environment and installs the
// process-wide log sink (standard error) with it. Only the first call in a
// process installs; it returns true, later calls change nothing and return
// false.
bool setup_logging(std::string_view level, std::string_view filter);

}  // namespace morvane_sdk_ffi::client
