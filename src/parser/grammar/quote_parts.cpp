// Splitting the text of a whole quote-like token ("s{a}{b}g", "tr/a-z/A-Z/",
// "qr{x}i") into its parts. Every part is a contiguous slice of the token text
// (escapes are kept as written), so the walks only find where parts end.
#include "parser/grammar/quote_parts.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "lexer/unicode.hpp"

#include <optional>

namespace vandrel::parser {

namespace {

using base::decode_utf8;

bool is_paired_opener(char32_t c) { return c == '(' || c == '[' || c == '{' || c == '<'; }

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// Letters in Unicode's sense; beyond ASCII, the alphanumeric test stands in
// (no non-ASCII digit can follow an `m` in a real match operator).
bool quote_is_alphabetic(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c);
  return lexer::is_unicode_alphanumeric(c);
}

bool is_word_char(char32_t c) {
  if (c < 0x80) return c == '_' || is_ascii_letter(c) || is_ascii_digit(c);
  return lexer::is_unicode_alphanumeric(c);
}

// Offset of the first character at or after `i` that is not white space.
std::size_t skip_whitespace(std::string_view text, std::size_t i) {
  while (i < text.size()) {
    const auto c = decode_utf8(text, i);
    if (!lexer::is_unicode_whitespace(c.cp)) break;
    i += c.len;
  }
  return i;
}

// Where a delimited body that begins at `from` (just after its opener) ends.
struct WalkEnd {
  std::size_t content_end; // one past the body's last byte
  std::size_t rest_start;  // just after the closer; the text's end when not found
  bool found;
};

WalkEnd walk_delimited(std::string_view text, std::size_t from, char32_t open, char32_t close) {
  std::size_t depth = 1;
  std::size_t i = from;
  while (i < text.size()) {
    const auto c = decode_utf8(text, i);
    if (c.cp == '\\') {
      i += c.len;
      if (i < text.size()) i += decode_utf8(text, i).len; // copied unexamined
      continue;
    }
    if (c.cp == close) {
      if (--depth == 0) return {i, i + c.len, true};
    } else if (c.cp == open) {
      ++depth;
    }
    i += c.len;
  }
  return {text.size(), text.size(), false};
}

// A quote opens a string segment of the replacement only when the segment
// hides an unescaped `close`; returns the offset just past the closing quote.
std::optional<std::size_t> quoted_segment_end(std::string_view text, std::size_t after_quote, char32_t quote,
                                              char32_t close) {
  bool saw_close = false;
  std::size_t j = after_quote;
  while (j < text.size()) {
    const auto d = decode_utf8(text, j);
    if (d.cp == '\\') {
      j += d.len;
      if (j < text.size()) j += decode_utf8(text, j).len;
      continue;
    }
    if (d.cp == '\n') return std::nullopt;
    if (d.cp == quote) return saw_close ? std::optional<std::size_t>(j + d.len) : std::nullopt;
    if (d.cp == close) saw_close = true;
    j += d.len;
  }
  return std::nullopt;
}

std::string slice(std::string_view text, std::size_t from, std::size_t to) {
  return std::string(text.substr(from, to - from));
}

base::Err<QuotePartsError> parts_error(QuotePartsError::Kind kind, char32_t character = 0) {
  return base::Err{QuotePartsError{kind, character}};
}

} // namespace

char32_t closing_delimiter_for(char32_t open) {
  const char32_t close = base::closing_bracket(open);
  return close ? close : open;
}

DelimitedContent extract_delimited_content_strict(std::string_view text, char32_t open, char32_t close) {
  const auto first = decode_utf8(text, 0);
  if (first.len == 0 || first.cp != open) return {{}, text, false};
  const WalkEnd w = walk_delimited(text, first.len, open, close);
  return {slice(text, first.len, w.content_end), text.substr(w.rest_start), w.found};
}

RegexParts extract_regex_parts(std::string_view text) {
  std::size_t i = 0;
  if (text.size() >= 2) {
    if (text.starts_with("qr")) {
      i = 2;
    } else if (text[0] == 'm' && !quote_is_alphabetic(decode_utf8(text, 1).cp)) {
      i = 1;
    }
    // `m {x}` and `qr /x/` reach us with the blanks the lexer allowed
    // between the word and its delimiter; they are not the delimiter.
    if (i > 0) i = skip_whitespace(text, i);
  }
  if (i >= text.size()) return {};
  const auto opener = decode_utf8(text, i);
  const char32_t close = closing_delimiter_for(opener.cp);
  const std::size_t body_start = i + opener.len;
  const WalkEnd w = walk_delimited(text, body_start, opener.cp, close);

  RegexParts parts;
  parts.body = slice(text, body_start, w.content_end);
  parts.body_offset = body_start;
  if (w.found) parts.modifiers = std::string(text.substr(w.rest_start));
  parts.pattern.reserve(parts.body.size() + 8);
  base::append_utf8(parts.pattern, opener.cp);
  parts.pattern += parts.body;
  base::append_utf8(parts.pattern, close);
  return parts;
}

std::string_view skip_paired_replacement_gap(std::string_view text) {
  std::string_view rest = text;
  bool first = true;
  for (;;) {
    const std::size_t skipped = skip_whitespace(rest, 0);
    if (first && skipped == 0) return text;
    first = false;
    rest = rest.substr(skipped);
    if (rest.empty() || rest.front() != '#') return rest;
    const std::size_t eol = rest.find_first_of("\r\n");
    if (eol == std::string_view::npos) return rest.substr(rest.size());
    rest = rest.substr(eol + 1);
  }
}

