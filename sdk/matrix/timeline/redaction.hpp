#pragma once

#include <nlohmann/json.hpp>

namespace matrix {

// The form a client shows of `original` after `redaction` removed it: the
// content pruned to the members the redaction algorithm keeps for its type,
// and "unsigned" holding "redacted_because" (and a state event's "prev_content").
nlohmann::json redacted_event(const nlohmann::json& original, const nlohmann::json& redaction);

}  // namespace matrix
