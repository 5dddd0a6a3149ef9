#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace matrix {

enum class ErrorKind {
  // The homeserver answered with an error status; errcode/error come from its body.
  Http,
  // The request never got an answer: DNS, connect, TLS, reset connection.
  Transport,
  Timeout,
  Cancelled,
  // An answer arrived but its body is not what the API promises.
  Parse,
  InvalidArgument,
  Internal,
  // A refusal whose message says everything; shown without a kind prefix.
  Refused,
};

std::string_view to_string(ErrorKind kind);

// The one error type of the library. Its texts never carry secrets: request
// bodies and headers are not copied into it.
struct Error {
  ErrorKind kind = ErrorKind::Internal;
  int http_status = 0;
  std::string errcode;  // "M_FORBIDDEN", empty when the server sent none
  std::string message;  // the server's "error" text or our own description
  std::optional<std::int64_t> retry_after_ms;
  bool soft_logout = false;
  // What the callers were doing when it happened, outermost first
  // ("restore session", "open state store").
  std::vector<std::string> contexts;

  static Error transport(std::string message);
  static Error timeout(std::string message);
  static Error cancelled();
  static Error parse(std::string message);
  static Error invalid_argument(std::string message);
  static Error internal(std::string message);
  static Error refused(std::string message);

  // Builds the error for a non-2xx answer. `retry_after_header` is the value of
  // a Retry-After header (seconds), used when the body carries no retry_after_ms.
  static Error from_http(int status, std::string_view body,
                         std::string_view retry_after_header = {});

  bool is(std::string_view code) const { return errcode == code; }
  bool is_cancelled() const { return kind == ErrorKind::Cancelled; }

  // "M_FORBIDDEN (HTTP 403): Invalid password"
  std::string describe() const;

  // The same error seen from one level further out.
  Error with_context(std::string context) &&;
  // The contexts, outermost first, then describe(), joined by ": ".
  std::string full_text() const;
};

}  // namespace matrix
