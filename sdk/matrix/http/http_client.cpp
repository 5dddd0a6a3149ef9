#include "matrix/http/http_client.hpp"

#include <curl/curl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <mutex>
#include <optional>
#include <random>
#include <unordered_map>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/system_error.hpp>
#include <asio/this_coro.hpp>
#include <fmt/format.h>
#include <spdlog/logger.h>

#include "matrix/core/log.hpp"
#include "matrix/http/proxy.hpp"
#include "matrix/http/url_parts.hpp"
#include "matrix/runtime/cancel.hpp"
#include "matrix/runtime/time.hpp"
#include "matrix/runtime/wakeup.hpp"

namespace matrix::http {
namespace {

using std::chrono::milliseconds;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_token_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool has_line_break(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

long to_curl_ms(milliseconds d) { return static_cast<long>(std::max<milliseconds::rep>(d.count(), 1)); }

// One request from setup to completion. The easy handle belongs to the
// client's strand from the moment it is added to the multi handle.
struct Transfer {
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  std::string method;
  std::string safe_url;  // for logs and error texts
  std::string body;
  std::size_t max_body = 0;
  bool body_too_large = false;
  Response response;
  char errbuf[CURL_ERROR_SIZE] = {};
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

  std::shared_ptr<detail::Wakeup> wakeup;
  std::mutex mutex;
  std::optional<Result<Response>> result;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() { free_handle(); }

  void free_handle() {
    if (easy) curl_easy_cleanup(easy);
    easy = nullptr;
    if (header_list) curl_slist_free_all(header_list);
    header_list = nullptr;
  }

  // The first outcome wins; the waiter may already be gone.
  void complete(Result<Response> r) {
    {
      std::lock_guard lock(mutex);
      if (result) return;
      result.emplace(std::move(r));
    }
    if (wakeup) wakeup->wake();
  }

  Result<Response> take_result() {
    std::lock_guard lock(mutex);
    return std::move(*result);
  }

  Result<Response> outcome(CURLcode code) {
    if (code == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      response.status = static_cast<int>(status);
      char* ip = nullptr;
      if (curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip) response.peer_address = ip;
      char* effective = nullptr;
      if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        response.effective_url = effective;
      return std::move(response);
    }
    if (body_too_large)
      return Error::parse(fmt::format("{} {}: response body larger than {} bytes", method, safe_url, max_body));
    std::string_view text = errbuf[0] ? std::string_view(errbuf) : std::string_view(curl_easy_strerror(code));
    auto message = fmt::format("{} {}: {}", method, safe_url, redact_urls_in_text(trim(text)));
    if (code == CURLE_OPERATION_TIMEDOUT) return Error::timeout(std::move(message));
    return Error::transport(std::move(message));
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t total = size * count;
    auto line = trim(std::string_view(data, total));
    auto& headers = t->response.headers;
    if (line.starts_with("HTTP/")) {
      // A new response starts (after a redirect, a 100 or a proxy's CONNECT
      // answer): only the final one is reported.
      headers.clear();
      t->response.body.clear();
    } else if (!line.empty() && (data[0] == ' ' || data[0] == '\t')) {
      if (!headers.empty()) (headers.back().second += ' ') += line;
    } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
      headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
    }
    return total;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t total = size * count;
    if (t->response.body.size() + total > t->max_body) {
      t->body_too_large = true;
      return 0;  // makes curl fail the transfer with CURLE_WRITE_ERROR
    }
    t->response.body.append(data, total);
    return total;
  }
};

// Waits before the next attempt: uniformly up to a quarter more than the
// back-off, so clients rejected together do not come back together.
milliseconds jittered(milliseconds backoff, milliseconds cap) {
  thread_local std::minstd_rand rng{std::random_device{}()};
  std::uniform_int_distribution<milliseconds::rep> extra(0, backoff.count() / 4);
  return std::min(backoff + milliseconds(extra(rng)), std::max(cap, backoff));
}

// How long to wait before retrying `result`, or nullopt to return it.
std::optional<milliseconds> retry_delay(const Result<Response>& result, milliseconds backoff,
                                        const RetryPolicy& policy) {
  if (result.ok()) {
    if (result->status != 429) return std::nullopt;
    auto error = Error::from_http(429, result->body, result->header("Retry-After").value_or(""));
    if (!error.retry_after_ms) return jittered(backoff, policy.max_backoff);
    milliseconds asked(*error.retry_after_ms);
    // Retrying sooner than asked only earns another 429; waiting longer than
    // the caller allows is the caller's decision.
    if (asked > policy.max_backoff) return std::nullopt;
    return asked;
  }
  auto kind = result.error().kind;
  if (kind == ErrorKind::Transport || kind == ErrorKind::Timeout) return jittered(backoff, policy.max_backoff);
  return std::nullopt;
}

}  // namespace

class HttpClient::Impl : public std::enable_shared_from_this<Impl> {
 public:
  Impl(asio::any_io_executor executor, ClientConfig config)
      : strand_(asio::make_strand(executor)),
        config_(std::move(config)),
        environment_(config_.proxy_environment ? config_.proxy_environment : snapshot_proxy_environment()),
        log_(log::get(log::kHttpTarget)),
        timer_(strand_) {
    init_curl_once();
    multi_ = curl_multi_init();
    if (!multi_) return;  // every send then fails with Internal
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Impl::on_socket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Impl::on_timer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  }

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // Only reached when nothing else holds the client: no handler is pending and
  // no send is waiting, so the multi handle can be torn down from any thread.
  ~Impl() {
    closing_ = true;
    for (auto& [raw, t] : transfers_) {
      if (multi_) curl_multi_remove_handle(multi_, t->easy);
      t->free_handle();
    }
    transfers_.clear();
    if (multi_) curl_multi_cleanup(multi_);
    multi_ = nullptr;
    for (auto& [fd, s] : sockets_) stop_watching(*s);
    sockets_.clear();
  }

