// Literal terms: numbers, strings, quote-like tokens, patterns, substitutions,
// transliterations, word lists, version strings and heredoc introducers. Each
// token is taken whole and becomes one node located at the token; problems
// that still leave a usable node are recorded, the others fail the term.
#include "parser/grammar/parser.hpp"

#include "base/utf8.hpp"
#include "lexer/unicode.hpp"

namespace vandrel::parser {

namespace {

using lexer::ParserToken;
using lexer::TokenKind;

// Bytes of a multi-byte character fail this test, so the interpolation scan below follows ASCII
// variable names only.
bool is_ascii_word_start(char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_word(char c) { return is_ascii_word_start(c) || (c >= '0' && c <= '9'); }

// The closer of a bracket delimiter byte; any other delimiter closes itself.
char closer_byte(char open) { return static_cast<char>(closing_delimiter_for(static_cast<unsigned char>(open))); }

// Returns the index of the first byte that is not white space, or the size of the text when there
// is none, so callers must compare the result with the size before reading at it.
std::size_t literal_skip_whitespace(std::string_view text, std::size_t i) {
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == ' ') {
      ++i;
      continue;
    }
    // A visible ASCII byte ends the run without decoding. Control bytes such as tab, and bytes
    // from 0x80 up, are decoded and looked up.
    if (b > ' ' && b < 0x80) break;
    const auto c = base::decode_utf8(text, i);
    if (!lexer::is_unicode_whitespace(c.cp)) break;
    i += c.len;
  }
  return i;
}

std::string character_text(char32_t c) {
  std::string out;
  base::append_utf8(out, c);
  return out;
}

// `q(...)` / `qq{...}` whose text does not end with the closer of its opener.
void check_unclosed_string_operator(Parser& p, const ParserToken& token) {
  const std::string_view text = token.text;
  // The longer operator is tested first; otherwise the second `q` of `qq{a}` would be taken for
  // the delimiter. Text that starts with neither is not checked.
  std::size_t i = text.starts_with("qq") ? 2 : text.starts_with('q') ? 1 : 0;
  if (i == 0) return;
  i = literal_skip_whitespace(text, i);
  if (i >= text.size()) return;
  // The opener is decoded as a whole character, so a multi-byte delimiter is compared in full and
  // not by its first byte.
  const auto open = base::decode_utf8(text, i);
  const std::string close = character_text(closing_delimiter_for(open.cp));
  // This still includes the opener. For `q/a/` it is `/a/`, three bytes ending in the closer; for
  // `q/` it is `/`, no longer than the opener, and the error is recorded.
  const std::string_view rest = text.substr(i);
  // The opener alone does not close itself (`q/` at the end of the file).
  if (rest.size() > open.len && rest.ends_with(close)) return;
  p.record_error(ParseError::syntax_error(
      "Unclosed " + character_text(open.cp) + " delimiter in string operator before end of file", token.start));
}

ParseError unclosed_qw(std::size_t start) {
  return ParseError::syntax_error("Unclosed qw() delimiter: missing closing delimiter before end of file", start);
}

// `qw(a b c)`: one `String` per word, each located at the whole token.
Node word_list(Parser& p, const ParserToken& token) {
  const base::ByteSpan span{token.start, token.end};
  const std::string_view text = token.text;
  // Text that does not begin with the operator is kept whole as one plain string and is not split.
  if (text.size() < 2 || !text.starts_with("qw")) return Node(span, kinds::String{std::string(text), false});

  std::string_view body = text.substr(literal_skip_whitespace(text, 2));
  bool closed = true;
  if (body.empty()) {
    // `qw` and nothing else: an empty list, marked as unclosed.
    closed = false;
  } else if (const char open = body.front(); open == '(' || open == '[' || open == '{' || open == '<') {
    body.remove_prefix(1);
    // One closer is removed at most. The emptiness test comes first because `qw(` leaves nothing
    // after the opener, and back() must not be called on an empty view.
    if (!body.empty() && body.back() == closer_byte(open)) body.remove_suffix(1);
    else closed = false;
  } else {
    const auto delimiter = base::decode_utf8(body, 0);
    const std::string_view copy = body.substr(0, delimiter.len);
    body.remove_prefix(delimiter.len);
    bool trailing = false;
    // A delimiter that closes itself was already removed once as the opener, so only a further
    // copy at the end counts as the closer. `qw/` has none left and is unclosed.
    while (!body.empty() && body.ends_with(copy)) {
      body.remove_suffix(copy.size());
      trailing = true;
    }
    closed = trailing;
  }
  // The error is only recorded, and the words read so far still make up the list.
  if (!closed) p.record_error(unclosed_qw(token.start));

  // perl has no comments in a word list: `#` is part of a word.
  NodeListBuilder words = p.new_list();
  const std::string_view rest = body;
  std::size_t i = 0;
  while (i < rest.size()) {
    i = literal_skip_whitespace(rest, i);
    // White space before the closer ends the scan here, so no empty word is added.
    if (i >= rest.size()) break;
    const std::size_t begin = i;
    while (i < rest.size()) {
      const auto b = static_cast<unsigned char>(rest[i]);
      // ASCII bytes other than white space are word bytes; only the others
      // need decoding.
      if (b > ' ' && b < 0x80) {
        ++i;
        continue;
      }
      const auto c = base::decode_utf8(rest, i);
      if (lexer::is_unicode_whitespace(c.cp)) break;
      i += c.len;
    }
    // For the body `a bc` the first word covers bytes 0 to 1 and the second 2 to 4, the end being
    // exclusive.
    const std::string_view word = rest.substr(begin, i - begin);
    words.push_back(Node(span, NodeKind::make<kinds::String>([&](kinds::String& str) { str.value.assign(word); })));
  }
  return Node(span, kinds::ArrayLiteral{words.take()});
}

// The operand is not written in the source, so its span is empty and sits at the start of the
// token.
Node implicit_topic(std::size_t at) { return Node({at, at}, kinds::Identifier{"$_"}); }

// The kinds that only break share the message after the switch. With no default label, a kind
// added without a case of its own would get that message too.
std::string substitution_message(const QuotePartsError& e) {
  using Kind = QuotePartsError::Kind;
  switch (e.kind) {
  case Kind::InvalidModifier:
    return "Invalid substitution modifier '" + character_text(e.character) +
           "'. Valid modifiers are: g, i, m, s, x, o, e, r";
  case Kind::MissingDelimiter: return "Missing delimiter after 's'";
  case Kind::MissingReplacement: return "Missing replacement in substitution";
  case Kind::InvalidDelimiter: // not produced for substitutions
  case Kind::MissingClosingDelimiter: break;
  }
  return "Missing closing delimiter in substitution";
}

std::string transliteration_message(const QuotePartsError& e) {
  using Kind = QuotePartsError::Kind;
  switch (e.kind) {
  case Kind::InvalidModifier:
    return "Invalid transliteration modifier '" + character_text(e.character) +
           "'. Valid modifiers are: c, d, s, r";
  case Kind::InvalidDelimiter:
    return "Invalid transliteration delimiter '" + character_text(e.character) +
           "'. Delimiter must be a non-alphanumeric, non-whitespace character";
  case Kind::MissingDelimiter: return "Missing delimiter after transliteration operator";
  case Kind::MissingReplacement: return "Missing replacement list in transliteration";
  case Kind::MissingClosingDelimiter: break;
  }
  return "Missing closing delimiter in transliteration";
}

ParseResult<Node> regex_term(Parser& p, const ParserToken& token) {
  RegexParts parts = extract_regex_parts(token.text);
  // Warnings point into the body, wherever it sits inside the token.
  auto code = p.analyze_regex_body_for_ast(parts.body, token.start + parts.body_offset);
  if (!code) return base::Err{std::move(code.error())};
  return Node({token.start, token.end},
              kinds::Regex{std::move(parts.pattern), std::nullopt, std::move(parts.modifiers), code.value()});
}

ParseResult<Node> substitution_term(Parser& p, const ParserToken& token) {
  auto split = extract_substitution_parts_strict(token.text);
  if (!split) return base::Err{ParseError::syntax_error(substitution_message(split.error()), token.start)};
  SubstitutionParts parts = std::move(split).value();
  // The pattern is analysed before it is moved into the node below.
  auto code = p.analyze_regex_body_for_ast(parts.pattern, token.start + parts.pattern_offset);
  if (!code) return base::Err{std::move(code.error())};
  // With the `e` modifier the replacement itself is code, so `s/a/f()/e` is flagged even though
  // its pattern holds none. The modifiers are searched here because they are moved away further
  // down.
  const bool runs_code = code.value() || parts.modifiers.find('e') != std::string::npos;
  kinds::Substitution node;
  node.expr = box(implicit_topic(token.start));
  node.pattern = std::move(parts.pattern);
  node.replacement = std::move(parts.replacement);
  node.modifiers = std::move(parts.modifiers);
  node.has_embedded_code = runs_code;
  return Node({token.start, token.end}, std::move(node));
}

// The search and replacement lists are not patterns, so there is no regex analysis and no need for
// the parser.
ParseResult<Node> transliteration_term(const ParserToken& token) {
  auto split = extract_transliteration_parts_strict(token.text);
  if (!split) return base::Err{ParseError::syntax_error(transliteration_message(split.error()), token.start)};
  TransliterationParts parts = std::move(split).value();
  kinds::Transliteration node;
  node.expr = box(implicit_topic(token.start));
  node.search = std::move(parts.search);
  node.replace = std::move(parts.replace);
  node.modifiers = std::move(parts.modifiers);
  return Node({token.start, token.end}, std::move(node));
}

Node heredoc_term(Parser& p, const ParserToken& token) {
  HeredocDelimiter d = parse_heredoc_delimiter(token.text);
  // Queues the declaration so that the body can be matched to it later; the node made here covers
  // the introducer only. The delimiter is passed on first and moved into the node afterwards.
  p.push_heredoc_decl(d.delimiter, d.indented, map_heredoc_quote_kind(token.text), token.start, token.end);
  // The body starts on the line after the introducer, queued or not.
  p.heredoc_cursor_ = token.end;
  kinds::Heredoc node;
  node.delimiter = std::move(d.delimiter);
  node.interpolated = d.interpolated;
  node.indented = d.indented;
  node.command = d.command;
  return Node({token.start, token.end}, std::move(node));
}

} // namespace

