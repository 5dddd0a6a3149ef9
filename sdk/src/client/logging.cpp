#include "client/logging.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

#include <spdlog/sinks/stdout_sinks.h>

#include "matrix/core/log.hpp"
#include "morvane_ffi/values.hpp"

namespace morvane_sdk_ffi::client {
namespace {

constexpr std::array<std::string_view, 5> kLevelWords = {"error", "warn", "info", "debug", "trace"};

bool is_level_word(std::string_view word) {
  return std::find(kLevelWords.begin(), kLevelWords.end(), word) != kLevelWords.end();
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool covers(std::string_view directive_target, std::string_view target) {
  if (target.size() < directive_target.size() || target.substr(0, directive_target.size()) != directive_target)
    return false;
  return target.size() == directive_target.size() || target.substr(directive_target.size(), 2) == "::";
}

}  // namespace

std::string_view resolve_log_level(std::string_view level) {
  return is_level_word(level) ? level : std::string_view("warn");
}

std::string library_default_filter(std::string_view level) {
  std::string out(matrix::log::kTarget);
  out += '=';
  out += level;
  out += ',';
  out += matrix::log::kHttpTarget;
  out += "=off";
  return out;
}

std::string resolve_log_filter(std::string_view level, std::string_view filter,
                               std::optional<std::string_view> env_filter) {
  if (!filter.empty()) {
    if (is_level_word(filter)) return library_default_filter(filter);
    return std::string(filter);
  }
  if (env_filter) return std::string(*env_filter);
  return library_default_filter(resolve_log_level(level));
}

std::optional<spdlog::level::level_enum> parse_level_word(std::string_view word) {
  const std::string w = lower_ascii(word);
  if (w == "off") return spdlog::level::off;
  if (w == "error") return spdlog::level::err;
  if (w == "warn") return spdlog::level::warn;
  if (w == "info") return spdlog::level::info;
  if (w == "debug") return spdlog::level::debug;
  if (w == "trace") return spdlog::level::trace;
  return std::nullopt;
}

LogFilter::LogFilter(std::string_view directives, spdlog::level::level_enum default_level)
    : default_level_(default_level) {
  while (!directives.empty()) {
    const auto comma = directives.find(',');
    const std::string_view item = trim(directives.substr(0, comma));
    directives = comma == std::string_view::npos ? std::string_view{} : directives.substr(comma + 1);
    if (item.empty()) continue;
    const auto eq = item.find('=');
    if (eq == std::string_view::npos) {
      if (auto level = parse_level_word(item)) default_level_ = *level;
      continue;
    }
    const std::string_view target = trim(item.substr(0, eq));
    const auto level = parse_level_word(trim(item.substr(eq + 1)));
    if (target.empty() || !level) continue;
    // A later directive for the same target replaces the earlier one.
    std::erase_if(directives_, [&](const auto& d) { return d.first == target; });
    directives_.emplace_back(std::string(target), *level);
  }
}

spdlog::level::level_enum LogFilter::level_for(std::string_view target) const {
  const std::pair<std::string, spdlog::level::level_enum>* best = nullptr;
  for (const auto& d : directives_)
    if (covers(d.first, target) && (!best || d.first.size() > best->first.size())) best = &d;
  return best ? best->second : default_level_;
}

bool setup_logging(std::string_view level, std::string_view filter) {
  if (matrix::log::installed()) return false;
  std::optional<std::string_view> env_filter;
  if (const char* env = std::getenv(kLogFilterEnv); env && *env && morvane_ffi::is_valid_utf8(env))
    env_filter = env;
  const std::string_view word = resolve_log_level(level);
  auto resolved = std::make_shared<LogFilter>(resolve_log_filter(word, filter, env_filter),
                                              *parse_level_word(word));
  matrix::log::Backend backend;
  backend.sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
  backend.level_for = [resolved](std::string_view target) { return resolved->level_for(target); };
  return matrix::log::install(std::move(backend));
}

}  // namespace morvane_sdk_ffi::client
