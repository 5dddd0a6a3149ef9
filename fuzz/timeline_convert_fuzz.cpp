// Feeds arbitrary bytes as one raw event's JSON through the item builder and
// the timeline conversion. Any crash, sanitiser report or escaping exception
// is a bug: malformed events must become failed-to-parse rows or no row.

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>

#include "client/timeline_convert/timeline_item_to_ffi.hpp"
#include "matrix/timeline/event_item_builder.hpp"

namespace {

using morvane_ffi::TimelineEvent;
namespace convert = morvane_sdk_ffi::client::timeline_convert;

asio::awaitable<void> convert_into(std::shared_ptr<const matrix::TimelineItem> item, bool show_unhandled,
                                   std::optional<TimelineEvent>* out) {
  *out = co_await convert::timeline_item_to_ffi_opts(std::move(item), "!fuzz:hs.example",
                                                      std::string("@me:hs.example"), nullptr, show_unhandled);
}

void convert_item(const matrix::EventItem& event, bool show_unhandled) {
  asio::io_context io;
  std::optional<TimelineEvent> out;
  auto item = std::make_shared<const matrix::TimelineItem>(matrix::TimelineItem{event, 1});
  asio::co_spawn(io, convert_into(std::move(item), show_unhandled, &out), [](std::exception_ptr error) {
    if (error) std::rethrow_exception(error);
  });
  io.run();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto event = matrix::event_item_from_json_text(text);
  if (!event) return 0;
  convert_item(*event, false);
  convert_item(*event, true);

  // The same content as a local echo: no raw JSON, every fallback path.
  auto echo = *event;
  echo.origin = matrix::LocalEcho{"fuzz-txn", matrix::NotSentYet{}};
  echo.original_json.reset();
  echo.latest_edit_json.reset();
  convert_item(echo, true);
  return 0;
}