  const ClientConfig& config() const { return config_; }
  std::size_t in_flight() const { return in_flight_.load(); }

  void shutdown() {
    if (shut_down_.exchange(true)) return;
    stop_.cancel();
    // If the io_context no longer runs this never executes; the handler then
    // keeps the Impl alive until the io_context destroys it, and ~Impl cleans up.
    asio::post(strand_, [self = shared_from_this()] { self->abort_all(); });
  }

  static asio::awaitable<Result<Response>> send(std::shared_ptr<Impl> self, Request request) {
    auto executor = co_await asio::this_coro::executor;
    auto prepared = self->prepare(request);
    if (!prepared.ok()) co_return std::move(prepared).error();
    auto transfer = std::move(prepared).value();
    transfer->wakeup = std::make_shared<detail::Wakeup>(executor);
    self->log_->debug("http {} {}", transfer->method, transfer->safe_url);
    asio::post(self->strand_, [self, transfer] { self->start(transfer); });

    bool interrupted = false;
    try {
      co_await transfer->wakeup->wait();
    } catch (const asio::system_error&) {
      interrupted = true;
    }
    if (interrupted) {
      // The waiter is cancelled: take the transfer out of curl right away. This
      // is posted rather than awaited because a cancelled coroutine must not
      // wait any more.
      asio::post(self->strand_, [self, transfer] { self->abandon(transfer); });
      co_return Error::cancelled();
    }
    co_return transfer->take_result();
  }

  static asio::awaitable<Result<Response>> send_with_retry(std::shared_ptr<Impl> self, Request request,
                                                           RetryPolicy policy) {
    const int attempts = std::max(1, policy.max_attempts);
    milliseconds backoff = std::max(policy.initial_backoff, milliseconds(1));
    for (int attempt = 1;; ++attempt) {
      auto result = co_await send(self, request);
      std::optional<milliseconds> delay;
      if (attempt < attempts) delay = retry_delay(result, backoff, policy);
      if (!delay) co_return std::move(result);
      self->log_->debug("http {} {}: attempt {} failed ({}), retrying in {} ms", request.method,
                    redact_url(request.url), attempt,
                    result.ok() ? fmt::format("HTTP {}", result->status) : std::string(to_string(result.error().kind)),
                    delay->count());
      bool stopped = false;
      try {
        co_await pause(self, *delay);
      } catch (const asio::system_error&) {
        stopped = true;
      }
      if (stopped || self->shut_down_.load()) co_return Error::cancelled();
      backoff = std::min(backoff * 2, std::max(policy.max_backoff, milliseconds(1)));
    }
  }

