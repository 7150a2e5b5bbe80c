// Quote-like operators whose word arrives as its own token (q, qq, qw, qr,
// qx, m, s): the construct is rebuilt from the tokens that follow. Also the
// qw word-list reader of import lists and two small delimiter helpers.
#include "parser/grammar/parser.hpp"
#include "parser/stream/token_classes.hpp"

#include "base/utf8.hpp"
#include "lexer/unicode.hpp"

namespace vandrel::parser {

namespace {

// `'word'`, built by appending: `"'" + std::string(w)` makes g++ 12 at -O3
// warn falsely (-Wrestrict).
std::string single_quoted(std::string_view w) {
  std::string out;
  out.reserve(w.size() + 2);
  out += '\'';
  out.append(w);
  out += '\'';
  return out;
}

using lexer::ParserToken;
using lexer::TokenKind;

// The kinds of a paired opener and its closer, for walking a body token by token.
struct PairKinds {
  TokenKind open;
  TokenKind close;
};

// The result decides how the body is read: a pair sends parse_quote_operator to paired_body, which
// counts nesting by token kind, and nullopt sends it to unpaired_body. `{` gives LeftBrace and
// RightBrace, while `|` gives nullopt.
std::optional<PairKinds> pair_kinds(char32_t open) {
  switch (open) {
  case '(': return PairKinds{TokenKind::LeftParen, TokenKind::RightParen};
  case '[': return PairKinds{TokenKind::LeftBracket, TokenKind::RightBracket};
  case '{': return PairKinds{TokenKind::LeftBrace, TokenKind::RightBrace};
  case '<': return PairKinds{TokenKind::Less, TokenKind::Greater};
  default: return std::nullopt;
  }
}

std::string utf8_text(char32_t c) {
  std::string out;
  base::append_utf8(out, c);
  return out;
}

bool is_single_ascii_letter(const ParserToken& token) {
  if (token.kind != TokenKind::Identifier || token.text.size() != 1) return false;
  const char c = token.text[0];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Splits at runs of Unicode white space.
std::vector<std::string_view> split_words(std::string_view text) {
  // The words are views into `text`, so the caller must keep that string alive while using them.
  // White space at either end yields no empty word.
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size()) {
      const auto c = base::decode_utf8(text, i);
      if (!lexer::is_unicode_whitespace(c.cp)) break;
      i += c.len;
    }
    const std::size_t begin = i;
    while (i < text.size()) {
      const auto c = base::decode_utf8(text, i);
      if (lexer::is_unicode_whitespace(c.cp)) break;
      i += c.len;
    }
    if (i > begin) words.push_back(text.substr(begin, i - begin));
  }
  return words;
}

// The body of a quote operator rebuilt from tokens, and where it starts in the source.
struct RebuiltBody {
  std::string text;
  std::size_t source_start = 0;
};

// The caller has already consumed the opener, so depth begins at 1. For `q{a{b}c}` it rises to 2
// at the inner `{`, falls back to 1 at the inner `}`, and the last `}` meets depth 1 and ends the
// loop. Inner delimiters stay in the body; the outer closer is consumed but not stored.
ParseResult<RebuiltBody> paired_body(Parser& p, const PairKinds& kinds, char32_t open, char32_t close,
                                     bool regex_like, std::size_t body_start) {
  RebuiltBody body{{}, body_start};
  std::size_t depth = 1;
  while (!p.tokens_.is_eof()) {
    // Tested before the next token is taken, so a depth equal to the limit is still accepted; an
    // opener that goes one past it causes the error on the next round.
    if (depth > kMaxQuoteDelimiterNesting)
      return base::Err{ParseError::syntax_error(
          "Quote delimiter nesting too deep (exceeded " + std::to_string(kMaxQuoteDelimiterNesting) + ")",
          p.current_position())};
    const std::optional<TokenKind> kind = p.peek_kind();
    auto token = p.consume_token();
    if (!token) return base::Err{std::move(token.error())};
    if (kind == kinds.open) {
      base::append_utf8(body.text, open);
      ++depth;
    } else if (kind == kinds.close) {
      if (depth == 1) break;
      base::append_utf8(body.text, close);
      --depth;
    } else {
      body.text += token->text;
      // One space keeps neighbouring tokens apart, which the qw branch needs because split_words
      // finds words by white space. A regex-like body gets none, since an added space would become
      // part of the pattern.
      if (!regex_like && !p.tokens_.is_eof() && !body.text.empty()) body.text += ' ';
    }
  }
  return body;
}

ParseResult<RebuiltBody> unpaired_body(Parser& p, const ParserToken& delimiter, char32_t open, char32_t close,
                                       bool regex_like) {
  const std::string open_text = utf8_text(open);
  const std::string close_text = utf8_text(close);
  // The length test below demands room for both delimiters, so a lone `'`, which both starts and
  // ends with the quote, isn't mistaken for a complete body.
  const std::string_view d = delimiter.text;
  // The delimiter token may hold the whole body (`q 'abc'`, `m /x/`).
  if (d.size() >= open_text.size() + close_text.size() && d.starts_with(open_text) && d.ends_with(close_text)) {
    // For `'abc'`, 5 bytes long, from is 1 and the body is substr(1, 3), `abc`; its source offset
    // is the token's start plus 1.
    const std::size_t from = open_text.size();
    return RebuiltBody{std::string(d.substr(from, d.size() - from - close_text.size())), delimiter.start + from};
  }
  RebuiltBody body{{}, delimiter.end};
  while (!p.tokens_.is_eof()) {
    auto token = p.consume_token();
    if (!token) return base::Err{std::move(token.error())};
    // The closer is looked for inside the token text because it need not be a token of its own:
    // with closer `|`, a token `b|` adds `b` and ends the body.
    const std::size_t at = token->text.find(close_text);
    if (at != std::string_view::npos) {
      // Whatever follows the closer inside this token is lost.
      body.text += token->text.substr(0, at);
      break;
    }
    body.text += token->text;
    if (!regex_like && !p.tokens_.is_eof()) body.text += ' ';
  }
  return body;
}

} // namespace

