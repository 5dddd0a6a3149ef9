#include "matrix/core/error.hpp"

#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace matrix {

std::string_view to_string(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Http: return "http";
    case ErrorKind::Transport: return "transport";
    case ErrorKind::Timeout: return "timeout";
    case ErrorKind::Cancelled: return "cancelled";
    case ErrorKind::Parse: return "parse";
    case ErrorKind::InvalidArgument: return "invalid_argument";
    case ErrorKind::Internal: return "internal";
    case ErrorKind::Refused: return "refused";
  }
  return "internal";
}

Error Error::transport(std::string message) {
  Error e;
  e.kind = ErrorKind::Transport;
  e.message = std::move(message);
  return e;
}
Error Error::timeout(std::string message) {
  Error e;
  e.kind = ErrorKind::Timeout;
  e.message = std::move(message);
  return e;
}
Error Error::cancelled() {
  Error e;
  e.kind = ErrorKind::Cancelled;
  e.message = "cancelled";
  return e;
}
Error Error::parse(std::string message) {
  Error e;
  e.kind = ErrorKind::Parse;
  e.message = std::move(message);
  return e;
}
Error Error::invalid_argument(std::string message) {
  Error e;
  e.kind = ErrorKind::InvalidArgument;
  e.message = std::move(message);
  return e;
}
Error Error::internal(std::string message) {
  Error e;
  e.kind = ErrorKind::Internal;
  e.message = std::move(message);
  return e;
}

Error Error::from_http(int status, std::string_view body, std::string_view retry_after_header) {
  Error e;
  e.kind = ErrorKind::Http;
  e.http_status = status;
  auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (json.is_object()) {
    if (auto it = json.find("errcode"); it != json.end() && it->is_string())
      e.errcode = it->get<std::string>();
    if (auto it = json.find("error"); it != json.end() && it->is_string())
      e.message = it->get<std::string>();
    if (auto it = json.find("retry_after_ms"); it != json.end() && it->is_number_integer()) {
      auto ms = it->get<std::int64_t>();
      if (ms >= 0) e.retry_after_ms = ms;
    }
    if (auto it = json.find("soft_logout"); it != json.end() && it->is_boolean())
      e.soft_logout = it->get<bool>();
  }
  if (!e.retry_after_ms && !retry_after_header.empty()) {
    std::int64_t seconds = 0;
    auto [ptr, ec] = std::from_chars(retry_after_header.data(),
                                     retry_after_header.data() + retry_after_header.size(), seconds);
    if (ec == std::errc{} && ptr == retry_after_header.data() + retry_after_header.size() &&
        seconds >= 0 && seconds < 86'400)
      e.retry_after_ms = seconds * 1000;
  }
  if (e.message.empty()) e.message = fmt::format("HTTP status {}", status);
  return e;
}

Error Error::refused(std::string message) {
  Error e;
  e.kind = ErrorKind::Refused;
  e.message = std::move(message);
  return e;
}

std::string Error::describe() const {
  if (kind == ErrorKind::Refused) return message;
  if (kind == ErrorKind::Http) {
    if (errcode.empty()) return fmt::format("HTTP {}: {}", http_status, message);
    return fmt::format("{} (HTTP {}): {}", errcode, http_status, message);
  }
  return fmt::format("{}: {}", to_string(kind), message);
}

Error Error::with_context(std::string context) && {
  contexts.insert(contexts.begin(), std::move(context));
  return std::move(*this);
}

std::string Error::full_text() const {
  std::string text;
  for (const auto& c : contexts) {
    text += c;
    text += ": ";
  }
  text += describe();
  return text;
}

}  // namespace matrix
