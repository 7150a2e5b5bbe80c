// Variables, sigil forms and dereferences ("$x", "@{...}", "$#a", "&$code(...)").
// The lexer hands a variable over either as a sigil token followed by name
// tokens (split form) or as one identifier token carrying its sigil; both land here.
#include "parser/grammar/parser.hpp"

#include "base/utf8.hpp"
#include "lexer/unicode.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::parser {

namespace {

using lexer::TokenKind;

// Reported by `strict_qualified_loop` when a `::` is followed by something other than an
// identifier, as in `$Foo::[0]`.
constexpr std::string_view kQualifiedNameMessage = "Expected identifier after :: in package-qualified variable";

// Sigils travel as strings that may hold more than one byte, so the size test comes first: `$#` is
// refused even though the set `$@%` contains `$`, and an empty sigil is refused before `sigil[0]`
// is read.
bool is_one_of(std::string_view sigil, std::string_view set) {
  return sigil.size() == 1 && set.find(sigil[0]) != std::string_view::npos;
}

// Both strings are moved into the node, so a caller that passes named strings must not read them
// afterwards.
Node make_variable(std::size_t start, std::size_t end, std::string&& sigil, std::string&& name) {
  return Node({start, end}, NodeKind::make<kinds::Variable>([&](kinds::Variable& v) {
                v.sigil = std::move(sigil);
                v.name = std::move(name);
              }));
}

// Dereferences are unary nodes whose operator keeps the sigil and the braces: `@{...}` and `@$x`
// both give `@{}`, so later stages need not tell the two spellings apart. `$#` is the one operator
// built here without braces.
Node make_unary(std::size_t start, std::size_t end, std::string op, Node operand) {
  return Node({start, end}, kinds::Unary{std::move(op), box(std::move(operand))});
}

// `$$x` read as `${ $x }`: the inner scalar spans from one byte after the
// outer sigil, the whole from the sigil to the name's end.
Node make_unbraced_deref(std::string_view sigil, std::string_view name, std::size_t start, std::size_t name_end) {
  // For `@$x` at offset 10 the name is `$x` and `name_end` is 13: dropping the `$` leaves the
  // variable `x` spanning 11 to 13, inside a unary node spanning 10 to 13.
  Node inner = make_variable(start + 1, name_end, "$", std::string(name.substr(1)));
  return make_unary(start, name_end, std::string(sigil) + "{}", std::move(inner));
}

} // namespace

// Keywords may name variables (`$my`, `%and`), so a name is not limited to Identifier tokens. The
// default case compares enumerator values: a token kind added between `My` and `Defer` becomes a
// legal name at once, and reordering the enum changes the answer. `Elsif` and `Else` have their
// own case so that the range can't let them in.
bool Parser::is_variable_name_kind(lexer::TokenKind kind) {
  switch (kind) {
  case TokenKind::Identifier:
  case TokenKind::StringCompare:
  case TokenKind::WordAnd:
  case TokenKind::WordOr:
  case TokenKind::WordNot:
  case TokenKind::WordXor:
    return true;
  case TokenKind::Elsif:
  case TokenKind::Else:
    return false;
  default:
    // Every other keyword, `My` through `Defer`.
    return static_cast<int>(kind) >= static_cast<int>(TokenKind::My) &&
           static_cast<int>(kind) <= static_cast<int>(TokenKind::Defer);
  }
}

// Tells a name that stands for another scalar (`$x`) from a punctuation variable. A lone `$` fails
// on length, and `$$` fails because its second byte is neither a letter, a digit nor an
// underscore; both stay plain names.
bool Parser::is_unbraced_scalar_deref_name(std::string_view name) {
  if (name.size() < 2 || name[0] != '$') return false;
  // `@${cmd}`: the braced name of the scalar that holds the reference.
  // `@$::list`: a global of main holds the reference.
  if (name.size() > 3 && name[1] == ':' && name[2] == ':') return true;
  // Picks the byte where the inner name begins. `${cmd}` has six bytes and closes with a brace, so
  // the test looks at `c` at index 2; `$x` is tested at index 1. The length test keeps `${}` at
  // index 1, where the brace itself fails the check below.
  const std::size_t first = name.size() > 3 && name[1] == '{' && name.back() == '}' ? 2 : 1;
  // Decoding a whole code point lets names that begin with a multi-byte letter through; a single
  // byte of one would not be enough to classify it.
  const base::Utf8Char c = base::decode_utf8(name, first);
  return c.cp == '_' || lexer::is_unicode_alphanumeric(c.cp);
}

