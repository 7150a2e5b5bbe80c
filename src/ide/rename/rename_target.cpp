// Token, blocked context and target checks; see rename_target.hpp.
#include "ide/rename/rename_target.hpp"

#include "base/utf8.hpp"
#include "lexer/perl_lexer.hpp"
#include "lexer/unicode.hpp"

namespace vandrel::ide::rename {

namespace {

// `&` and `*` do not count, so a sub written `&foo` is handled here as the bare word `foo`.
bool target_is_sigil(char c) { return c == '$' || c == '@' || c == '%'; }

// ASCII is settled here and everything above it is left to the lexer's tables. Digits are refused
// as a first character but accepted by `word_continue`.
bool word_start(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return lexer::is_perl_identifier_start(c);
}

bool word_continue(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  return lexer::is_perl_identifier_continue(c);
}

// The end of the word run starting at `at`.
std::size_t word_end(std::string_view text, std::size_t at) {
  // Steps by whole code points, so `at` must lie on a character boundary. When no word character
  // stands there, `at` comes back unchanged, which `rename_token_at` reads as a sigil with no
  // name.
  while (at < text.size()) {
    const auto d = base::decode_utf8(text, at);
    if (!word_continue(d.cp)) break;
    at += d.len;
  }
  return at;
}

// The start of the word run ending at `at`.
std::size_t word_begin(std::string_view text, std::size_t at) {
  while (at > 0) {
    const std::size_t prev = base::utf8_prev(text, at);
    if (!word_continue(base::decode_utf8(text, prev).cp)) break;
    at = prev;
  }
  return at;
}

} // namespace

std::string_view strip_perl_sigil(std::string_view name) {
  if (!name.empty() && target_is_sigil(name.front())) name.remove_prefix(1);
  return name;
}

// With `qualified` set, `::` may join parts and each part must start like a name: `Foo::Bar`
// passes, while `Foo::1a`, `::Foo` and `Foo::` fail. Without it a colon is no word character, so
// `Foo::Bar` fails too.
bool is_perl_identifier(std::string_view name, bool qualified) {
  if (name.empty()) return false;
  std::size_t at = 0;
  bool first = true;
  while (at < name.size()) {
    if (qualified && name.substr(at).starts_with("::")) {
      if (at == 0 || at + 2 >= name.size()) return false;
      at += 2;
      first = true;
      continue;
    }
    const auto d = base::decode_utf8(name, at);
    // A zero-length decode would leave `at` where it is and the loop would never end.
    if (d.len == 0) return false;
    if (first ? !word_start(d.cp) : !word_continue(d.cp)) return false;
    first = false;
    at += d.len;
  }
  return !first;
}

// Offsets in the result are bytes of `text`, end exclusive. In `my $count` with the cursor at 5,
// the word runs from 4 to 9 and the sigil before it moves the start to 3, giving `$count`.
std::optional<RenameToken> rename_token_at(std::string_view text, std::size_t offset, bool qualified) {
  if (text.empty() || offset > text.size()) return std::nullopt;
  std::size_t at = offset;
  while (at < text.size() && base::is_utf8_continuation(static_cast<unsigned char>(text[at]))) ++at;
  // A cursor just past a word still names it, as editors place it.
  const auto on_word = [&](std::size_t p) { return p < text.size() && word_continue(base::decode_utf8(text, p).cp); };
  // The step back happens only when the cursor is on neither a word nor a sigil, so in `foo$bar` a
  // cursor at 3 picks `$bar`, not `foo`.
  if (!on_word(at) && !(at < text.size() && target_is_sigil(text[at])) && at > 0 && on_word(base::utf8_prev(text, at)))
    at = base::utf8_prev(text, at);
  if (at < text.size() && target_is_sigil(text[at])) {
    // `$name`, `@name`, `%name`: the sigil and the word after it.
    const std::size_t end = word_end(text, at + 1);
    if (end == at + 1) return std::nullopt;
    return RenameToken{std::string(text.substr(at, end - at)), at, end};
  }
  if (!on_word(at)) return std::nullopt;
  std::size_t start = word_begin(text, at);
  std::size_t end = word_end(text, at);
  // Grows the word over `::` on both sides. In `Foo::Bar->new` a cursor at 1 first finds 0 to 3,
  // then sees `::` followed by `B` and extends the end to 8.
  if (qualified) {
    while (start >= 3 && text.substr(start - 2, 2) == "::" && word_continue(base::decode_utf8(text, start - 3).cp))
      start = word_begin(text, start - 2);
    while (end + 2 < text.size() && text.substr(end, 2) == "::" && word_continue(base::decode_utf8(text, end + 2).cp))
      end = word_end(text, end + 2);
  }
  if (start > 0 && target_is_sigil(text[start - 1]) && !(start > 1 && text[start - 2] == '$' && text[start - 1] == '#')) {
    // A qualified name is returned without its sigil, a single word with it.
    if (!qualified || text.substr(start, end - start).find("::") == std::string_view::npos) --start;
  }
  const std::string_view word = text.substr(start, end - start);
  const std::string_view bare = strip_perl_sigil(word);
  // A number is no name.
  if (bare.empty() || !word_start(base::decode_utf8(bare, 0).cp)) return std::nullopt;
  return RenameToken{std::string(word), start, end};
}

// Lexes forward from `from` until a token covers the cursor, so `from` must be a place where
// lexing can start afresh, not the inside of a string. A start beyond the cursor falls back to the
// beginning of the text.
bool rename_blocked_at(std::string_view full, std::size_t full_offset, std::size_t from) {
  using lexer::TokenType;
  if (full_offset > full.size()) return false;
  if (from > full_offset) from = 0;
  const std::string_view text = full.substr(from);
  const std::size_t offset = full_offset - from;
  lexer::PerlLexer lexer(text);
  // Makes heredoc bodies arrive as tokens, so that a cursor inside one reaches the `HeredocBody`
  // case below.
  lexer.emit_heredoc_bodies = true;
  std::optional<lexer::Token> token;
  std::size_t last_end = 0;
  while (true) {
    const bool more = lexer.next_token(token) && token->token_type != TokenType::Eof;
    // Between tokens: blanks, or the comments and POD the lexer steps
    // over; a cursor just past a token still names it.
    if (!more || token->start > offset) {
      if (last_end == offset && offset > 0) return false;
      return offset < text.size() && !(text[offset] == ' ' || text[offset] == '\t' || text[offset] == '\n' ||
                                       text[offset] == '\r');
    }
    last_end = token->end;
    // Token ends are exclusive: for a string at 0 to 4, offset 4 belongs to whatever follows.
    if (token->end <= offset) continue;
    switch (token->token_type) {
    case TokenType::InterpolatedString:
      for (const auto& part : token->parts) {
        if (part.kind != lexer::StringPartKind::Variable) continue;
        // The pointer difference is valid only because `part.text` is a view into `text`; the
        // result is relative to `text`, like `offset`, and hides the outer `from`.
        const auto from = static_cast<std::size_t>(part.text.data() - text.data());
        if (from <= offset && offset < from + part.text.size()) return false;
      }
      return true;
    // These are blocked as a whole, with no look at their parts, so a variable inside a regex or
    // heredoc body is refused too.
    case TokenType::StringLiteral:
    case TokenType::QuoteSingle:
    case TokenType::QuoteDouble:
    case TokenType::QuoteWords:
    case TokenType::QuoteCommand:
    case TokenType::HeredocStart:
    case TokenType::HeredocBody:
    case TokenType::FormatBody:
    case TokenType::Pod:
    case TokenType::DataMarker:
    case TokenType::DataBody:
    case TokenType::Comment:
    case TokenType::RegexMatch:
    case TokenType::Substitution:
    case TokenType::Transliteration:
    case TokenType::QuoteRegex:
      return true;
    default:
      return false;
    }
  }
  return false;
}

// The result carries the token's own sigil, whether or not the user typed one: for `$x`, both `y`
// and `$y` give `$y`, while `@y` is an error. For a token without a sigil, such as `foo`, any
// sigil in the new name is an error.
base::Result<std::string, std::string> normalize_rename_target(std::string_view token, std::string_view new_name) {
  if (new_name.empty()) return base::Err(std::string("Invalid identifier: empty rename target"));
  const bool token_sigil = !token.empty() && target_is_sigil(token.front());
  const bool new_sigil = target_is_sigil(new_name.front());
  std::string_view bare = new_name;
  if (new_sigil) {
    if (token_sigil && new_name.front() != token.front())
      return base::Err("Invalid identifier: sigil '" + std::string(1, new_name.front()) + "' does not match '" +
                       std::string(1, token.front()) + "'");
    if (!token_sigil) return base::Err("Invalid identifier: " + std::string(new_name));
    bare.remove_prefix(1);
  }
  // A variable's new name is one word; a sub's or package's may be qualified.
  if (!is_perl_identifier(bare, !token_sigil)) return base::Err("Invalid identifier: " + std::string(new_name));
  if (token_sigil) return std::string(1, token.front()) + std::string(bare);
  return std::string(bare);
}

} // namespace vandrel::ide::rename