// The word and the delimiter are consumed first, then the body is rebuilt, and only then does the
// operator choose the node: m and qr give a Regex, s a Substitution, qw an ArrayLiteral of
// strings, and q, qq and qx a String. An error is returned at once, with the tokens read so far
// already consumed.
ParseResult<Node> Parser::parse_quote_operator() {
  auto word = consume_token();
  if (!word) return base::Err{std::move(word.error())};
  const std::size_t start = word->start;
  const std::string_view op = word->text;
  // The branches below rely on this check: the last one takes whatever isn't q or qq to be qx.
  if (op != "q" && op != "qq" && op != "qw" && op != "qx" && op != "qr" && op != "m" && op != "s")
    return base::Err{ParseError::syntax_error("Unknown quote operator: " + std::string(op), start)};

  auto delimiter = consume_token();
  if (!delimiter) return base::Err{std::move(delimiter.error())};
  char32_t open = 0;
  switch (delimiter->kind) {
  case TokenKind::Less: open = '<'; break;
  case TokenKind::LeftParen: open = '('; break;
  case TokenKind::LeftBrace: open = '{'; break;
  case TokenKind::LeftBracket: open = '['; break;
  default:
    if (delimiter->text.empty())
      return base::Err{ParseError::syntax_error("Expected delimiter after quote operator", delimiter->start)};
    open = base::decode_utf8(delimiter->text, 0).cp;
  }
  const char32_t close = closing_delimiter_for(open);
  const bool regex_like = op == "qr" || op == "s" || op == "m";

  const std::optional<PairKinds> pair = pair_kinds(open);
  auto rebuilt = pair ? paired_body(*this, *pair, open, close, regex_like, delimiter->end)
                      : unpaired_body(*this, *delimiter, open, close, regex_like);
  if (!rebuilt) return base::Err{std::move(rebuilt.error())};
  RebuiltBody body = std::move(rebuilt).value();

  if (op == "m" || op == "qr") {
    std::string modifiers;
    for (;;) {
      auto next = tokens_.peek();
      // A failed peek ends the modifiers instead of failing the operator. Any ASCII letter is
      // accepted here, whereas the modifiers of s are checked against a list.
      if (!next || !is_single_ascii_letter(*next.value())) break;
      modifiers += next.value()->text;
      if (auto taken = tokens_.next(); !taken) return base::Err{std::move(taken.error())};
    }
    auto code = analyze_regex_body_for_ast(body.text, body.source_start);
    if (!code) return base::Err{std::move(code.error())};
    std::string pattern = utf8_text(open) + body.text + utf8_text(close);
    return Node({start, last_end()}, kinds::Regex{std::move(pattern), std::nullopt, std::move(modifiers), code.value()});
  }
  if (op == "s") {
    // With one delimiter throughout, as in `s|a|b|`, the closer that ended the pattern also opens
    // the replacement, so reading goes straight on from there. Replacement and modifiers must be
    // taken in source order.
    auto replacement = parse_quote_operator_substitution_replacement(open, close);
    if (!replacement) return base::Err{std::move(replacement.error())};
    auto modifiers = parse_quote_operator_substitution_modifiers();
    if (!modifiers) return base::Err{std::move(modifiers.error())};
    // The analysis reads body.text, so it has to come before the move into node.pattern.
    auto code = analyze_regex_body_for_ast(body.text, body.source_start);
    if (!code) return base::Err{std::move(code.error())};
    kinds::Substitution node;
    // The construct itself names no target, so `$_` is filled in, with an empty span because no
    // source text stands for it.
    node.expr = make_child({start, start}, kinds::Identifier{"$_"});
    node.pattern = std::move(body.text);
    node.replacement = std::move(replacement).value();
    node.modifiers = std::move(modifiers).value();
    // The `e` modifier makes perl evaluate the replacement as code, so it sets the flag even when
    // the pattern holds none.
    node.has_embedded_code = code.value() || node.modifiers.find('e') != std::string::npos;
    return Node({start, last_end()}, std::move(node));
  }

  // The rebuilt text keeps no offset for each word, so every element of a qw list gets the span of
  // the whole operator.
  const base::ByteSpan span{start, last_end()};
  if (op == "qw") {
    std::vector<Node> elements;
    for (std::string_view w : split_words(body.text))
      elements.emplace_back(span, kinds::String{single_quoted(w), false});
    return Node(span, kinds::ArrayLiteral{std::move(elements)});
  }
  const char quote = op == "q" ? '\'' : op == "qq" ? '"' : '`';
  return Node(span, kinds::String{quote + body.text + quote, op != "q"});
}

