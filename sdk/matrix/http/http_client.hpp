#pragma once

#include <cstddef>
#include <memory>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "matrix/core/result.hpp"
#include "matrix/http/http_types.hpp"

namespace matrix::http {

// HTTP on one libcurl multi handle driven by the runtime's io_context. Every
// answer with a status, including 4xx and 5xx, is a Response; a failure to get
// one is an Error of kind Transport, Timeout or Cancelled. Cancelling the
// awaiting coroutine removes the transfer at once.
//
// Destroying the client aborts what is in flight without waiting. It may be
// destroyed while its io_context runs or after it was stopped, but not after
// the io_context itself is gone.
class HttpClient {
 public:
  HttpClient(asio::any_io_executor executor, ClientConfig config = {});
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  ~HttpClient();

  asio::awaitable<Result<Response>> send(Request request);

  // Like send(), but retries 429 answers (after their retry_after_ms or
  // Retry-After, else with back-off) and transport failures per `policy`.
  // Timeouts count as transport failures. A 429 that asks for a longer wait
  // than policy.max_backoff, or the last one when attempts run out, is
  // returned as the Response. Retries resend the request as it is, so use it
  // only for requests that are safe to repeat.
  asio::awaitable<Result<Response>> send_with_retry(Request request, RetryPolicy policy);

  const ClientConfig& config() const;

  // Aborts every transfer in flight; later sends fail with Cancelled.
  void shutdown();

  // Transfers currently handed to libcurl; for diagnostics and tests.
  std::size_t transfers_in_flight() const;

 private:
  class Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace matrix::http