// Takes any run of semicolons, including none, and stops before the first other token.
// `close_braced_body` compares positions around this call to learn whether any were there.
ParseStatus Parser::consume_deref_body_terminators() {
  while (peek_kind() == TokenKind::Semicolon) {
    auto taken = consume_token();
    if (!taken) return base::Err{std::move(taken.error())};
  }
  return std::monostate{};
}

namespace {

// The strict "::" continuation of a variable name: every "::" must be
// followed by an identifier. `end` moves to the last part taken.
ParseStatus strict_qualified_loop(Parser& p, std::string& name, std::size_t& end) {
  // Stops without an error at the first token that is not `::`, so it may be called after a name
  // that has no package part. From `Foo` followed by `::bar::baz` it makes `Foo::bar::baz`. On
  // failure the name already carries the dangling `::`, and callers drop it with the error.
  while (p.peek_kind() == TokenKind::DoubleColon) {
    auto colons = p.tokens_.next();
    if (!colons) return base::Err{std::move(colons.error())};
    name += "::";
    // Only an Identifier token will do here, while the first part of a name may also be a keyword.
    // The kind is checked before the token is taken, so the error points at the offending token.
    if (p.peek_kind() != TokenKind::Identifier)
      return base::Err{ParseError::syntax_error(std::string(kQualifiedNameMessage), p.current_position())};
    auto part = p.tokens_.next();
    if (!part) return base::Err{std::move(part.error())};
    name += part->text;
    end = part->end;
  }
  return std::monostate{};
}

// One comma-level expression one nesting level deeper.
ParseResult<Node> guarded_comma(Parser& p) {
  // Bodies and arguments can nest without limit (`${${${...}}}`), so each level passes through the
  // guard before the expression parser recurses.
  return p.with_recursion_guard([&] { return p.parse_comma(); });
}

// After a dereference body: stray semicolons, then the closing brace. When
// statements follow the semicolons (`%{ local @INC = '.'; do $file }`), the
// body is a block whose last statement gives the reference: `operand`
// becomes that `Block`, with the first expression as its first statement.
ParseStatus close_braced_body(Parser& p, Node& operand) {
  // Remembered so that the test below can tell whether a semicolon was consumed. Without one, a
  // token other than `}` is a syntax error for `expect` to report, not the start of a second
  // statement.
  const std::size_t before = p.current_position();
  auto skipped = p.consume_deref_body_terminators();
  if (!skipped) return skipped;
  // All three conditions matter: `${ $x; }` skips the semicolon and keeps the plain expression as
  // operand, while `${ f(); $x }` goes on to build a block. At the end of input the missing brace
  // is reported by `expect`.
  if (p.current_position() != before && p.peek_kind() != TokenKind::RightBrace && !p.tokens_.is_eof()) {
    const std::size_t start = operand.location.start;
    std::vector<Node> statements;
    // The start and the span are copied out before the operand is moved into the first statement,
    // since the moved-from node must not be read afterwards.
    const base::ByteSpan first_span = operand.location;
    statements.push_back(Node(first_span, kinds::ExpressionStatement{box(std::move(operand))}));
    while (p.peek_kind() != TokenKind::RightBrace && !p.tokens_.is_eof()) {
      const std::size_t at = p.current_position();
      // Statements after the first go through the full statement parser, so declarations such as
      // `local` work inside the body. Each one takes the recursion guard, as expressions do.
      auto statement = p.with_recursion_guard([&] { return p.parse_statement_inner(); });
      if (!statement) return base::Err{std::move(statement.error())};
      statements.push_back(std::move(statement).value());
      auto more = p.consume_deref_body_terminators();
      if (!more) return more;
      if (p.current_position() == at) break; // no progress: let the brace check report it
    }
    operand = Node({start, std::max(start, p.last_end())}, kinds::Block{.statements = std::move(statements)});
  }
  auto closer = p.expect(TokenKind::RightBrace);
  if (!closer) return base::Err{std::move(closer.error())};
  return std::monostate{};
}

// A dereference body after its `{`: the expression, then what closes it.
ParseResult<Node> braced_body(Parser& p) {
  // Expects the opening brace to be consumed already and consumes the closing one, so `last_end()`
  // right after a successful call is the end of the whole dereference.
  auto operand = guarded_comma(p);
  if (!operand) return operand;
  auto closed = close_braced_body(p, operand.value());
  if (!closed) return base::Err{std::move(closed.error())};
  return operand;
}

// Whether the next token is a name token that touches `previous_end`. A read
// failure counts as not attached.
// `name = "$"` would do, but g++ 12 at -O3 warns falsely (-Wrestrict) on
// assigning a literal there; this is as cheap.
void set_sigil_name(std::string& name, char c) {
  // Replaces the token text gathered so far, so the stored name is this one byte however the token
  // was spelled.
  name.clear();
  name.push_back(c);
}

// Adjacency decides the meaning: in `$$ and 1` the `$$` ends at 2 and `and` starts at 3, so the
// word is left alone as an operator, while in `$$x` the name starts where `$$` ends and belongs to
// it.
bool next_is_attached_name(Parser& p, std::size_t previous_end) {
  auto next = p.tokens_.peek();
  if (!next) return false;
  return Parser::is_variable_name_kind(next.value()->kind) && next.value()->start == previous_end;
}

// Accepts both forms the lexer produces, a separate sigil token and an identifier whose text
// begins with `$`. Nothing is consumed, and a read failure counts as no scalar.
bool next_starts_scalar(Parser& p) {
  auto next = p.tokens_.peek();
  if (!next) return false;
  const lexer::ParserToken& t = *next.value();
  return t.kind == TokenKind::ScalarSigil || (!t.text.empty() && t.text[0] == '$');
}

// The token after the next one is one upper-case letter glued to `at`: the
// name of a caret variable split by the lexer (`%` `^` `H`).
bool caret_letter_follows(Parser& p, std::size_t at) {
  // Only peeks, so a `^` that turns out not to begin a caret name stays in the stream.
  auto second = p.tokens_.peek_second();
  if (!second) return false;
  const lexer::ParserToken& t = *second.value();
  return t.kind == TokenKind::Identifier && t.start == at && t.text.size() == 1 && t.text[0] >= 'A' &&
         t.text[0] <= 'Z';
}

} // namespace

