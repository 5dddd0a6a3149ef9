#pragma once

#include <vector>

#include "matrix/base/base_client.hpp"
#include "matrix/base/sync_events.hpp"
#include "matrix/sync/sliding_sync.hpp"
#include "matrix/sync/sync_encryption.hpp"

namespace matrix {

// The to-device events of an answer as they came (for clients without encryption).
std::vector<ToDeviceEvent> to_device_events_of(const SlidingSyncResponse& response);

// Applies one answer: to-device events first (through `encryption` when
// given), then rooms, account data and ephemeral events. Runs synchronously,
// so nothing can come between the answer and its processing.
void process_sync_update(BaseClient& base, SyncEncryption* encryption, const SlidingSyncUpdate& update,
                         const std::string& own_user_id);

}  // namespace matrix
