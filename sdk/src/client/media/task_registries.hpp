#pragma once

// The running media tasks of the engine object, kept so that a request group
// can be cancelled and a sync stop can end them all: one table by request
// group id and one by key text, each entry a list of (task id, abort handle)
// in registration order.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "client/task_abort_handle.hpp"

namespace morvane_sdk_ffi::client::media {

struct MediaTask {
  std::uint64_t task_id = 0;
  TaskAbortHandle handle;
};

template <class Key>
struct MediaTaskTable {
  std::mutex mutex;
  std::map<Key, std::vector<MediaTask>> tasks;
};

struct MediaTaskRegistries {
  MediaTaskTable<std::uint64_t> by_group;
  MediaTaskTable<std::string> by_key;
};

// Records a task under its group, first dropping the group's finished
// tasks. Group 0 is no group: nothing is recorded and the task runs on.
void register_media_task(MediaTaskTable<std::uint64_t>& table, std::uint64_t group_id, std::uint64_t task_id,
                         TaskAbortHandle handle);
// Records a task under `key`, first dropping that key's finished tasks.
void register_keyed_media_task(MediaTaskTable<std::string>& table, const std::string& key, std::uint64_t task_id,
                               TaskAbortHandle handle);

// Takes the group's tasks out and aborts them (a cancelled request group).
void abort_media_group(MediaTaskTable<std::uint64_t>& table, std::uint64_t group_id);

// Empties both tables, by group first, and aborts every task in them.
void abort_all_media_tasks(MediaTaskRegistries& registries);

}  // namespace morvane_sdk_ffi::client::media