// The token is taken before its kind is examined, so a kind the switch rejects has been consumed
// by the time the error is returned.
ParseResult<Node> Parser::parse_literal_term() {
  auto taken = tokens_.next();
  if (!taken) return base::Err{std::move(taken.error())};
  const ParserToken token = taken.value();
  const base::ByteSpan span{token.start, token.end};
  const std::string_view text = token.text;

  switch (token.kind) {
  case TokenKind::Number:
    return Node(span, NodeKind::make<kinds::Number>([&](kinds::Number& n) { n.value.assign(text); }));
  case TokenKind::String: {
    // Only the opening quote decides: `"` interpolates and anything else does not. The stored
    // value keeps its quotes.
    const bool interpolated = !text.empty() && text.front() == '"';
    if (interpolated) record_unclosed_interpolation_delimiter(text, token.start);
    return Node(span, NodeKind::make<kinds::String>([&](kinds::String& str) {
                  str.value.assign(text);
                  str.interpolated = interpolated;
                }));
  }
  case TokenKind::QuoteSingle:
  case TokenKind::QuoteDouble:
    check_unclosed_string_operator(*this, token);
    // Here the token kind decides about interpolation, not the text, and the value keeps the
    // operator and delimiters.
    return Node(span, kinds::String{std::string(text), token.kind == TokenKind::QuoteDouble});
  case TokenKind::QuoteCommand: return Node(span, kinds::String{std::string(text), true});
  case TokenKind::VString: return Node(span, kinds::String{std::string(text), false});
  case TokenKind::QuoteWords: return word_list(*this, token);
  case TokenKind::Regex: return regex_term(*this, token);
  case TokenKind::Substitution: return substitution_term(*this, token);
  case TokenKind::Transliteration: return transliteration_term(token);
  case TokenKind::HeredocStart: return heredoc_term(*this, token);
  case TokenKind::HeredocDepthLimit:
    return base::Err{ParseError::syntax_error(
        "Heredoc depth limit exceeded (max " + std::to_string(kMaxPendingHeredocDecls) + ")", token.start)};
  default:
    return base::Err{ParseError::unexpected("expression", lexer::token_kind::display_name(token.kind), token.start)};
  }
}

