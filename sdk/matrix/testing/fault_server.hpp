#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/http/http_types.hpp"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace matrix::testing {

// One canned answer of the fault server.
struct CannedResponse {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  http::Headers headers;
  // Waits this long before answering; the wait ends early when the server stops.
  std::chrono::milliseconds delay{0};
  // Closes the connection without sending anything.
  bool drop_connection = false;

  static CannedResponse json(int status, const nlohmann::json& body);
  static CannedResponse text(int status, std::string body);
  static CannedResponse matrix_error(int status, std::string errcode, std::string error,
                                     std::optional<std::int64_t> retry_after_ms = std::nullopt);
  static CannedResponse redirect(std::string location, int status = 302);
  static CannedResponse malformed_json();
  static CannedResponse dropped();
  static CannedResponse slow(std::chrono::milliseconds delay, CannedResponse then = json(200, nlohmann::json::object()));

  CannedResponse&& with_header(std::string name, std::string value) &&;
};

// A request as the fault server saw it.
struct RecordedRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // as sent: "/a?b" or, through a proxy, "http://host/a?b"
  http::Headers headers;
  std::string body;
  std::chrono::steady_clock::time_point at;

  std::optional<std::string_view> header(std::string_view name) const { return http::find_header(headers, name); }
};

// An HTTP server on 127.0.0.1 with an ephemeral port, running on its own
// threads from construction to destruction, that answers each path with
// canned responses. Paths without a route get a Matrix M_UNRECOGNIZED 404,
// or, once proxy_to() was called, the upstream server's answer.
class FaultServer {
 public:
  // Sees (and may change) an upstream answer before it goes back to the client.
  using ResponseRewrite = std::function<void(const RecordedRequest& request, CannedResponse& response)>;

  FaultServer();
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;
  ~FaultServer();

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path = {}) const;

  // Every request to `path`, any method, gets `response`.
  void on(const std::string& path, CannedResponse response);
  // Requests to `path` get these in order; the last one repeats.
  void on_sequence(const std::string& path, std::vector<CannedResponse> responses);

  // Paths without a route are forwarded to `upstream` ("http://host:port"),
  // with their method, target, body and headers; the answer passes through
  // `rewrite` first. An upstream that cannot be reached answers 502.
  void proxy_to(std::string upstream, ResponseRewrite rewrite = {});

  std::size_t hits(const std::string& path) const;
  std::vector<std::chrono::steady_clock::time_point> hit_times(const std::string& path) const;
  std::vector<RecordedRequest> requests(const std::string& path) const;
  std::vector<RecordedRequest> all_requests() const;

  // A loopback port nothing listens on, for connection-refused cases.
  static int unused_port();

 private:
  class Server;
  struct Route {
    std::vector<CannedResponse> responses;
    std::size_t served = 0;
  };

  void handle(const httplib::Request& request, httplib::Response& response);
  CannedResponse forward_(const RecordedRequest& request, const std::string& upstream) const;

  std::unique_ptr<Server> server_;
  int port_ = 0;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::map<std::string, Route, std::less<>> routes_;
  std::vector<RecordedRequest> requests_;
  std::string upstream_;
  ResponseRewrite rewrite_;
};

}  // namespace matrix::testing