ParseResult<std::string> Parser::parse_quote_operator_substitution_replacement(char32_t open, char32_t close) {
  if (open != close)
    return base::Err{ParseError::syntax_error(
        "Paired-delimiter substitution should be handled by TokenKind::Substitution", current_position())};
  const std::string close_text = utf8_text(close);
  std::string replacement;
  while (!tokens_.is_eof()) {
    auto token = consume_token();
    if (!token) return base::Err{std::move(token.error())};
    // A String token is taken whole, so a delimiter inside a quoted string doesn't end the
    // replacement.
    if (token->kind != TokenKind::String) {
      const std::size_t at = token->text.find(close_text);
      if (at != std::string_view::npos) {
        replacement += token->text.substr(0, at);
        break;
      }
    }
    replacement += token->text;
  }
  return replacement;
}

ParseResult<std::string> Parser::parse_quote_operator_substitution_modifiers() {
  static constexpr std::string_view kValid = "egimorsx";
  std::string modifiers;
  for (;;) {
    auto next = tokens_.peek();
    if (!next || !is_single_ascii_letter(*next.value())) break;
    const char letter = next.value()->text[0];
    if (kValid.find(letter) == std::string_view::npos)
      return base::Err{ParseError::syntax_error(std::string("Invalid substitution modifier '") + letter +
                                                    "'. Valid modifiers are: g, i, m, s, x, o, e, r",
                                                next.value()->start)};
    modifiers += letter;
    if (auto taken = tokens_.next(); !taken) return base::Err{std::move(taken.error())};
  }
  return modifiers;
}

