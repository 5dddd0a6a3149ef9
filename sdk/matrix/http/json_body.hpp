#pragma once

#include <nlohmann/json.hpp>

#include "matrix/core/result.hpp"
#include "matrix/http/http_types.hpp"

namespace matrix::http {

// The response body as JSON. A malformed body is an Error of kind Parse whose
// message gives the position and reason but none of the body itself.
Result<nlohmann::json> parse_json_body(const Response& response);

}  // namespace matrix::http
