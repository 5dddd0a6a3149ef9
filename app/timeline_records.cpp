#include "app/timeline_records.hpp"

#include "app/ffi_vec_impl.hpp"

namespace morvane {

ReadReceipt from_ffi(const morvane_ffi::ReadReceipt& r) {
  return {r.user_id, r.display_name, r.avatar_url, r.timestamp_ms};
}

PollAnswer from_ffi(const morvane_ffi::PollAnswerFfi& a) { return {a.id, a.text, a.votes, a.chosen_by_me}; }

UrlPreview from_ffi(const morvane_ffi::UrlPreviewFfi& p) {
  return {p.matched_url, p.title,     p.description, p.canonical_url,
          p.image_url,   p.image_source, p.image_width, p.image_height};
}

UrlSpan from_ffi(const morvane_ffi::UrlSpan& s) { return {s.start, s.end, s.url}; }

morvane_ffi::ReadReceipt to_ffi(const ReadReceipt& r) {
  return {r.user_id, r.display_name, r.avatar_url, r.timestamp_ms};
}

morvane_ffi::PollAnswerFfi to_ffi(const PollAnswer& a) { return {a.id, a.text, a.votes, a.chosen_by_me}; }

morvane_ffi::UrlPreviewFfi to_ffi(const UrlPreview& p) {
  return {p.matched_url, p.title,     p.description, p.canonical_url,
          p.image_url,   p.image_source, p.image_width, p.image_height};
}

morvane_ffi::UrlSpan to_ffi(const UrlSpan& s) { return {s.start, s.end, s.url}; }

template std::vector<ReadReceipt> ffi_vec(const std::vector<morvane_ffi::ReadReceipt>&);
template std::vector<PollAnswer> ffi_vec(const std::vector<morvane_ffi::PollAnswerFfi>&);
template std::vector<UrlPreview> ffi_vec(const std::vector<morvane_ffi::UrlPreviewFfi>&);
template std::vector<UrlSpan> ffi_vec(const std::vector<morvane_ffi::UrlSpan>&);

}  // namespace morvane
