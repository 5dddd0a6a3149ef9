#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace matrix::crypto {

enum class OutgoingRequestKind {
  KeysUpload,  // POST /_matrix/client/v3/keys/upload
  KeysQuery,   // POST /_matrix/client/v3/keys/query
  KeysClaim,   // POST /_matrix/client/v3/keys/claim
  ToDevice,    // PUT /_matrix/client/v3/sendToDevice/{event_type}/{txn_id}
};

// A request the encryption machine needs sent. The caller sends `body`, then
// hands the server's answer back with its `id` (mark_request_as_sent).
struct OutgoingRequest {
  std::string id;
  OutgoingRequestKind kind = OutgoingRequestKind::KeysUpload;
  nlohmann::json body;
  std::string event_type;  // ToDevice only
  std::string txn_id;      // ToDevice only
};

}  // namespace matrix::crypto
