#include "matrix/http/json_body.hpp"

#include <fmt/format.h>

namespace matrix::http {

Result<nlohmann::json> parse_json_body(const Response& response) {
  if (response.body.empty()) return Error::parse(fmt::format("empty body where JSON was expected (HTTP {})", response.status));
  try {
    return nlohmann::json::parse(response.body);
  } catch (const nlohmann::json::parse_error& e) {
    // e.what() quotes the text around the fault, which may be anything the
    // server sent; only the position goes into the message.
    return Error::parse(fmt::format("malformed JSON body at byte {} (HTTP {})", e.byte, response.status));
  } catch (const nlohmann::json::exception& e) {
    return Error::parse(fmt::format("malformed JSON body (HTTP {}, error {})", response.status, e.id));
  }
}

}  // namespace matrix::http