// Checks the brackets of `${`, `$name[`, `$name{`, `$name->[` and `$name->{`, and stops at the
// first one left open, so a string gets at most one such error. The error is placed at the start
// of the token.
void Parser::record_unclosed_interpolation_delimiter(std::string_view text, std::size_t start) {
  if (text.size() < 2 || text.front() != '"') return;
  const std::size_t end = text.size() - 1; // the closing quote is not scanned
  const auto unclosed = [&](char open) {
    record_error(ParseError::syntax_error(
        std::string("Unclosed ") + open + " delimiter in interpolated string before closing quote", start));
  };
  const auto balanced = [&](std::size_t at) {
    return consume_balanced_in_interpolated_string(text, at, text[at], closer_byte(text[at]), end);
  };

  std::size_t i = 1;
  while (i < end) {
    const char c = text[i];
    if (c == '\\') {
      // Skipping the escaped byte keeps `\$` from starting a variable, while in `\\$x` the pair of
      // backslashes goes and the `$` is still seen. The index may pass the end, which the loop
      // test catches.
      i += 2;
      continue;
    }
    if (c != '$') {
      ++i;
      continue;
    }
    if (i + 1 >= end) return;
    const char next = text[i + 1];
    if (next == '{') {
      if (!balanced(i + 1)) return unclosed('{');
      // Moves only onto the brace, not past its closer, so variables inside the braces are scanned
      // as well.
      ++i;
      continue;
    }
    if (!is_ascii_word_start(next)) {
      // For forms such as `$1` both bytes are stepped over and a bracket after them is not
      // examined.
      i += 2;
      continue;
    }
    std::size_t j = i + 1;
    while (j < end && is_ascii_word(text[j])) ++j;
    // The bound keeps all three reads before the closing quote. In `"$x->[0]"` the end is 8 and
    // the name stops at 3, so the bracket is found at 5.
    if (j + 2 < end && text[j] == '-' && text[j + 1] == '>' && (text[j + 2] == '[' || text[j + 2] == '{')) {
      if (!balanced(j + 2)) return unclosed(text[j + 2]);
      i = j + 2;
      continue;
    }
    if (j < end && (text[j] == '[' || text[j] == '{')) {
      // In `"$h{a"` the brace is at 3 and the end at 5, with no closer between them, so the error
      // is recorded.
      if (!balanced(j)) return unclosed(text[j]);
    }
    // Scanning resumes at the bracket or whatever follows the name, so a variable used as a
    // subscript gets its own check.
    i = j;
  }
}

} // namespace vandrel::parser
