#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morvane_sdk_ffi::client {

// Reads one environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

EnvLookup process_env();

// A user name made safe for a folder name: ASCII letters, digits and "-"
// stay, every other character (a multi-byte one counts once) becomes "_",
// at most 32 characters.
std::string clean_user_name(std::string_view name);

// The base under which the engine keeps account data: XDG_DATA_HOME, else
// HOME/.local/share, else a private folder in `temp_dir`. Empty or relative
// values of the two variables are ignored, as the XDG rules say. nullopt when
// no private folder could be had.
std::optional<std::filesystem::path> default_data_base(const EnvLookup& env,
                                                       const std::filesystem::path& temp_dir);

// The private folder in `temp_dir` for a machine without XDG_DATA_HOME and
// HOME: "morvane-<user>" when it can be created or is already a 0700 folder of
// ours, else a fresh "morvane-<user>-<pid>-<nanoseconds>"; nullopt when even
// that one is not a private folder of ours.
std::optional<std::filesystem::path> private_temp_base(const EnvLookup& env,
                                                       const std::filesystem::path& temp_dir);

// base/morvane/matrix-store
std::filesystem::path store_root(const std::filesystem::path& base);

// Creates `dir` and its missing parents, each new folder with mode 0700.
// Existing folders are left as they are. Returns false when `dir` is not a
// directory afterwards.
bool create_private_dirs(const std::filesystem::path& dir);

// Deletes an account's data folder with everything in it, but only a folder
// that can belong to one account: never an empty, relative or root path, the
// home folder, the shared store root of all accounts or one of its parents.
// Returns false when it refused or the deletion failed.
bool remove_account_folder(const std::filesystem::path& dir, const std::filesystem::path& shared_root,
                           const EnvLookup& env);

// The store root for a new engine object, created owner-only. A failure to
// create it is not fatal: the stores opened later report it. Empty when there
// is no safe place at all.
std::filesystem::path default_store_root();

}  // namespace morvane_sdk_ffi::client