// Entry point for both forms. Tokens that are only a sigil, including operators that share its
// character, go to `parse_variable_from_sigil`; a token whose text carries more is taken apart
// here. The order of the tests matters: glued braces first, then `$#`, then names, and the plain
// variable last.
ParseResult<Node> Parser::parse_variable() {
  auto kind = peek_kind();
  if (kind == TokenKind::ScalarSigil || kind == TokenKind::ArraySigil || kind == TokenKind::HashSigil ||
      kind == TokenKind::SubSigil || kind == TokenKind::GlobSigil || kind == TokenKind::Star ||
      kind == TokenKind::Percent || kind == TokenKind::BitwiseAnd) {
    return parse_variable_from_sigil();
  }

  auto taken = consume_token();
  if (!taken) return base::Err{std::move(taken.error())};
  const std::string_view text = taken->text;
  const std::size_t s = taken->start;
  const std::size_t e = taken->end;

  auto no_variable = [&] {
    return base::Err{ParseError::syntax_error("Expected variable, found '" + std::string(text) + "'", s)};
  };
  if (text.empty()) return no_variable();

  // A sigil glued to the brace of a dereference block.
  if (text == "${" || text == "@{" || text == "%{") {
    const std::string sigil(1, text[0]);
    std::optional<Node> operand;
    if (sigil == "$") {
      // `${Foo::bar}` is tried first because the name is to be read as a scalar, not as the
      // bareword a general expression would make of it. An empty result means nothing was
      // consumed, and the normal expression parse follows.
      auto qualified = try_parse_braced_qualified_scalar();
      if (!qualified) return base::Err{std::move(qualified.error())};
      operand = std::move(qualified.value());
    }
    if (!operand) {
      auto inner = guarded_comma(*this);
      if (!inner) return inner;
      operand = std::move(inner.value());
    }
    auto closed = close_braced_body(*this, *operand);
    if (!closed) return base::Err{std::move(closed.error())};
    return make_unary(s, last_end(), sigil + "{}", std::move(*operand));
  }
  // Handled apart from the other sigils because an argument list may follow the closing brace.
  if (text == "&{") return parse_code_dereference(s);

  std::string sigil;
  if (text[0] == '$' || text[0] == '%' || text[0] == '&' || text[0] == '@') {
    sigil.assign(1, text[0]);
  } else if (text[0] == '*' && text.size() > 1) {
    // A lone `*` is refused here, so a typeglob in this form needs at least one more byte; the
    // other sigils may stand alone and collect their name from the next token.
    sigil = "*";
  } else {
    return no_variable();
  }
  const std::string_view rest = text.substr(1);

  // `${name` with the name glued to the brace: the name is the base of a
  // postfix chain inside the block (`${name[0]}`, `${Foo::bar}`).
  if (!rest.empty() && rest.front() == '{' && rest.back() != '}') {
    std::string inner(rest.substr(1));
    // A placeholder only: both branches below overwrite it before it is read.
    ParseResult<Node> node = base::Err{ParseError::unexpected_eof()};
    if (sigil == "$" && peek_kind() == TokenKind::DoubleColon) {
      node = parse_qualified_scalar_tail(std::move(inner), s + 2, e);
    } else {
      // The sigil and the brace take two bytes, so the name begins at `s + 2` and ends with the
      // token. For `@{list` at offset 4 the identifier spans 6 to 10.
      node = parse_postfix_chain(Node({s + 2, e}, kinds::Identifier{std::move(inner)}));
    }
    if (!node) return node;
    Node operand = std::move(node.value());
    // The name was already consumed as part of the sigil token, so the ternary parser has to be
    // handed the finished chain as its condition instead of reading it from the stream.
    if (peek_kind() == TokenKind::Question) {
      auto ternary = parse_ternary_with(std::move(operand));
      if (!ternary) return ternary;
      operand = std::move(ternary.value());
    }
    auto closed = close_braced_body(*this, operand);
    if (!closed) return base::Err{std::move(closed.error())};
    return make_unary(s, last_end(), sigil + "{}", std::move(operand));
  }

  std::string name(rest);
  std::size_t name_end = e;
  // `$#` followed by a scalar or a block asks for the last index of the referenced array: `$#$x`
  // and `$#{$x}` both become a `$#` unary node. When neither follows, control falls through and
  // `#` stays an ordinary name.
  if (sigil == "$" && name == "#") {
    if (next_starts_scalar(*this)) {
      auto operand = parse_variable();
      if (!operand) return operand;
      // Read before the operand is moved into the new node.
      const std::size_t end = operand->location.end;
      return make_unary(s, end, "$#", std::move(operand.value()));
    }
    if (peek_kind() == TokenKind::LeftBrace) {
      auto brace = tokens_.next();
      if (!brace) return base::Err{std::move(brace.error())};
      auto operand = braced_body(*this);
      if (!operand) return operand;
      return make_unary(s, last_end(), "$#", std::move(operand.value()));
    }
  }
  if (name.empty()) {
    auto next = peek_kind();
    // No adjacency is asked for here: the bare sigil has no name of its own yet, so the next name
    // token supplies it.
    if (next && is_variable_name_kind(*next)) {
      auto part = tokens_.next();
      if (!part) return base::Err{std::move(part.error())};
      name += part->text;
      name_end = part->end;
    }
  } else if ((sigil == "$" && name == "$") || ((sigil == "@" || sigil == "%") && name == "$$")) {
    // `$$1`: the scalar a capture group names (`${$1}`).
    auto digits = tokens_.peek();
    // The digit test keeps number tokens such as `1.5` out. For `$$1` the token `$$` ends where
    // `1` starts, the name grows from `$` to `$1`, and the check further down turns it into a
    // dereference of `$1`.
    const bool capture = sigil == "$" && digits && digits.value()->kind == TokenKind::Number &&
                         digits.value()->start == e && !digits.value()->text.empty() &&
                         digits.value()->text.find_first_not_of("0123456789") == std::string_view::npos;
    if (capture || next_is_attached_name(*this, e)) {
      auto part = tokens_.next();
      if (!part) return base::Err{std::move(part.error())};
      name += part->text;
      name_end = part->end;
    }
  }
  // Runs for every name that gets this far, so a package part the lexer split off is joined
  // whichever sigil was used, and `name_end` moves along with it.
  auto looped = strict_qualified_loop(*this, name, name_end);
  if (!looped) return base::Err{std::move(looped.error())};

  if (is_one_of(sigil, "$@%") && is_unbraced_scalar_deref_name(name))
    return make_unbraced_deref(sigil, name, s, name_end);
  if (sigil == "*") return Node({s, name_end}, kinds::Typeglob{std::move(name)});
  return make_variable(s, name_end, std::move(sigil), std::move(name));
}

