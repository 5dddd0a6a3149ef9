#include "client/activity/registry.hpp"

#include <algorithm>
#include <tuple>

#include "client/wall_clock.hpp"

namespace morvane_sdk_ffi::client::activity {

std::string_view kind_text(JobKind kind) {
  switch (kind) {
    case JobKind::Loop:
      return "loop";
    case JobKind::Periodic:
      return "periodic";
    case JobKind::OneShot:
      return "one-shot";
  }
  return {};
}

JobGuard::~JobGuard() {
  if (registry_) registry_->end_(name_);
}

Registry::Registry(Clock now) : now_(now) {}
Registry::Registry() : Registry(now_unix_ms) {}

JobGuard Registry::begin(std::string_view name, std::string_view category, JobKind kind) {
  const std::int64_t now = now_();
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(name);
  if (it == jobs_.end()) it = jobs_.emplace(std::string(name), Job{}).first;
  Job& job = it->second;
  job.category.assign(category);
  job.kind = kind;
  ++job.running;
  ++job.runs;
  job.started_ms = now;
  job.last_error.reset();
  return JobGuard(this, it->first);
}

void Registry::end_(std::string_view name) {
  const std::int64_t now = now_();
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(name);
  if (it == jobs_.end()) return;
  Job& job = it->second;
  if (job.running > 0) --job.running;
  job.ended_ms = now;
}

void Registry::set_detail(std::string_view name, std::string_view detail) {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(name);
  if (it != jobs_.end()) it->second.detail.assign(detail);
}

void Registry::set_error(std::string_view name, std::optional<std::string_view> error) {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(name);
  if (it == jobs_.end()) return;
  if (error)
    it->second.last_error.emplace(*error);
  else
    it->second.last_error.reset();
}

std::vector<Snapshot> Registry::snapshot() const {
  std::vector<Snapshot> out;
  std::lock_guard lock(mutex_);
  out.reserve(jobs_.size());
  for (const auto& [name, job] : jobs_) {
    Snapshot s;
    s.name = name;
    s.category = job.category;
    s.kind = kind_text(job.kind);
    s.status = job.running > 0 ? kRunning : job.last_error ? kFailed : kIdle;
    s.runs = job.runs;
    s.started_ms = job.started_ms;
    s.ended_ms = job.ended_ms;
    if (job.last_error)
      s.message = *job.last_error;
    else
      s.message = job.detail;
    out.push_back(std::move(s));
  }
  // std::string compares its bytes as unsigned char, and a prefix sorts first.
  std::stable_sort(out.begin(), out.end(), [](const Snapshot& a, const Snapshot& b) {
    return std::tie(a.category, a.name) < std::tie(b.category, b.name);
  });
  return out;
}

namespace registry {
Registry& REG() {
  static Registry* const reg = new Registry();
  return *reg;
}
}  // namespace registry

JobGuard begin(std::string_view name, std::string_view category, JobKind kind) {
  return registry::REG().begin(name, category, kind);
}

void set_detail(std::string_view name, std::string_view detail) { registry::REG().set_detail(name, detail); }

void set_error(std::string_view name, std::optional<std::string_view> error) {
  registry::REG().set_error(name, error);
}

std::vector<Snapshot> snapshot() { return registry::REG().snapshot(); }

}  // namespace morvane_sdk_ffi::client::activity
