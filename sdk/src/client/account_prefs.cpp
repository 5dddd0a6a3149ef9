#include "client/account_prefs.hpp"

#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "client/client_ffi.hpp"
#include "client/logging.hpp"
#include "client/room_list/account_json_reads.hpp"
#include "matrix/api/account_data.hpp"
#include "matrix/core/log.hpp"
#include "matrix/runtime/turn_guard.hpp"

namespace morvane_sdk_ffi::client {
namespace account {
namespace {

constexpr std::string_view kReportCode = "save_prefs";
constexpr std::string_view kReportPrefix = "Couldn't save your room layout: ";

// Logs every failure; tells the application about the first one of a run.
void report_save_failure(const std::string& failure, PrefsSaveState& state, const InFlightCtx& ctx) {
  matrix::log::get(kEngineLogTarget)->warn("save_prefs: {}", failure);
  if (state.error_reported.exchange(true)) return;
  const auto& holder = ctx.handler();
  if (!holder) return;
  std::lock_guard lock(holder->mutex);
  if (holder->bridge) holder->bridge->on_error(kReportCode, std::string(kReportPrefix) + failure, false);
}

}  // namespace

matrix::Result<std::string> compact_json(std::string_view text) {
  try {
    // std::map members: dump() writes them in byte order of their names.
    return nlohmann::json::parse(text).dump();
  } catch (const nlohmann::json::exception& e) {
    // Also a text with bytes that are not UTF-8, which cannot be written back.
    return matrix::Error::parse(e.what());
  }
}

asio::awaitable<void> save_prefs_in_background(std::shared_ptr<matrix::Client> client, std::string text,
                                               std::uint64_t ticket, std::shared_ptr<AccountDataWriteLock> lock,
                                               std::shared_ptr<PrefsSaveState> state, InFlightCtx ctx) {
  auto guard = ctx.guard();
  auto compact = compact_json(text);
  if (!compact.ok()) {
    report_save_failure("invalid prefs json: " + compact.error().message, *state, ctx);
    co_return;
  }
  auto content = nlohmann::json::parse(*compact);

  auto token = co_await lock->turn().receive();
  if (!token) co_return;  // the lock lives as long as the engine object
  matrix::TurnGuard turn(lock->turn());
  // A later save carries newer preferences and will write them.
  if (!state->order.is_newest(ticket)) co_return;

  auto user = client->user_id();
  matrix::Status written = matrix::Error::invalid_argument("no user id");
  if (user) written = co_await matrix::set_global_account_data(client->api(), *user, kPrefsEventType, std::move(content));
  if (written.ok()) {
    state->error_reported.store(false);
  } else {
    // Reported while the write lock is still held: lock, then callback holder.
    report_save_failure(written.error().full_text(), *state, ctx);
  }
}

}  // namespace account

std::string ClientFfi::load_prefs() const {
  auto signed_in = client();
  if (!signed_in) return "{}";
  auto guard = in_flight_guard();
  // The library's local copy: sync brings changes, loads never wait for the network.
  return account::read_prefs_json(*signed_in);
}

void ClientFfi::save_prefs(std::string_view prefs_json) const {
  auto signed_in = client();
  if (!signed_in) return;
  // The ticket is fixed by the call, before the text is looked at.
  const auto ticket = account_state_->prefs->order.next();
  runtime().spawn(account::save_prefs_in_background(std::move(signed_in), std::string(prefs_json), ticket,
                                                    account_state_->write_lock, account_state_->prefs,
                                                    in_flight_ctx()));
}

}  // namespace morvane_sdk_ffi::client
