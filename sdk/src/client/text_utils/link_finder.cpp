#include "client/text_utils/link_finder.hpp"

#include <cstddef>
#include <optional>

#include "client/text_utils/unicode_text.hpp"

namespace morvane_sdk_ffi::text_utils {

namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_scheme_char(char c) { return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.'; }

// Start of the scheme whose ":" is at `colon`: the run of scheme characters
// before it, from its first letter on.
std::optional<std::size_t> scheme_start(std::string_view text, std::size_t colon) {
  std::optional<std::size_t> first_letter;
  std::size_t pos = colon;
  while (pos > 0 && is_scheme_char(text[pos - 1])) {
    --pos;
    if (is_ascii_alpha(text[pos])) first_letter = pos;
  }
  return first_letter;
}

// Whether the authority after "://" can start with this character.
bool starts_authority(char32_t c) {
  if (c >= 0x80) return c != kInvalidChar && !is_white_space(c);
  const char a = static_cast<char>(c);
  return is_ascii_alpha(a) || is_ascii_digit(a) || a == '[';
}

// End (exclusive) of the URL whose body starts at `from`, or `from` when no
// character there may end a URL. `quote`, when not NUL, ends it at once.
std::size_t url_end(std::string_view text, std::size_t from, char quote) {
  long round = 0;
  long square = 0;
  long curly = 0;
  bool in_single_quote = false;
  bool previous_can_be_last = true;
  std::size_t end = from;
  std::size_t pos = from;
  while (pos < text.size()) {
    const DecodedChar d = decode_at(text, pos);
    const char32_t c = d.code;
    bool can_be_last = true;
    if (c < 0x20 || c == ' ' || c == '|' || c == '"' || c == '<' || c == '>' || c == '`' ||
        (c >= 0x7F && c <= 0x9F) || c == kInvalidChar || is_white_space(c)) {
      break;
    }
    if (quote != '\0' && c == static_cast<unsigned char>(quote)) break;
    switch (c) {
      // Allowed inside a URL but, in running text, nearly always punctuation
      // of the sentence around it.
      case '?':
      case '!':
      case '.':
      case ',':
      case ':':
      case ';':
      case '*':
        can_be_last = false;
        break;
      case '/':
        can_be_last = previous_can_be_last;
        break;
      case '(':
        ++round;
        can_be_last = false;
        break;
      case ')':
        if (--round < 0) return end;
        break;
      case '[':
        ++square;
        can_be_last = false;
        break;
      case ']':
        if (--square < 0) return end;
        break;
      case '{':
        ++curly;
        can_be_last = false;
        break;
      case '}':
        if (--curly < 0) return end;
        break;
      case '\'':
        in_single_quote = !in_single_quote;
        can_be_last = !in_single_quote;
        break;
      default:
        break;
    }
    pos += d.length;
    if (can_be_last) end = pos;
    previous_can_be_last = can_be_last;
  }
  return end;
}

}  // namespace

std::vector<ByteRange> find_scheme_urls(std::string_view text) {
  std::vector<ByteRange> urls;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t colon = text.find("://", pos);
    if (colon == std::string_view::npos) break;
    const std::size_t body = colon + 3;
    const auto start = scheme_start(text, colon);
    if (!start || body >= text.size() || !starts_authority(decode_at(text, body).code)) {
      pos = colon + 1;
      continue;
    }
    // A link opened by a quote ends at the next such quote.
    const char quote = (*start > 0 && text[*start - 1] == '\'') ? '\'' : '\0';
    const std::size_t end = url_end(text, body, quote);
    if (end == body) {
      pos = colon + 1;
      continue;
    }
    urls.emplace_back(*start, end);
    pos = end;
  }
  return urls;
}

}  // namespace morvane_sdk_ffi::text_utils
