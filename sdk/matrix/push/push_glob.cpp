#include "matrix/push/push_glob.hpp"

#include <cstdint>
#include <vector>

namespace matrix {
namespace {

// Malformed UTF-8 decodes byte by byte, so no input stops the match.
std::vector<char32_t> decode(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t len = 1;
    char32_t cp = b;
    if (b >= 0xC0 && b < 0xE0) {
      len = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b < 0xF0) {
      len = 3;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b < 0xF8) {
      len = 4;
      cp = b & 0x07;
    }
    bool valid = len > 1 && i + len <= text.size();
    for (std::size_t k = 1; valid && k < len; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!valid) {
      out.push_back(b);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

// Simple case folding for the scripts with one-to-one upper and lower case
// in a contiguous block: ASCII, Latin-1, Greek and basic Cyrillic.
char32_t fold(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

bool is_word_char(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_';
}

enum class TokenKind : std::uint8_t { Char, AnyOne, AnyRun };
struct Token {
  TokenKind kind;
  char32_t ch;
};

std::vector<Token> tokens_of(std::string_view pattern, bool wildcards) {
  std::vector<Token> out;
  for (char32_t c : decode(pattern)) {
    if (wildcards && c == U'*') {
      // Runs of stars match what one star matches.
      if (out.empty() || out.back().kind != TokenKind::AnyRun) out.push_back({TokenKind::AnyRun, 0});
    } else if (wildcards && c == U'?') {
      out.push_back({TokenKind::AnyOne, 0});
    } else {
      out.push_back({TokenKind::Char, fold(c)});
    }
  }
  return out;
}

// A glob as a set of states (tokens matched so far), stepped a character at
// a time: linear in value length times pattern length, whatever the input.
class GlobRunner {
 public:
  explicit GlobRunner(std::vector<Token> tokens) : tokens_(std::move(tokens)), states_(tokens_.size() + 1) {}

  void add_start() { add_(0); }
  bool accepting() const { return states_.back(); }
  bool empty() const {
    for (bool s : states_)
      if (s) return false;
    return true;
  }

  void step(char32_t c) {
    std::vector<bool> next(states_.size());
    std::swap(next, states_);
    for (std::size_t k = 0; k < tokens_.size(); ++k) {
      if (!next[k]) continue;
      const Token& t = tokens_[k];
      switch (t.kind) {
        case TokenKind::AnyRun:
          add_(k);
          break;
        case TokenKind::AnyOne:
          add_(k + 1);
          break;
        case TokenKind::Char:
          if (t.ch == c) add_(k + 1);
          break;
      }
    }
  }

 private:
  // A star may match nothing, so the state after it is entered too.
  void add_(std::size_t k) {
    while (k < states_.size() && !states_[k]) {
      states_[k] = true;
      if (k < tokens_.size() && tokens_[k].kind == TokenKind::AnyRun)
        ++k;
      else
        break;
    }
  }

  std::vector<Token> tokens_;
  std::vector<bool> states_;
};

bool matches_words(std::vector<Token> tokens, std::string_view value) {
  std::vector<char32_t> chars = decode(value);
  for (auto& c : chars) c = fold(c);
  const std::size_t n = chars.size();
  // A part may start where the value starts, after a non-word character or
  // with one; it may end likewise.
  auto starts_here = [&](std::size_t i) { return i == 0 || !is_word_char(chars[i - 1]) || !is_word_char(chars[i]); };
  auto ends_here = [&](std::size_t j) { return j == 0 || j == n || !is_word_char(chars[j]) || !is_word_char(chars[j - 1]); };
  GlobRunner runner(std::move(tokens));
  for (std::size_t i = 0; i <= n; ++i) {
    if (i == n || starts_here(i)) runner.add_start();
    if (runner.accepting() && ends_here(i)) return true;
    if (i == n) break;
    runner.step(chars[i]);
  }
  return false;
}

}  // namespace

bool glob_matches_whole(std::string_view pattern, std::string_view value) {
  GlobRunner runner(tokens_of(pattern, true));
  runner.add_start();
  for (char32_t c : decode(value)) {
    runner.step(fold(c));
    if (runner.empty()) return false;
  }
  return runner.accepting();
}

bool glob_matches_words(std::string_view pattern, std::string_view value) {
  return matches_words(tokens_of(pattern, true), value);
}

bool literal_matches_words(std::string_view text, std::string_view value) {
  if (text.empty()) return false;
  return matches_words(tokens_of(text, false), value);
}

}  // namespace matrix