// Works in two stages: the chain on `after.kind` gathers the name and its end from the following
// tokens, then the sigil selects the node to build. Kinds the chain doesn't mention, such as a
// left brace, leave the name empty, and the dereference tests in the second stage rely on that.
ParseResult<Node> Parser::parse_variable_from_sigil() {
  auto taken = consume_token();
  if (!taken) return base::Err{std::move(taken.error())};
  const std::size_t start = taken->start;
  std::string sigil = taken->kind == TokenKind::BitwiseAnd ? std::string("&") : std::string(taken->text);
  std::size_t name_end = taken->end;
  std::string name;

  // Appends a token and moves `name_end` in one step, so the span can't lag behind the name. A
  // failed read changes neither.
  auto take_into_name = [&](std::string_view prefix) -> ParseResult<lexer::ParserToken> {
    auto part = tokens_.next();
    if (!part) return part;
    name += prefix;
    name += part->text;
    name_end = part->end;
    return part;
  };

  auto next = tokens_.peek();
  // A failed read leaves the name empty; the caller meets the failure next.
  const lexer::ParserToken after = next ? *next.value() : TokenStream::empty_slot();

  if (is_variable_name_kind(after.kind)) {
    auto part = take_into_name("");
    if (!part) return base::Err{std::move(part.error())};
    // The lexer may deliver `$$` as one name token. A name touching it is joined, giving `$$x`
    // after the outer sigil; one set apart by a space is left for the caller.
    if (part->text == "$$") {
      auto follow = tokens_.peek();
      if (follow && is_variable_name_kind(follow.value()->kind) && follow.value()->start == part->end) {
        auto glued = take_into_name("");
        if (!glued) return base::Err{std::move(glued.error())};
      }
    }
    auto looped = strict_qualified_loop(*this, name, name_end);
    if (!looped) return base::Err{std::move(looped.error())};
  } else if (after.kind == TokenKind::BitwiseXor && after.start == taken->end && caret_letter_follows(*this, after.end)) {
    // `local %^H`: after a keyword the lexer read the sigil as an operator;
    // the caret name is the hints hash's (`@^X` alike).
    auto caret = tokens_.next();
    if (!caret) return base::Err{std::move(caret.error())};
    auto letter = take_into_name("^");
    if (!letter) return base::Err{std::move(letter.error())};
  } else if (after.kind == TokenKind::Not) {
    auto part = take_into_name("");
    if (!part) return base::Err{std::move(part.error())};
    // The token was taken for its end offset; the name is then fixed to `!`.
    set_sigil_name(name, '!');
  } else if (after.kind == TokenKind::DoubleColon) {
    auto part = take_into_name("");
    if (!part) return base::Err{std::move(part.error())};
    set_sigil_name(name, ':');
    name.push_back(':');
    if (peek_kind() == TokenKind::Identifier) {
      auto ident = take_into_name("");
      if (!ident) return base::Err{std::move(ident.error())};
    }
  } else if (after.kind == TokenKind::Colon || after.kind == TokenKind::Number) {
    auto part = take_into_name("");
    if (!part) return base::Err{std::move(part.error())};
  } else if (after.kind == TokenKind::ScalarSigil) {
    auto part = take_into_name("");
    if (!part) return base::Err{std::move(part.error())};
    set_sigil_name(name, '$');
    // With `@`, `$`, `x` as three touching tokens at 0, the name becomes `$x` and `name_end` 3,
    // which the second stage reads as a dereference. Without an attached name it stays `$`, so `$`
    // `$` is the variable `$$`.
    if (next_is_attached_name(*this, part->end)) {
      auto glued = take_into_name("");
      if (!glued) return base::Err{std::move(glued.error())};
      auto looped = strict_qualified_loop(*this, name, name_end);
      if (!looped) return base::Err{std::move(looped.error())};
    } else if (auto colons = tokens_.peek();
               colons && colons.value()->kind == TokenKind::DoubleColon && colons.value()->start == part->end) {
      // `&$::AUTOLOAD`, `@$::list`: the scalar is a global of main.
      auto taken = take_into_name("");
      if (!taken) return base::Err{std::move(taken.error())};
      if (next_is_attached_name(*this, taken->end)) {
        auto glued = take_into_name("");
        if (!glued) return base::Err{std::move(glued.error())};
        // `@$::list` arrives here with the name `$::list`; the second stage then builds `@{}`
        // around the variable `::list`. Under `&` the same name is kept whole as the name of the
        // call.
        auto looped = strict_qualified_loop(*this, name, name_end);
        if (!looped) return base::Err{std::move(looped.error())};
      }
    }
  } else if (after.kind == TokenKind::ArraySigil) {
    auto part = take_into_name("");
    if (!part) return base::Err{std::move(part.error())};
    set_sigil_name(name, '@');
  } else if (after.kind == TokenKind::Unknown && after.text == "#") {
    // Taken without being added to the name, because what follows decides: an identifier gets `#`
    // as its prefix (`$#foo` becomes `#foo`), a scalar or a block becomes an operand, and
    // otherwise the name is just `#`.
    auto hash = tokens_.next();
    if (!hash) return base::Err{std::move(hash.error())};
    name_end = hash->end;
    if (peek_kind() == TokenKind::Identifier) {
      // Lenient here: a trailing "::" stays part of the name.
      auto ident = take_into_name("#");
      if (!ident) return base::Err{std::move(ident.error())};
      while (peek_kind() == TokenKind::DoubleColon) {
        auto colons = take_into_name("");
        if (!colons) return base::Err{std::move(colons.error())};
        if (peek_kind() == TokenKind::Identifier) {
          auto part = take_into_name("");
          if (!part) return base::Err{std::move(part.error())};
        }
      }
    } else if (next_starts_scalar(*this)) {
      auto operand = parse_variable();
      if (!operand) return operand;
      const std::size_t end = operand->location.end;
      return make_unary(start, end, "$#", std::move(operand.value()));
    } else if (peek_kind() == TokenKind::LeftBrace) {
      auto brace = tokens_.next();
      if (!brace) return base::Err{std::move(brace.error())};
      auto operand = guarded_comma(*this);
      if (!operand) return operand;
      auto closer = expect(TokenKind::RightBrace);
      if (!closer) return base::Err{std::move(closer.error())};
      return make_unary(start, last_end(), "$#", std::move(operand.value()));
    } else {
      set_sigil_name(name, '#');
    }
  } else if (after.kind == TokenKind::Unknown && after.text == "^") {
    auto caret = take_into_name("");
    if (!caret) return base::Err{std::move(caret.error())};
    if (peek_kind() == TokenKind::Identifier) {
      auto ident = take_into_name("");
      if (!ident) return base::Err{std::move(ident.error())};
    }
  } else if (after.kind == TokenKind::Unknown && after.text == "?") {
    auto part = take_into_name("");
    if (!part) return base::Err{std::move(part.error())};
  } else if (after.kind == TokenKind::Unknown) {
    return base::Err{ParseError::syntax_error("Unexpected character after sigil: " + std::string(after.text),
                                              after.start)};
  }

  // Only one-character sigils take the shapes below.
  if (sigil.size() != 1) return make_variable(start, name_end, std::move(sigil), std::move(name));

  // The empty name is what marks a dereference. After a name, as in `$x{key}`, the brace opens a
  // subscript and must be left for the caller.
  if (is_one_of(sigil, "$@%") && name.empty() && peek_kind() == TokenKind::LeftBrace) {
    auto brace = tokens_.next();
    if (!brace) return base::Err{std::move(brace.error())};
    auto operand = braced_body(*this);
    if (!operand) return operand;
    return make_unary(start, last_end(), sigil + "{}", std::move(operand.value()));
  }
  if (sigil == "&" && name.empty() && peek_kind() == TokenKind::LeftBrace) {
    auto brace = tokens_.next();
    if (!brace) return base::Err{std::move(brace.error())};
    return parse_code_dereference(start);
  }
  if (is_one_of(sigil, "$@%") && is_unbraced_scalar_deref_name(name))
    return make_unbraced_deref(sigil, name, start, name_end);
  // A sub named after `&` becomes a call with or without parentheses. Without them the argument
  // list is empty and the span ends at the name.
  if (sigil == "&") {
    std::vector<Node> args;
    std::size_t end = name_end;
    if (peek_kind() == TokenKind::LeftParen) {
      auto paren = consume_token();
      if (!paren) return base::Err{std::move(paren.error())};
      auto list = parse_parenthesized_arg_list();
      if (!list) return base::Err{std::move(list.error())};
      args = std::move(list.value());
      end = std::max(name_end, last_end());
    }
    // The call runs from `&` through its closing parenthesis.
    return Node({start, end}, kinds::FunctionCall{std::move(name), std::move(args)});
  }
  if (sigil == "*") return Node({start, name_end}, kinds::Typeglob{std::move(name)});
  return make_variable(start, name_end, std::move(sigil), std::move(name));
}

