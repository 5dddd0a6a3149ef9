#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <spdlog/logger.h>

namespace matrix::log {

// Log targets of the library. A target names a logger; "matrix::http" is a
// child of "matrix", so a filter on "matrix" covers both unless it names the
// child too.
inline constexpr std::string_view kTarget = "matrix";
inline constexpr std::string_view kHttpTarget = "matrix::http";

// Where log lines go and at which level each target logs. The program that
// uses the library installs one per process; until then every logger is
// silent.
struct Backend {
  std::vector<spdlog::sink_ptr> sinks;
  std::function<spdlog::level::level_enum(std::string_view target)> level_for;
};

// Installs the process-wide backend, including spdlog's default logger.
// Returns false and changes nothing when one is already installed.
bool install(Backend backend);
bool installed();

// The logger of `target`, created on first use. Loggers handed out before
// install() pick up the backend when it arrives.
std::shared_ptr<spdlog::logger> get(std::string_view target);

}  // namespace matrix::log