ParseResult<std::vector<std::string>> Parser::parse_qw_words() {
  auto delimiter = tokens_.next();
  if (!delimiter) return base::Err{std::move(delimiter.error())};
  std::vector<std::string> words;

  if (delimiter->text == "#") {
    // `qw#...`: the lexer saw a comment; collect words up to the next statement.
    while (!tokens_.is_eof()) {
      auto next = tokens_.peek();
      if (!next) return base::Err{std::move(next.error())};
      const ParserToken& t = *next.value();
      // The stopping token is only peeked at, so it stays in the stream for whoever parses the
      // next statement.
      switch (t.kind) {
      case TokenKind::My:
      case TokenKind::Our:
      case TokenKind::Sub:
      case TokenKind::If:
      case TokenKind::While:
      case TokenKind::For:
      case TokenKind::Return:
      case TokenKind::Package:
      case TokenKind::Use:
      case TokenKind::Semicolon: return words;
      default: break;
      }
      // Worked out before next() is called, since `t` refers to the peeked token. The text test
      // below also stops at these words when they arrive as plain identifiers.
      const bool wordlike = t.kind == TokenKind::Number || t.kind == TokenKind::Identifier;
      if (wordlike &&
          (t.text == "my" || t.text == "our" || t.text == "use" || t.text == "sub" || t.text == "constant"))
        return words;
      auto taken = tokens_.next();
      if (!taken) return base::Err{std::move(taken.error())};
      if (wordlike) words.emplace_back(taken->text);
    }
    return words;
  }

  std::string closing;
  // The cast to unsigned char keeps a byte above 0x7F from being sign-extended into a huge code
  // point. For `(` the closer is `)`.
  if (delimiter->text.size() == 1) closing = utf8_text(closing_delimiter_for(static_cast<unsigned char>(delimiter->text[0])));
  else closing = std::string(delimiter->text);
  while (!tokens_.is_eof()) {
    auto taken = tokens_.next();
    if (!taken) return base::Err{std::move(taken.error())};
    const ParserToken& t = *taken;
    if (t.text == closing) break;
    if (t.kind == TokenKind::Number || t.kind == TokenKind::Identifier) {
      words.emplace_back(t.text);
    } else if (t.kind == TokenKind::String) {
      // Quotes are trimmed from both ends, so `'foo'` gives `foo`; a token made of quotes alone
      // becomes empty and is dropped.
      std::string_view w = t.text;
      while (!w.empty() && (w.front() == '\'' || w.front() == '"')) w.remove_prefix(1);
      while (!w.empty() && (w.back() == '\'' || w.back() == '"')) w.remove_suffix(1);
      if (!w.empty()) words.emplace_back(w);
    }
  }
  return words;
}

bool Parser::is_delimiter_recovery_point() {
  const std::optional<TokenKind> kind = peek_kind();
  // With no readable token there is nothing left to skip, so this counts as a stopping point too.
  if (!kind) return true;
  if (is_statement_keyword_stop(*kind)) return true;
  switch (*kind) {
  case TokenKind::RightParen:
  case TokenKind::LeftBrace:
  case TokenKind::RightBrace:
  case TokenKind::RightBracket:
  case TokenKind::Semicolon:
  case TokenKind::Eof: return true;
  default: return false;
  }
}

// Tells whether the bracket at open_index is closed before `limit`; it moves no position for the
// caller. For `{a{b}c}` from index 0, depth is 2 at index 2 and 1 at index 4, and index 6 returns
// true. With limit 6 the result is false.
bool consume_balanced_in_interpolated_string(std::string_view text, std::size_t open_index, char open,
                                             char close, std::size_t limit) {
  if (limit > text.size()) limit = text.size();
  std::size_t depth = 1;
  for (std::size_t i = open_index + 1; i < limit; ++i) {
    const char c = text[i];
    if (c == '\\') {
      // Steps onto the escaped character, and the loop's own increment then passes it, so `\}`
      // never changes the depth.
      ++i;
      continue;
    }
    // When opener and closer are the same character, nesting can't be told apart, so the first
    // unescaped one closes at depth 1.
    if (c == open && open != close) {
      ++depth;
    } else if (c == close) {
      if (depth == 1) return true;
      --depth;
    }
  }
  return false;
}

} // namespace vandrel::parser
