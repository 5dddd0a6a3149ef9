#include "client/media/task_registries.hpp"

#include <utility>

namespace morvane_sdk_ffi::client::media {

namespace {

template <class Key>
void register_in(MediaTaskTable<Key>& table, const Key& key, std::uint64_t task_id, TaskAbortHandle handle) {
  std::lock_guard lock(table.mutex);
  auto& list = table.tasks[key];
  std::erase_if(list, [](const MediaTask& task) { return task.handle.is_finished(); });
  list.push_back({task_id, std::move(handle)});
}

template <class Key>
void abort_table(MediaTaskTable<Key>& table) {
  std::map<Key, std::vector<MediaTask>> taken;
  {
    std::lock_guard lock(table.mutex);
    taken = std::exchange(table.tasks, {});
  }
  for (const auto& [key, list] : taken)
    for (const auto& task : list) task.handle.abort();
}

}  // namespace

void register_media_task(MediaTaskTable<std::uint64_t>& table, std::uint64_t group_id, std::uint64_t task_id,
                         TaskAbortHandle handle) {
  if (group_id == 0) return;
  register_in(table, group_id, task_id, std::move(handle));
}

void register_keyed_media_task(MediaTaskTable<std::string>& table, const std::string& key, std::uint64_t task_id,
                               TaskAbortHandle handle) {
  register_in(table, key, task_id, std::move(handle));
}

void abort_media_group(MediaTaskTable<std::uint64_t>& table, std::uint64_t group_id) {
  std::vector<MediaTask> taken;
  {
    std::lock_guard lock(table.mutex);
    auto it = table.tasks.find(group_id);
    if (it == table.tasks.end()) return;
    taken = std::move(it->second);
    table.tasks.erase(it);
  }
  for (const auto& task : taken) task.handle.abort();
}

void abort_all_media_tasks(MediaTaskRegistries& registries) {
  abort_table(registries.by_group);
  abort_table(registries.by_key);
}

}  // namespace morvane_sdk_ffi::client::media