// Both callers have consumed `&{` and pass the offset of the `&`. Without a following `(` the
// result is the bare dereference; with one it is a call.
ParseResult<Node> Parser::parse_code_dereference(std::size_t ampersand_start) {
  auto operand = braced_body(*this);
  if (!operand) return operand;
  Node deref = make_unary(ampersand_start, last_end(), "&{}", std::move(operand.value()));
  if (peek_kind() != TokenKind::LeftParen) return deref;

  auto paren = consume_token();
  if (!paren) return base::Err{std::move(paren.error())};
  auto list = parse_parenthesized_arg_list();
  if (!list) return base::Err{std::move(list.error())};
  std::vector<Node> args;
  args.reserve(list->size() + 1);
  // The callee has no plain name, so the call is named `&{}` and the dereference goes in as the
  // first argument, with the real arguments behind it. Code that reads such a call must treat
  // element 0 as the callee.
  args.push_back(std::move(deref));
  for (Node& arg : list.value()) args.push_back(std::move(arg));
  return Node({ampersand_start, last_end()}, kinds::FunctionCall{"&{}", std::move(args)});
}

// Called with the first part of the name already consumed and `::` next. The base is a scalar
// variable unless a `(` follows, and the postfix chain then picks up subscripts, so
// `${Foo::bar[0]}` indexes inside the block.
ParseResult<Node> Parser::parse_qualified_scalar_tail(std::string name, std::size_t start, std::size_t end) {
  auto looped = strict_qualified_loop(*this, name, end);
  if (!looped) return base::Err{std::move(looped.error())};
  // `${Pkg::func(...)}`: the block calls a qualified sub.
  if (peek_kind() == TokenKind::LeftParen)
    return parse_postfix_chain(Node({start, end}, kinds::Identifier{std::move(name)}));
  return parse_postfix_chain(make_variable(start, end, "$", std::move(name)));
}