 private:
  struct Socket {
    Socket(const asio::strand<asio::any_io_executor>& strand, curl_socket_t s) : fd(s), descriptor(strand) {}
    curl_socket_t fd;
    asio::posix::stream_descriptor descriptor;
    int wanted = 0;  // CURL_POLL_IN / OUT / INOUT
    bool reading = false;
    bool writing = false;
    bool gone = false;
  };

  static asio::awaitable<void> pause(std::shared_ptr<Impl> self, milliseconds delay) {
    using namespace asio::experimental::awaitable_operators;
    co_await (sleep_for(delay) || self->stop_.cancelled());
  }

  // Builds the easy handle; runs on the caller's thread, before curl sees it.
  Result<std::shared_ptr<Transfer>> prepare(Request& request) {
    if (shut_down_.load()) return Error::cancelled();
    if (!multi_) return Error::internal("libcurl could not be initialised");
    auto parts = parse_url(request.url);
    if (!parts || (parts->scheme != "http" && parts->scheme != "https"))
      return Error::invalid_argument(fmt::format("not an http(s) URL: {}", redact_url(request.url)));
    if (request.method.empty() || !std::all_of(request.method.begin(), request.method.end(), is_token_char))
      return Error::invalid_argument("invalid HTTP method");
    for (const auto& [name, value] : request.headers) {
      if (name.empty() || !std::all_of(name.begin(), name.end(), is_token_char))
        return Error::invalid_argument("invalid HTTP header name");
      if (has_line_break(value)) return Error::invalid_argument(fmt::format("header {} has a line break", name));
    }

    auto t = std::make_shared<Transfer>();
    t->easy = curl_easy_init();
    if (!t->easy) return Error::internal("curl_easy_init failed");
    t->method = request.method;
    t->safe_url = redact_url(request.url);
    t->body = std::move(request.body);
    t->max_body = config_.max_response_bytes;

    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
      if (rc == CURLE_OK) rc = curl_easy_setopt(t->easy, option, value);
    };
    set(CURLOPT_PRIVATE, static_cast<void*>(t.get()));
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    set(CURLOPT_MAXREDIRS, 10L);
    set(CURLOPT_ACCEPT_ENCODING, "");
    set(CURLOPT_TCP_KEEPALIVE, 1L);
    set(CURLOPT_CONNECTTIMEOUT_MS, to_curl_ms(config_.connect_timeout));
    set(CURLOPT_TIMEOUT_MS, to_curl_ms(request.timeout.value_or(config_.request_timeout)));
    set(CURLOPT_SSL_VERIFYPEER, config_.verify_tls ? 1L : 0L);
    set(CURLOPT_SSL_VERIFYHOST, config_.verify_tls ? 2L : 0L);
    if (!config_.ca_file.empty()) set(CURLOPT_CAINFO, config_.ca_file.c_str());
    const std::string& agent = request.user_agent.empty() ? config_.user_agent : request.user_agent;
    set(CURLOPT_USERAGENT, agent.c_str());
    set(CURLOPT_ERRORBUFFER, t->errbuf);
    set(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    set(CURLOPT_HEADERDATA, static_cast<void*>(t.get()));
    set(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(t.get()));
    // curl tells the multi handle about the sockets it closes, but a socket
    // closed behind asio's back would leave a stale registration; be sure.
    set(CURLOPT_CLOSESOCKETFUNCTION, &Impl::on_close_socket);
    set(CURLOPT_CLOSESOCKETDATA, static_cast<void*>(this));

    // The proxy is always set explicitly ("" = none) so libcurl's own
    // environment lookup, which skips HTTP_PROXY, never applies.
    std::string proxy, no_proxy;
    if (config_.proxy) {
      no_proxy = config_.no_proxy;
      if (!no_proxy_matches(no_proxy, request.url)) proxy = *config_.proxy;
    } else {
      no_proxy = no_proxy_from_environment(environment_);
      proxy = proxy_from_environment(request.url, environment_).value_or("");
    }
    set(CURLOPT_PROXY, proxy.c_str());
    if (!no_proxy.empty()) set(CURLOPT_NOPROXY, no_proxy.c_str());

    const auto& m = request.method;
    const bool sends_body = !t->body.empty() || m == "POST" || m == "PUT" || m == "PATCH";
    if (m == "GET" && !sends_body) {
      set(CURLOPT_HTTPGET, 1L);
    } else if (m == "HEAD") {
      set(CURLOPT_NOBODY, 1L);
    } else if (m == "POST") {
      set(CURLOPT_POST, 1L);
    } else {
      set(CURLOPT_CUSTOMREQUEST, m.c_str());
    }
    if (sends_body) {
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body.size()));
      set(CURLOPT_POSTFIELDS, t->body.data());
    }

