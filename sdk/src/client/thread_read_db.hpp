#pragma once

// "thread_read_state.db": the time up to which the user has read each
// thread, and the engine's in-memory copy of it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/store_files.hpp"

namespace morvane_sdk_ffi::client::backfill {

inline constexpr const char* kThreadReadFileName = "thread_read_state.db";

using ThreadReadSlot = StoreSlot;

// Read markers by (room id, thread root event id), in milliseconds. Readers
// take the lock shared; the load at sync start holds it exclusively, so
// nobody sees half a load.
struct ThreadReadMarkers {
  using Key = std::pair<std::string, std::string>;
  std::shared_mutex mutex;
  std::map<Key, std::uint64_t> by_thread;
};

// One stored row as it was read.
struct ThreadReadRow {
  std::string room_id;
  std::string root_id;
  std::int64_t ts_ms = 0;
  friend bool operator==(const ThreadReadRow&, const ThreadReadRow&) = default;
};

// Opens (creating when missing, owner-only) "thread_read_state.db" in
// `folder` with its table. None on any failure.
std::optional<matrix::store::Database> open_thread_read_db(const std::filesystem::path& folder, StoreKeyView key);

// Every row of thread_read_marker in table order; rows that cannot be read
// are skipped, and an error ends the list with what was read before it.
std::vector<ThreadReadRow> load_thread_read_markers_conn(matrix::store::Database& db);
// Moves a marker forward only: a smaller time than the stored one is kept out.
void upsert_thread_read_marker_conn(matrix::store::Database& db, std::string_view room_id, std::string_view root_id,
                                    std::int64_t ts_ms);
void delete_thread_read_marker_conn(matrix::store::Database& db, std::string_view room_id, std::string_view root_id);

// Puts the rows with a time above 0 and a valid room id and root event id
// into `markers` (the caller holds its lock); a later row replaces an
// earlier one for the same thread.
void apply_thread_read_rows(std::map<ThreadReadMarkers::Key, std::uint64_t>& markers,
                            const std::vector<ThreadReadRow>& rows);

// Whether `text` has the shape of a Matrix event id: "$" and an opaque part,
// optionally followed by ":" and a server name.
bool is_event_id(std::string_view text);

}  // namespace morvane_sdk_ffi::client::backfill
