#pragma once

// Application twins of the small records that travel inside a timeline
// record, and their conversions. The application keeps twins only; the engine
// records are valid while the callback that carries them runs.

#include <cstdint>
#include <string>
#include <vector>

#include "app/ffi_vec.hpp"
#include "morvane_ffi/timeline_event.hpp"

namespace morvane {

struct ReadReceipt {
  std::string user_id;
  std::string display_name;
  std::string avatar_url;
  std::uint64_t timestamp_ms = 0;

  friend bool operator==(const ReadReceipt&, const ReadReceipt&) = default;
};

struct PollAnswer {
  std::string id;
  std::string text;
  std::uint32_t votes = 0;
  bool chosen_by_me = false;

  friend bool operator==(const PollAnswer&, const PollAnswer&) = default;
};

struct UrlPreview {
  std::string matched_url;
  std::string title;
  std::string description;
  std::string canonical_url;
  std::string image_url;
  std::string image_source;
  std::uint64_t image_width = 0;
  std::uint64_t image_height = 0;

  friend bool operator==(const UrlPreview&, const UrlPreview&) = default;
};

struct UrlSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string url;

  friend bool operator==(const UrlSpan&, const UrlSpan&) = default;
};

ReadReceipt from_ffi(const morvane_ffi::ReadReceipt& r);
PollAnswer from_ffi(const morvane_ffi::PollAnswerFfi& a);
UrlPreview from_ffi(const morvane_ffi::UrlPreviewFfi& p);
UrlSpan from_ffi(const morvane_ffi::UrlSpan& s);

morvane_ffi::ReadReceipt to_ffi(const ReadReceipt& r);
morvane_ffi::PollAnswerFfi to_ffi(const PollAnswer& a);
morvane_ffi::UrlPreviewFfi to_ffi(const UrlPreview& p);
morvane_ffi::UrlSpan to_ffi(const UrlSpan& s);

extern template std::vector<ReadReceipt> ffi_vec(const std::vector<morvane_ffi::ReadReceipt>&);
extern template std::vector<PollAnswer> ffi_vec(const std::vector<morvane_ffi::PollAnswerFfi>&);
extern template std::vector<UrlPreview> ffi_vec(const std::vector<morvane_ffi::UrlPreviewFfi>&);
extern template std::vector<UrlSpan> ffi_vec(const std::vector<morvane_ffi::UrlSpan>&);

}  // namespace morvane