    bool has_expect = false;
    for (const auto& [name, value] : request.headers) {
      if (strcasecmp(name.c_str(), "Expect") == 0) has_expect = true;
      // "Name;" is curl's way to send a header with an empty value.
      auto line = value.empty() ? name + ";" : name + ": " + value;
      auto* list = curl_slist_append(t->header_list, line.c_str());
      if (!list) return Error::internal("out of memory building headers");
      t->header_list = list;
    }
    // Large bodies would otherwise wait for a "100 Continue" many servers never send.
    if (sends_body && !has_expect) {
      auto* list = curl_slist_append(t->header_list, "Expect:");
      if (!list) return Error::internal("out of memory building headers");
      t->header_list = list;
    }
    if (t->header_list) set(CURLOPT_HTTPHEADER, t->header_list);

    if (rc != CURLE_OK)
      return Error::internal(fmt::format("libcurl rejected an option: {}", curl_easy_strerror(rc)));
    return t;
  }

  // ---- everything below runs on strand_ ----

  void start(const std::shared_ptr<Transfer>& t) {
    if (shut_down_.load() || !multi_ || closing_) {
      t->complete(Error::cancelled());
      return;
    }
    auto rc = curl_multi_add_handle(multi_, t->easy);
    if (rc != CURLM_OK) {
      t->complete(Error::internal(fmt::format("curl_multi_add_handle: {}", curl_multi_strerror(rc))));
      return;
    }
    transfers_.emplace(t.get(), t);
    in_flight_.store(transfers_.size());
  }

  void abandon(const std::shared_ptr<Transfer>& t) {
    if (detach(t.get())) log_->debug("http {} {}: cancelled", t->method, t->safe_url);
    t->complete(Error::cancelled());
  }

  bool detach(Transfer* raw) {
    auto it = transfers_.find(raw);
    if (it == transfers_.end()) return false;
    auto t = it->second;
    transfers_.erase(it);
    in_flight_.store(transfers_.size());
    if (multi_) curl_multi_remove_handle(multi_, t->easy);
    t->free_handle();
    return true;
  }

  void abort_all() {
    closing_ = true;
    auto all = std::exchange(transfers_, {});
    in_flight_.store(0);
    for (auto& [raw, t] : all) {
      if (multi_) curl_multi_remove_handle(multi_, t->easy);
      t->free_handle();
    }
    // Closing the cached connections now lets servers see us go.
    if (multi_) curl_multi_cleanup(multi_);
    multi_ = nullptr;
    for (auto& [fd, s] : std::exchange(sockets_, {})) stop_watching(*s);
    timer_.cancel();
    for (auto& [raw, t] : all) t->complete(Error::cancelled());
  }

  void collect_finished() {
    int left = 0;
    while (multi_) {
      CURLMsg* msg = curl_multi_info_read(multi_, &left);
      if (!msg) break;
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* easy = msg->easy_handle;
      CURLcode code = msg->data.result;
      char* priv = nullptr;
      curl_easy_getinfo(easy, CURLINFO_PRIVATE, &priv);
      auto it = transfers_.find(reinterpret_cast<Transfer*>(priv));
      if (it == transfers_.end()) continue;
      auto t = it->second;
      auto result = t->outcome(code);
      auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - t->started);
      if (result.ok())
        log_->debug("http {} {} -> {} in {} ms", t->method, t->safe_url, result->status, took.count());
      else
        log_->debug("http {} {} failed in {} ms: {}", t->method, t->safe_url, took.count(),
                      to_string(result.error().kind));
      detach(t.get());
      t->complete(std::move(result));
    }
  }

  void act(curl_socket_t fd, int events) {
    if (!multi_) return;
    int running = 0;
    curl_multi_socket_action(multi_, fd, events, &running);
    collect_finished();
  }

  void watch(const std::shared_ptr<Socket>& s) {
    if (s->gone || closing_) return;
    if ((s->wanted & CURL_POLL_IN) && !s->reading) {
      s->reading = true;
      s->descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                               [self = shared_from_this(), s](const asio::error_code& ec) {
                                 s->reading = false;
                                 self->on_ready(s, CURL_CSELECT_IN, ec);
                               });
    }
    if ((s->wanted & CURL_POLL_OUT) && !s->writing) {
      s->writing = true;
      s->descriptor.async_wait(asio::posix::stream_descriptor::wait_write,
                               [self = shared_from_this(), s](const asio::error_code& ec) {
                                 s->writing = false;
                                 self->on_ready(s, CURL_CSELECT_OUT, ec);
                               });
    }
  }

  void on_ready(const std::shared_ptr<Socket>& s, int direction, const asio::error_code& ec) {
    if (ec == asio::error::operation_aborted || s->gone) return;
    act(s->fd, ec ? CURL_CSELECT_ERR : direction);
    // After an error curl decides the socket's fate; re-arming could spin.
    if (!ec) watch(s);  // curl may still want this direction, or nothing any more
  }

  // asio must never close curl's sockets: release() hands the fd back.
  static void stop_watching(Socket& s) {
    s.gone = true;
    if (s.descriptor.is_open()) s.descriptor.release();
  }

  void forget_socket(curl_socket_t fd) {
    auto it = sockets_.find(fd);
    if (it == sockets_.end()) return;
    auto s = it->second;
    sockets_.erase(it);
    stop_watching(*s);
  }

  static int on_socket(CURL*, curl_socket_t fd, int what, void* userp, void*) {
    auto* self = static_cast<Impl*>(userp);
    if (what == CURL_POLL_REMOVE) {
      self->forget_socket(fd);
      return 0;
    }
    if (self->closing_) return 0;
    auto& slot = self->sockets_[fd];
    if (!slot) {
      auto s = std::make_shared<Socket>(self->strand_, fd);
      asio::error_code ec;
      s->descriptor.assign(fd, ec);
      if (ec) {
        self->sockets_.erase(fd);
        self->log_->warn("http: cannot watch socket {}: {}", fd, ec.message());
        return -1;
      }
      slot = std::move(s);
    }
    slot->wanted = what;
    self->watch(slot);
    return 0;
  }

  static int on_close_socket(void* clientp, curl_socket_t fd) {
    static_cast<Impl*>(clientp)->forget_socket(fd);
    return ::close(fd);
  }

  static int on_timer(CURLM*, long timeout_ms, void* userp) {
    auto* self = static_cast<Impl*>(userp);
    if (timeout_ms < 0 || self->closing_) {
      self->timer_.cancel();
      return 0;
    }
    // curl must not be re-entered from its own callback, so even a zero
    // timeout goes through the timer.
    self->timer_.expires_after(milliseconds(timeout_ms));
    self->timer_.async_wait([self = self->shared_from_this()](const asio::error_code& ec) {
      if (!ec) self->act(CURL_SOCKET_TIMEOUT, 0);
    });
    return 0;
  }

  asio::strand<asio::any_io_executor> strand_;
  const ClientConfig config_;
  const EnvLookup environment_;
  const std::shared_ptr<spdlog::logger> log_;
  CURLM* multi_ = nullptr;
  asio::steady_timer timer_;
  std::unordered_map<curl_socket_t, std::shared_ptr<Socket>> sockets_;
  std::unordered_map<Transfer*, std::shared_ptr<Transfer>> transfers_;
  // Set on the strand (or in ~Impl) once the multi handle is being torn down:
  // curl's callbacks then only let go of sockets.
  bool closing_ = false;
  std::atomic<bool> shut_down_{false};
  std::atomic<std::size_t> in_flight_{0};
  CancelToken stop_;
};

HttpClient::HttpClient(asio::any_io_executor executor, ClientConfig config)
    : impl_(std::make_shared<Impl>(std::move(executor), std::move(config))) {}

HttpClient::~HttpClient() { impl_->shutdown(); }

asio::awaitable<Result<Response>> HttpClient::send(Request request) { return Impl::send(impl_, std::move(request)); }

asio::awaitable<Result<Response>> HttpClient::send_with_retry(Request request, RetryPolicy policy) {
  return Impl::send_with_retry(impl_, std::move(request), policy);
}

const ClientConfig& HttpClient::config() const { return impl_->config(); }

void HttpClient::shutdown() { impl_->shutdown(); }

std::size_t HttpClient::transfers_in_flight() const { return impl_->in_flight(); }

}  // namespace matrix::http
