// Word and receiver scans over UTF-8 text. Positions are byte offsets kept
// on character boundaries, so a multi-byte character before the cursor
// counts as one step, as the character-based rules require.
#include "ide/hover/token_text.hpp"

#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "lexer/unicode.hpp"

namespace vandrel::ide::hover {

namespace {

char32_t hover_char_at(std::string_view text, std::size_t at) { return base::decode_utf8(text, at).cp; }

bool hover_is_sigil(char32_t c) { return c == U'$' || c == U'%' || c == U'@'; }

bool hover_is_alnum(char32_t c) {
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
  return lexer::is_unicode_alphanumeric(c);
}

// The first character boundary at or after `at`.
std::size_t hover_ceil_boundary(std::string_view text, std::size_t at) {
  while (at < text.size() && base::is_utf8_continuation(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

} // namespace

bool is_hover_word_char(char32_t c) { return c == U'_' || hover_is_alnum(c); }

std::string get_token_at_position_static(std::string_view text, std::size_t offset) {
  if (offset > text.size() || text.empty()) return {};
  std::size_t cur = hover_ceil_boundary(text, offset);
  if (cur >= text.size()) cur = base::utf8_prev(text, text.size());
  const char32_t c = hover_char_at(text, cur);
  if (!(hover_is_alnum(c) || hover_is_sigil(c) || c == U'_')) return {};

  const std::size_t start =
      base::utf8_run_start(text, cur, [](char32_t pc) { return hover_is_alnum(pc) || hover_is_sigil(pc) || pc == U'_'; });
  std::size_t end = cur;
  if (hover_is_sigil(c)) end += base::decode_utf8(text, cur).len;
  while (end < text.size()) {
    const auto d = base::decode_utf8(text, end);
    if (!is_hover_word_char(d.cp)) break;
    end += d.len;
  }
  return std::string(text.substr(start, end - start));
}

std::optional<std::string> extract_arrow_receiver(std::string_view text, std::size_t offset) {
  if (text.empty()) return std::nullopt;
  std::size_t i = hover_ceil_boundary(text, offset);
  if (i >= text.size()) i = base::utf8_prev(text, text.size());
  if (i == 0) return std::nullopt;

  // Back to the start of the method name, never onto the first character.
  std::size_t s = i;
  while (base::utf8_prev(text, s) > 0 && is_hover_word_char(hover_char_at(text, base::utf8_prev(text, s))))
    s = base::utf8_prev(text, s);
  if (base::utf8_prev(text, s) == 0) return std::nullopt;

  std::size_t b = base::utf8_prev(text, s);
  while (base::is_unicode_white_space(hover_char_at(text, b))) {
    b = base::utf8_prev(text, b);
    if (b == 0) return std::nullopt;
  }
  if (hover_char_at(text, b) != U'>') return std::nullopt;
  const std::size_t dash = base::utf8_prev(text, b);
  if (hover_char_at(text, dash) != U'-') return std::nullopt;

  const auto first_char = [&] { return std::string(text.substr(0, base::decode_utf8(text, 0).len)); };
  std::size_t c = dash == 0 ? 0 : base::utf8_prev(text, dash);
  if (c > 0) {
    while (base::is_unicode_white_space(hover_char_at(text, c))) {
      c = base::utf8_prev(text, c);
      if (c == 0) return first_char();
    }
  }
  if (c == 0) return first_char();
  const std::size_t end = c + base::decode_utf8(text, c).len;
  std::size_t start = c;
  // A receiver ending in a bracket (`foo()->`, `$h->{x}->`) is that bracket
  // alone: the expression before it names no class.
  const char32_t last = hover_char_at(text, c);
  if (!(is_hover_word_char(last) || last == U'$' || last == U':')) return std::string(text.substr(start, end - start));
  while (start > 0) {
    const char32_t pc = hover_char_at(text, base::utf8_prev(text, start));
    if (!(is_hover_word_char(pc) || pc == U'$' || pc == U':')) break;
    start = base::utf8_prev(text, start);
  }
  return std::string(text.substr(start, end - start));
}

} // namespace vandrel::ide::hover
