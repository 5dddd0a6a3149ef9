#include "client/data_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include "morvane_ffi/values.hpp"

namespace morvane_sdk_ffi::client {
namespace fs = std::filesystem;
namespace {

std::optional<std::string> usable_dir_var(const EnvLookup& env, const char* name) {
  auto value = env(name);
  if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
  return value;
}

std::string user_name(const EnvLookup& env) {
  for (const char* var : {"USER", "USERNAME"})
    if (auto v = env(var); v && morvane_ffi::is_valid_utf8(*v)) return *v;
  return "user";
}

// A folder we may keep secrets in: a real directory (not a link), no group or
// other permissions, and owned by whoever creates files in it, which a probe
// file tells.
bool is_private_dir_of_ours(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  if ((st.st_mode & 0170077) != 0040000) return false;
  const fs::path probe = dir / (".morvane-uid-" + std::to_string(::getpid()));
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  struct stat probe_st {};
  const bool same_owner = ::fstat(fd, &probe_st) == 0 && probe_st.st_uid == st.st_uid;
  ::close(fd);
  ::unlink(probe.c_str());
  return same_owner;
}

}  // namespace

EnvLookup process_env() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

std::string clean_user_name(std::string_view name) {
  std::string out;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < name.size() && chars < 32; ++chars) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
      out += keep ? static_cast<char>(c) : '_';
      ++i;
      continue;
    }
    // The name is valid UTF-8 here, so the lead byte gives the length.
    out += '_';
    i += c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  }
  return out;
}

std::optional<fs::path> private_temp_base(const EnvLookup& env, const fs::path& temp_dir) {
  const std::string name = clean_user_name(user_name(env));
  const fs::path candidate = temp_dir / ("morvane-" + name);
  if (::mkdir(candidate.c_str(), 0700) == 0) return candidate;
  if (is_private_dir_of_ours(candidate)) return candidate;

  // Someone else's folder, a link or a loose mode: use a fresh one instead.
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const long long nanos =
      since_epoch.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  const fs::path fallback =
      temp_dir / ("morvane-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(nanos));
  if (::mkdir(fallback.c_str(), 0700) == 0 || is_private_dir_of_ours(fallback)) return fallback;
  return std::nullopt;
}

std::optional<fs::path> default_data_base(const EnvLookup& env, const fs::path& temp_dir) {
  if (auto xdg = usable_dir_var(env, "XDG_DATA_HOME")) return fs::path(*xdg);
  if (auto home = usable_dir_var(env, "HOME")) return fs::path(*home) / ".local/share";
  return private_temp_base(env, temp_dir);
}

fs::path store_root(const fs::path& base) { return base / "morvane" / "matrix-store"; }

bool create_private_dirs(const fs::path& dir) {
  if (dir.empty()) return false;
  fs::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  std::error_code ec;
  return fs::is_directory(dir, ec);
}

fs::path default_store_root() {
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  const auto base = default_data_base(process_env(), temp);
  if (!base) return {};
  const fs::path root = store_root(*base);
  create_private_dirs(root);
  return root;
}

bool remove_account_folder(const fs::path& dir, const fs::path& shared_root, const EnvLookup& env) {
  if (dir.empty() || !dir.is_absolute()) return false;
  const fs::path target = dir.lexically_normal();
  if (target == target.root_path()) return false;
  auto same_or_inside = [](const fs::path& inner, const fs::path& outer) {
    if (outer.empty()) return false;
    auto o = outer.lexically_normal();
    auto rel = inner.lexically_normal().lexically_relative(o);
    return !rel.empty() && *rel.begin() != "..";
  };
  // The shared root or anything above it holds other accounts' data.
  if (!shared_root.empty() && same_or_inside(shared_root, target)) return false;
  if (auto home = env("HOME"); home && !home->empty() && same_or_inside(fs::path(*home), target)) return false;
  std::error_code ec;
  fs::remove_all(target, ec);
  return !ec;
}

}  // namespace morvane_sdk_ffi::client
