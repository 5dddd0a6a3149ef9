#include "client/text_code.hpp"

#include <algorithm>

#include "morvane_ffi/coded_text.hpp"

namespace morvane_sdk_ffi::client::text_code {

using morvane_ffi::kCodedTextMarker;

std::string text_code(std::string_view code) {
  std::string out;
  out.reserve(1 + code.size());
  out.push_back(kCodedTextMarker);
  out.append(code);
  return out;
}

std::string text_code_arg(std::string_view code, std::string_view argument) {
  std::string out;
  out.reserve(2 + code.size() + argument.size());
  out.push_back(kCodedTextMarker);
  out.append(code);
  out.push_back(kCodedTextMarker);
  out.append(argument);
  return out;
}

std::string text_code_arg(std::string_view code, std::size_t count) {
  return text_code_arg(code, std::to_string(count));
}

std::string user_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::copy_if(text.begin(), text.end(), std::back_inserter(out), [](char c) { return c != kCodedTextMarker; });
  return out;
}

}  // namespace morvane_sdk_ffi::client::text_code