ParseResult<std::optional<Node>> Parser::try_parse_braced_qualified_scalar() {
  if (peek_kind() != TokenKind::Identifier) return std::optional<Node>{};
  auto second = tokens_.peek_second();
  // Unlike the lookahead helpers above, a read failure here is passed on as an error and not taken
  // as a plain no.
  if (!second) return base::Err{std::move(second.error())};
  if (second.value()->kind != TokenKind::DoubleColon) return std::optional<Node>{};
  auto ident = tokens_.next();
  if (!ident) return base::Err{std::move(ident.error())};
  auto node = parse_qualified_scalar_tail(std::string(ident->text), ident->start, ident->end);
  if (!node) return base::Err{std::move(node.error())};
  return std::optional<Node>(std::move(node.value()));
}

// Expects the `(` to be consumed and takes the `)` itself, so callers can use `last_end()` for the
// call's end. `()` gives an empty list, and a trailing comma is accepted because the loop checks
// for `)` again after each separator.
ParseResult<std::vector<Node>> Parser::parse_parenthesized_arg_list() {
  std::vector<Node> args;
  for (;;) {
    // At the end of input `expect` is called as well, so an unclosed list ends in its error and
    // the loop can't run on.
    if (peek_kind() == TokenKind::RightParen || tokens_.is_eof()) {
      auto closer = expect(TokenKind::RightParen);
      if (!closer) return base::Err{std::move(closer.error())};
      return args;
    }
    auto arg = guarded_comma(*this);
    if (!arg) return base::Err{std::move(arg.error())};
    args.push_back(std::move(arg.value()));
    const auto next = peek_kind();
    if (next == TokenKind::Comma || next == TokenKind::FatArrow) {
      auto separator = consume_token();
      if (!separator) return base::Err{std::move(separator.error())};
      continue;
    }
    // A `)` or the end of input goes round once more and is handled at the top of the loop;
    // anything else means two arguments without a separator.
    if (next != TokenKind::RightParen && !tokens_.is_eof())
      return base::Err{ParseError::syntax_error("Expected comma or right parenthesis", current_position())};
  }
}

} // namespace vandrel::parser