DelimitedContent extract_unpaired_body_skip_strings(std::string_view text, char32_t close) {
  char32_t prev = 0; // none yet
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = decode_utf8(text, i);
    if (c.cp == '\\') {
      i += c.len;
      prev = '\\';
      if (i < text.size()) {
        const auto escaped = decode_utf8(text, i);
        prev = escaped.cp;
        i += escaped.len;
      }
      continue;
    }
    if ((c.cp == '"' || c.cp == '\'') && c.cp != close) {
      const bool ordinary = prev == c.cp || (c.cp == '\'' && is_word_char(prev)) || i + c.len >= text.size();
      if (!ordinary) {
        if (const auto end = quoted_segment_end(text, i + c.len, c.cp, close)) {
          prev = c.cp;
          i = *end;
          continue;
        }
      }
    }
    if (c.cp == close) return {slice(text, 0, i), text.substr(i + c.len), true};
    prev = c.cp;
    i += c.len;
  }
  return {std::string(text), text.substr(text.size()), false};
}

namespace {

// The second body of `s` or `tr`, after the first one: its own bracket pair
// when the first opener brackets (`s{a}{b}`, where `invalid_second` may
// refuse the second opener), else the text up to the opener repeated
// (`s/a/b/`). `rest` starts right after the first body.
template <class InvalidOpener>
base::Result<DelimitedContent, QuotePartsError> second_body(std::string_view rest, char32_t first_opener,
                                                            InvalidOpener invalid_second) {
  using Kind = QuotePartsError::Kind;
  if (is_paired_opener(first_opener)) {
    const std::string_view second = skip_paired_replacement_gap(rest);
    if (second.empty()) return parts_error(Kind::MissingReplacement);
    const auto open2 = decode_utf8(second, 0);
    if (invalid_second(open2.cp)) return parts_error(Kind::InvalidDelimiter, open2.cp);
    const WalkEnd w2 = walk_delimited(second, open2.len, open2.cp, closing_delimiter_for(open2.cp));
    if (!w2.found) return parts_error(Kind::MissingClosingDelimiter);
    return DelimitedContent{slice(second, open2.len, w2.content_end), second.substr(w2.rest_start), true};
  }
  if (rest.empty()) return parts_error(Kind::MissingReplacement);
  DelimitedContent d = extract_unpaired_body_skip_strings(rest, first_opener);
  if (!d.found) return parts_error(Kind::MissingClosingDelimiter);
  return d;
}

// The two bodies of an `s` or `tr` from the delimiter after `i` (white space
// skipped): the first's text and start, the second's content, what follows.
struct TwoBodies {
  std::string first;
  std::size_t first_start = 0;
  std::string second;
  std::string_view after;
};

template <class InvalidOpener>
base::Result<TwoBodies, QuotePartsError> two_bodies(std::string_view text, std::size_t i, InvalidOpener invalid) {
  using Kind = QuotePartsError::Kind;
  i = skip_whitespace(text, i);
  if (i >= text.size()) return parts_error(Kind::MissingDelimiter);
  const auto opener = decode_utf8(text, i);
  if (invalid(opener.cp)) return parts_error(Kind::InvalidDelimiter, opener.cp);
  const std::size_t start = i + opener.len;
  const WalkEnd w = walk_delimited(text, start, opener.cp, closing_delimiter_for(opener.cp));
  if (!w.found) return parts_error(Kind::MissingClosingDelimiter);
  auto body = second_body(text.substr(w.rest_start), opener.cp, invalid);
  if (!body) return base::Err{std::move(body.error())};
  return TwoBodies{slice(text, start, w.content_end), start, std::move(body.value().content), body.value().rest};
}

} // namespace

base::Result<SubstitutionParts, SubstitutionPartsError> extract_substitution_parts_strict(std::string_view text) {
  using Kind = QuotePartsError::Kind;
  auto bodies = two_bodies(text, text.starts_with('s') ? 1 : 0, [](char32_t) { return false; });
  if (!bodies) return base::Err{std::move(bodies.error())};
  SubstitutionParts parts;
  parts.pattern = std::move(bodies.value().first);
  parts.pattern_offset = bodies.value().first_start;
  parts.replacement = std::move(bodies.value().second);
  const std::string_view after = bodies.value().after;

  static constexpr std::string_view kModifiers = "acdegilmnoprsux";
  for (std::size_t j = 0; j < after.size();) {
    const auto c = decode_utf8(after, j);
    if (c.cp == ';' || lexer::is_unicode_whitespace(c.cp)) break;
    if (c.cp >= 0x80 || kModifiers.find(static_cast<char>(c.cp)) == std::string_view::npos)
      return parts_error(Kind::InvalidModifier, c.cp);
    parts.modifiers += static_cast<char>(c.cp);
    j += c.len;
  }
  return parts;
}

base::Result<TransliterationParts, TransliterationPartsError> extract_transliteration_parts_strict(
    std::string_view text) {
  using Kind = QuotePartsError::Kind;
  const auto invalid_delimiter = [](char32_t c) {
    return lexer::is_unicode_whitespace(c) || is_ascii_digit(c) || is_ascii_letter(c);
  };
  auto bodies = two_bodies(text, text.starts_with("tr") ? 2 : text.starts_with('y') ? 1 : 0, invalid_delimiter);
  if (!bodies) return base::Err{std::move(bodies.error())};
  TransliterationParts parts;
  parts.search = std::move(bodies.value().first);
  parts.replace = std::move(bodies.value().second);
  const std::string_view after = bodies.value().after;

  for (char c : after) {
    if (!is_ascii_letter(static_cast<unsigned char>(c)) && !is_ascii_digit(static_cast<unsigned char>(c))) break;
    if (c != 'c' && c != 'd' && c != 'r' && c != 's')
      return parts_error(Kind::InvalidModifier, static_cast<unsigned char>(c));
    parts.modifiers += c;
  }
  return parts;
}

} // namespace vandrel::parser
