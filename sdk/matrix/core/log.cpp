#include "matrix/core/log.hpp"

#include <map>
#include <mutex>
#include <string>

#include <spdlog/spdlog.h>

namespace matrix::log {
namespace {

struct Registry {
  std::mutex mutex;
  bool installed = false;
  Backend backend;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

bool install(Backend backend) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.installed) return false;
  r.installed = true;
  r.backend = std::move(backend);
  // Existing loggers are silent (level off), so nobody touches their sinks
  // while they are swapped; the level is raised only afterwards.
  for (auto& [target, logger] : r.loggers) {
    logger->sinks() = r.backend.sinks;
    logger->set_level(r.backend.level_for(target));
  }
  auto fallback = std::make_shared<spdlog::logger>("", r.backend.sinks.begin(), r.backend.sinks.end());
  fallback->set_level(r.backend.level_for(""));
  spdlog::set_default_logger(std::move(fallback));
  return true;
}

bool installed() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.installed;
}

std::shared_ptr<spdlog::logger> get(std::string_view target) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (auto it = r.loggers.find(target); it != r.loggers.end()) return it->second;
  std::shared_ptr<spdlog::logger> logger;
  if (r.installed) {
    logger = std::make_shared<spdlog::logger>(std::string(target), r.backend.sinks.begin(), r.backend.sinks.end());
    logger->set_level(r.backend.level_for(target));
  } else {
    logger = std::make_shared<spdlog::logger>(std::string(target));
    logger->set_level(spdlog::level::off);
  }
  r.loggers.emplace(std::string(target), logger);
  return logger;
}

}  // namespace matrix::log
