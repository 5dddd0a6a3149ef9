#include "matrix/testing/fault_server.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include <fmt/format.h>
#include <httplib.h>

namespace matrix::testing {
namespace {

int port_of(const sockaddr_storage& addr) {
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
  return -1;
}

// httplib hides the sockets of its connections, so they are found by their
// ports among the process's descriptors and shut down: the peer sees the
// connection close and the worker serving it stops waiting.
void shut_down_connections(int local_port, std::optional<int> remote_port) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == dirfd(dir)) continue;
    sockaddr_storage local{}, peer{};
    socklen_t local_len = sizeof local, peer_len = sizeof peer;
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &local_len) != 0) continue;
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) continue;
    if (port_of(local) != local_port) continue;
    if (remote_port && port_of(peer) != *remote_port) continue;
    ::shutdown(static_cast<int>(fd), SHUT_RDWR);
  }
  closedir(dir);
}

// Headers that describe our own connection (httplib also records the peer
// addresses as headers), and Accept-Encoding, so bodies come back plain for rewrites.
bool is_hop_header(std::string_view name) {
  static constexpr std::string_view kHop[] = {
      "Host",        "Connection", "Content-Length", "Accept-Encoding", "Transfer-Encoding",
      "Expect",      "REMOTE_ADDR", "REMOTE_PORT",   "LOCAL_ADDR",      "LOCAL_PORT"};
  for (auto hop : kHop) {
    if (hop.size() == name.size() && ::strncasecmp(hop.data(), name.data(), hop.size()) == 0) return true;
  }
  return false;
}

}  // namespace

class FaultServer::Server : public httplib::Server {
 public:
  // httplib listens with a backlog of 5; bursts of test clients need more.
  void widen_backlog() { ::listen(svr_sock_, SOMAXCONN); }
};

CannedResponse CannedResponse::json(int status, const nlohmann::json& body) {
  CannedResponse r;
  r.status = status;
  r.body = body.dump();
  return r;
}

CannedResponse CannedResponse::text(int status, std::string body) {
  CannedResponse r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = "text/plain";
  return r;
}

CannedResponse CannedResponse::matrix_error(int status, std::string errcode, std::string error,
                                            std::optional<std::int64_t> retry_after_ms) {
  nlohmann::json body{{"errcode", std::move(errcode)}, {"error", std::move(error)}};
  if (retry_after_ms) body["retry_after_ms"] = *retry_after_ms;
  return json(status, body);
}

CannedResponse CannedResponse::redirect(std::string location, int status) {
  CannedResponse r = text(status, "");
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

CannedResponse CannedResponse::malformed_json() {
  CannedResponse r;
  r.body = R"({"next_batch": "s1", "rooms": {)";
  return r;
}

CannedResponse CannedResponse::dropped() {
  CannedResponse r;
  r.drop_connection = true;
  return r;
}

CannedResponse CannedResponse::slow(std::chrono::milliseconds delay, CannedResponse then) {
  then.delay = delay;
  return then;
}

CannedResponse&& CannedResponse::with_header(std::string name, std::string value) && {
  headers.emplace_back(std::move(name), std::move(value));
  return std::move(*this);
}

FaultServer::FaultServer() : server_(std::make_unique<Server>()) {
  // Enough workers that slow handlers and idle keep-alive connections do not
  // starve the others.
  server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
  server_->set_keep_alive_timeout(1);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Patch(".*", handler);
  server_->Delete(".*", handler);
  server_->Options(".*", handler);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fault server: cannot bind to 127.0.0.1");
  server_->widen_backlog();
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() is a no-op until the server runs, so wait for it.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FaultServer::~FaultServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  server_->stop();
  shut_down_connections(port_, std::nullopt);
  thread_.join();
}

std::string FaultServer::url(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }

void FaultServer::on(const std::string& path, CannedResponse response) {
  on_sequence(path, {std::move(response)});
}

void FaultServer::on_sequence(const std::string& path, std::vector<CannedResponse> responses) {
  if (responses.empty()) throw std::invalid_argument("fault server: empty response sequence");
  std::lock_guard lock(mutex_);
  routes_[path] = Route{std::move(responses), 0};
}

void FaultServer::proxy_to(std::string upstream, ResponseRewrite rewrite) {
  std::lock_guard lock(mutex_);
  upstream_ = std::move(upstream);
  rewrite_ = std::move(rewrite);
}

CannedResponse FaultServer::forward_(const RecordedRequest& request, const std::string& upstream) const {
  httplib::Client client(upstream);
  client.set_connection_timeout(std::chrono::seconds(5));
  // Long polls are bounded by the client's own timeout; this only ends a hung upstream.
  client.set_read_timeout(std::chrono::seconds(120));
  httplib::Request outgoing;
  outgoing.method = request.method;
  outgoing.path = request.target;
  outgoing.body = request.body;
  for (const auto& [name, value] : request.headers) {
    if (!is_hop_header(name)) outgoing.headers.emplace(name, value);
  }
  auto answer = client.send(outgoing);
  if (!answer) return CannedResponse::matrix_error(502, "M_UNKNOWN", "upstream unreachable");
  CannedResponse out;
  out.status = answer->status;
  out.body = answer->body;
  out.content_type = answer->get_header_value("Content-Type");
  return out;
}

std::size_t FaultServer::hits(const std::string& path) const { return requests(path).size(); }

std::vector<std::chrono::steady_clock::time_point> FaultServer::hit_times(const std::string& path) const {
  std::vector<std::chrono::steady_clock::time_point> times;
  for (const auto& r : requests(path)) times.push_back(r.at);
  return times;
}

std::vector<RecordedRequest> FaultServer::requests(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> out;
  for (const auto& r : requests_)
    if (r.path == path) out.push_back(r);
  return out;
}

std::vector<RecordedRequest> FaultServer::all_requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int FaultServer::unused_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("fault server: socket() failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);  // bound but never listening: connecting is refused
  if (port <= 0) throw std::runtime_error("fault server: no free port");
  return port;
}

void FaultServer::handle(const httplib::Request& req, httplib::Response& res) {
  RecordedRequest record;
  record.method = req.method;
  record.path = req.path;
  record.target = req.target;
  for (const auto& [name, value] : req.headers) record.headers.emplace_back(name, value);
  record.body = req.body;
  record.at = std::chrono::steady_clock::now();

  CannedResponse answer = CannedResponse::matrix_error(404, "M_UNRECOGNIZED", "Unrecognized request");
  std::string upstream;
  ResponseRewrite rewrite;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(record);
    if (auto it = routes_.find(req.path); it != routes_.end()) {
      auto& route = it->second;
      answer = route.responses[std::min(route.served, route.responses.size() - 1)];
      ++route.served;
    } else {
      upstream = upstream_;
      rewrite = rewrite_;
    }
  }
  if (!upstream.empty()) {
    answer = forward_(record, upstream);
    if (rewrite) rewrite(record, answer);
  }

  bool stopping = false;
  if (answer.delay.count() > 0) {
    std::unique_lock lock(mutex_);
    stopping = stop_cv_.wait_for(lock, answer.delay, [this] { return stopping_; });
  }
  if (answer.drop_connection || stopping) {
    shut_down_connections(req.local_port, req.remote_port);
    return;
  }
  res.status = answer.status;
  for (const auto& [name, value] : answer.headers) res.set_header(name, value);
  res.set_content(answer.body, answer.content_type);
}

}  // namespace matrix::testing
