// Declaration statements: subroutines and methods, packages and classes,
// fields, phase blocks, formats, data sections, variables, local, use and no.
// Statement parsers here recover from nothing; errors go back to the caller.
#include "parser/grammar/parser.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"
#include "lexer/unicode.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::parser {

namespace {

// The initializer of a declaration: a list at the comma level, without the
// low-precedence `and`/`or`/`xor`/`not` tail, which binds looser than the
// assignment: `my $x = f() or die;` initializes `$x` with `f()` only.
ParseResult<Node> parse_initializer_list(Parser& p) {
  // The first item is read at the assignment level and its node then moves into the comma reader,
  // which carries on from there. An error in that first item goes back unchanged, before the comma
  // reader runs.
  return p.with_recursion_guard([&]() -> ParseResult<Node> {
    auto first = p.parse_assignment();
    if (!first) return first;
    return p.collect_comma_fat_arrow_continuation(std::move(first).value());
  });
}

using lexer::ParserToken;
using lexer::TokenKind;

// `= LIST` after a declaration when an `=` is next; none without one.
ParseResult<OptionalChild> optional_initializer(Parser& p) {
  // Three outcomes reach the caller: an empty child when no `=` is next, a boxed node after one,
  // or an error. The empty child counts as success, so callers test the result first and the child
  // second. Compound operators such as `+=` are not taken here and stay in the stream.
  if (p.peek_kind() != TokenKind::Assign) return OptionalChild{};
  if (auto assign = p.tokens_.next(); !assign) return base::Err{assign.error()};
  auto value = parse_initializer_list(p);
  if (!value) return base::Err{value.error()};
  return box(std::move(value.value()));
}

// An Identifier token can carry its sigil inside its text, as in `$x`, as well as following a
// separate sigil token. These characters are what `starts_with_sigil` looks for in the first form.
constexpr std::string_view kSigilChars = "$%&*@";
// Characters of an old-style prototype such as `($$;@)` or `(\@)`.
constexpr std::string_view kPrototypeChars = " $%&*+;@\\_";

bool starts_with_sigil(std::string_view text) {
  return !text.empty() && kSigilChars.find(text.front()) != std::string_view::npos;
}

// This is a range test on the enumerators, so it depends on their order: each compound assignment
// kind must stand between `PlusAssign` and `DefinedOrAssign`, with nothing else among them. Plain
// `Assign` is tested apart by the caller.
bool is_compound_assign(TokenKind kind) {
  return kind >= TokenKind::PlusAssign && kind <= TokenKind::DefinedOrAssign;
}

bool is_sigil_kind(TokenKind kind) {
  return kind == TokenKind::ScalarSigil || kind == TokenKind::ArraySigil || kind == TokenKind::HashSigil ||
         kind == TokenKind::SubSigil || kind == TokenKind::GlobSigil;
}

// Covers both shapes a variable can have in the stream: a sigil token of its own, or one
// Identifier with the sigil at the front of its text. Code that looks ahead for a variable must
// accept both.
bool is_sigil_token(const ParserToken& token) {
  return is_sigil_kind(token.kind) || (token.kind == TokenKind::Identifier && starts_with_sigil(token.text));
}

// Accepts three Unicode categories: decimal digits such as `٥`, letter numbers such as `Ⅷ`, and
// other numbers such as `²`.
bool is_unicode_numeric(char32_t c) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
  case UTF8PROC_CATEGORY_ND:
  case UTF8PROC_CATEGORY_NL:
  case UTF8PROC_CATEGORY_NO:
    return true;
  default:
    return false;
  }
}

// "v", "v5", "v٥": a version written as a word.
bool is_version_word(std::string_view text) {
  // Decodes one character at a time from the second byte on. A lone "v" passes because the loop
  // never runs, while "v5a" fails at the `a`. "v5.36" fails at the dot, so a caller that wants a
  // dotted version has to join its parts itself. Malformed UTF-8 makes the text no version.
  if (!text.starts_with('v')) return false;
  for (std::size_t i = 1; i < text.size();) {
    const base::Utf8Char ch = base::decode_utf8(text, i);
    if (ch.len == 0) return false;
    const bool ascii_digit = ch.cp >= '0' && ch.cp <= '9';
    // An ASCII character that is not a digit is refused at once, and the Unicode table is asked
    // for the rest.
    if (!ascii_digit && (ch.cp < 0x80 || !is_unicode_numeric(ch.cp))) return false;
    i += ch.len;
  }
  return true;
}

// Keywords and other word-like tokens may name a module (`use if ...`).
bool is_word_like(std::string_view text) {
  // Empty text has to be refused here, since the loop below would let it through. Digits are
  // allowed in first place too, so this tests which characters occur and not whether the text is a
  // valid identifier. A `:` or a `.` makes it fail.
  if (text.empty()) return false;
  for (std::size_t i = 0; i < text.size();) {
    const base::Utf8Char ch = base::decode_utf8(text, i);
    if (ch.len == 0) return false;
    const bool ok = ch.cp < 0x80 ? (ch.cp == '_' || (ch.cp >= '0' && ch.cp <= '9') ||
                                    (ch.cp >= 'a' && ch.cp <= 'z') || (ch.cp >= 'A' && ch.cp <= 'Z'))
                                 : lexer::is_unicode_alphanumeric(ch.cp);
    if (!ok) return false;
    i += ch.len;
  }
  return true;
}

std::string join_words(const std::vector<std::string>& words) {
  std::string out;
  // The blank goes in front of a word once something has been written, so there is none at either
  // end: {"a", "b"} gives "a b" and an empty list gives "".
  for (const std::string& word : words) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// A `qw` list token as stored in an import list: bracket-delimited lists are
// normalised to "qw(a b c)" (comments dropped, blanks collapsed); any other
// delimiter keeps the token text. Blanks may stand between `qw` and its
// opening delimiter, as perl allows.
std::string normalized_qw_import(std::string_view text) {
  if (!text.starts_with("qw")) return std::string(text);
  std::size_t open = 2;
  // Moves `open` past blanks, Unicode ones included, so that the text handed to
  // `strip_qw_delimiters` begins with the opening delimiter: for "qw (a)" it stops at 3.
  while (open < text.size()) {
    const base::Utf8Char ch = base::decode_utf8(text, open);
    if (ch.len == 0 || !lexer::is_unicode_whitespace(ch.cp)) break;
    open += ch.len;
  }
  const std::optional<std::string_view> inner = strip_qw_delimiters(text.substr(open));
  if (!inner) return std::string(text);
  const std::string_view body = *inner; // no comments in a word list
  std::string out = "qw(";
  // A separator is written when a new word begins and an earlier one exists, not when a blank is
  // seen. For " a  b " the leading blanks write nothing, `a` goes out bare, the two blanks only
  // clear `in_word`, and `b` is preceded by one space, which gives "qw(a b)".
  bool in_word = false, any_word = false;
  for (std::size_t i = 0; i < body.size();) {
    const base::Utf8Char ch = base::decode_utf8(body, i);
    if (ch.len == 0) break;
    if (lexer::is_unicode_whitespace(ch.cp)) {
      in_word = false;
    } else {
      if (!in_word && any_word) out += ' ';
      out.append(body, i, ch.len);
      in_word = any_word = true;
    }
    i += ch.len;
  }
  out += ')';
  return out;
}

// The token-by-token scans of use and no statements. Each keeps the token
// texts it consumes; nothing here builds nodes.
class ImportScanner {
public:
  // Both members are references: the scanner owns neither the parser nor the list, and both must
  // outlive it. Texts are appended as they are read, so after an error the list holds a partial
  // result, which `read_import_list` drops.
  ImportScanner(Parser& parser, std::vector<std::string>& args) : p_(parser), args_(args) {}

  // The end of input, a `;`, or no readable token.
  bool at_statement_end() {
    // A true result here also covers a token that cannot be read, so loops built on this test end
    // instead of asking again for the same token. After a false result `peek_kind()` holds a
    // value, which `use_list` and `no_list` rely on when they dereference it.
    if (p_.tokens_.is_eof()) return true;
    const std::optional<TokenKind> kind = p_.peek_kind();
    return !kind || *kind == TokenKind::Semicolon;
  }

  // Like `at_statement_end`, and also a `}` that closes no brace opened in
  // this statement: it belongs to the enclosing block (`BEGIN { use Foo }`).
  bool at_scan_stop(std::size_t brace_depth) {
    // In `BEGIN { use Foo {a => 1} }` the scan opens one brace, so the first `}` is met at depth 1
    // and read as part of the list. The second is met at depth 0 and left for the block.
    return at_statement_end() || (brace_depth == 0 && p_.peek_kind() == TokenKind::RightBrace);
  }

  // The peeked kind is an optional, so an unreadable token compares unequal to each kind and the
  // answer is false.
  bool next_is(TokenKind kind) { return p_.peek_kind() == kind; }

  // Compares the text and ignores the kind. It matches a `qw` that stands as a word of its own,
  // with its list still to be read, and not a `QuoteWords` token, whose text holds the list as
  // well.
  bool next_text_is(std::string_view text) {
    auto token = p_.tokens_.peek();
    return token && (*token)->text == text;
  }

  ParseResult<ParserToken> take() { return p_.consume_token(); }

  ParseStatus take_and_push() {
    auto token = take();
    if (!token) return base::Err{token.error()};
    // The text is copied into a new string, so the list does not depend on the token after this.
    args_.emplace_back(token->text);
    return std::monostate{};
  }

  // The next token taken and pushed; `depth` counts the braces it opens.
  ParseStatus push_counting_braces(std::size_t& depth) {
    auto token = take();
    if (!token) return base::Err{token.error()};
    track_braces(token->kind, depth);
    args_.emplace_back(token->text);
    return std::monostate{};
  }

  // Every token up to the statement end (or, `at_comma`, a `,`, not
  // consumed), each pushed.
  ParseStatus push_until(bool at_comma) {
    // The depth starts at zero on each call, so braces opened before the call are not known here.
    // The stopping token, be it `;`, an unmatched `}` or the comma, stays in the stream for the
    // caller.
    std::size_t depth = 0;
    while (!at_scan_stop(depth) && !(at_comma && next_is(TokenKind::Comma)))
      if (auto pushed = push_counting_braces(depth); !pushed) return pushed;
    return std::monostate{};
  }
  ParseStatus push_rest_of_statement() { return push_until(false); }
  ParseStatus push_until_comma() { return push_until(true); }

  // The value after `=>` in the word-list run and the hash form: one plain
  // token, or everything up to the next `,`.
  ParseStatus read_simple_value() {
    // A number, string or word is taken alone, and whatever follows it is left to the caller.
    // Other starts, such as a sigil or a bracket, may span several tokens and are therefore read
    // up to the comma.
    const std::optional<TokenKind> kind = p_.peek_kind();
    if (kind == TokenKind::Number || kind == TokenKind::String || kind == TokenKind::Identifier)
      return take_and_push();
    return push_until_comma();
  }

  // `=> value` when a fat comma is next: the arrow dropped, the value read
  // by `value`.
  template <class Value>
  ParseStatus fat_arrow_value(Value value) {
    // No arrow counts as success with nothing pushed, so callers can use this after an item
    // without checking first. Since the arrow is dropped, a key and its value end up as neighbours
    // in the list: `a => 1` gives "a", "1".
    if (!next_is(TokenKind::FatArrow)) return std::monostate{};
    if (auto arrow = discard(); !arrow) return arrow;
    return value();
  }

  ParseStatus simple_value_after_arrow() {
    return fat_arrow_value([this] { return read_simple_value(); });
  }

  ParseStatus import_value_after_arrow() {
    return fat_arrow_value([this] { return p_.consume_use_import_value(args_); });
  }

  // A `,` when one is next, dropped.
  ParseStatus skip_comma() {
    if (next_is(TokenKind::Comma)) return discard();
    return std::monostate{};
  }

  // After a plain item: `, ` or `=> value`.
  ParseStatus after_item_value() {
    // Takes a comma or an arrow with its value, not both. A comma still standing after such a
    // value is left for the item loop, which discards it as an item of its own.
    if (next_is(TokenKind::Comma)) return discard();
    return import_value_after_arrow();
  }

  // The items of a `use` or `no` list up to the statement end, `qw` lists
  // among them; `item` reads any other item and sets `done` to end the list.
  template <class Item>
  ParseStatus each_item(Item item) {
    bool done = false;
    // Each pass must make progress: `item` has to consume a token or set `done`, or else the loop
    // would see the same token again. A `}` does not stop the loop here, but both item readers
    // answer it by setting `done` without taking it.
    while (!done && !at_statement_end()) {
      auto peeked = p_.tokens_.peek();
      if (!peeked) break;
      // Copied out of the lookahead, because the item reader takes this token from the stream and
      // still uses its kind and text afterwards.
      const ParserToken token = **peeked;
      if (auto read = token.text == "qw" ? qw_item() : item(token, done); !read) return read;
    }
    return std::monostate{};
  }

  ParseStatus discard() {
    auto token = take();
    if (!token) return base::Err{token.error()};
    return std::monostate{};
  }

  // `{ ... }` with nested braces, every token pushed, the closer included.
  ParseStatus read_brace_group() {
    // The next token must be the `{`, which takes the depth to 1; the group ends when it falls
    // back to 0, as in 1, 2, 1, 0 for `{ a { b } c }`. A `;` does not end the scan, so the
    // statements in `sub { f(); g() }` stay in one group.
    std::size_t depth = 0;
    while (!p_.tokens_.is_eof() && p_.peek_kind()) {
      auto token = take();
      if (!token) return base::Err{token.error()};
      args_.emplace_back(token->text);
      if (token->kind == TokenKind::LeftBrace) {
        ++depth;
      } else if (token->kind == TokenKind::RightBrace) {
        if (depth > 0) --depth;
        if (depth == 0) break;
      }
    }
    return std::monostate{};
  }

  // `( ... )`: the inner tokens pushed, the parentheses themselves not.
  ParseStatus read_paren_list() {
    if (auto open = discard(); !open) return open;
    // Starts at 1 for the parenthesis just dropped. For `(a, (b))` the pushed texts are "a", ",",
    // "(", "b", ")": inner parentheses and commas are kept, and the outer pair is not.
    std::size_t depth = 1;
    while (!p_.tokens_.is_eof()) {
      const std::optional<TokenKind> kind = p_.peek_kind();
      if (!kind) break;
      // The closing test lowers the depth as part of its condition, so it must run once per
      // closing parenthesis. An inner one leaves the depth above zero and falls through to the
      // push below.
      if (*kind == TokenKind::LeftParen) {
        ++depth;
      } else if (*kind == TokenKind::RightParen && --depth == 0) {
        return discard();
      }
      if (auto pushed = take_and_push(); !pushed) return pushed;
    }
    return std::monostate{};
  }

  // A word list after a consumed `qw` word; a malformed one falls back to the
  // identifier and number tokens up to the statement end.
  ParseStatus read_qw_words_tolerant() {
    auto words = p_.parse_qw_words();
    std::vector<std::string> list;
    if (words) {
      list = std::move(words.value());
    } else {
      // Runs from wherever the failed attempt left the stream and keeps just the words and
      // numbers, so a broken list costs some entries and not the whole statement.
      while (!at_statement_end()) {
        auto token = take();
        if (!token) return base::Err{token.error()};
        if (token->kind == TokenKind::Identifier || token->kind == TokenKind::Number) list.emplace_back(token->text);
      }
    }
    // The whole list becomes one entry, "qw(a b)", and not one entry per word. An empty list still
    // pushes "qw()", so a reader of the arguments can tell it from no list at all.
    args_.push_back("qw(" + join_words(list) + ")");
    return std::monostate{};
  }

  ParseStatus read_qw_words_strict() {
    auto words = p_.parse_qw_words();
    // Unlike the tolerant reader, a malformed list is an error here. This one serves `qw` items
    // met inside a list, the tolerant one serves the run of word lists at its head.
    if (!words) return base::Err{words.error()};
    args_.push_back("qw(" + join_words(words.value()) + ")");
    return std::monostate{};
  }

  // `use if COND, MODULE => ARGS`: the tokens as written, commas at the top level dropped.
  ParseStatus conditional_list() {
    std::size_t depth = 0;
    while (!p_.tokens_.is_eof()) {
      // The stop test applies at depth 0 alone, so a `;` inside braces belongs to the condition:
      // `use if do { f(); g() }, Foo` is read through to `Foo`.
      if (depth == 0 && at_scan_stop(depth)) break;
      const std::optional<TokenKind> kind = p_.peek_kind();
      if (!kind) break;
      // The arrow is a kind of its own and is pushed like other tokens, so `Foo => 1` gives "Foo",
      // "=>", "1" here, while the other list readers drop it. Commas inside braces are pushed too.
      auto read = depth == 0 && *kind == TokenKind::Comma ? discard() : push_counting_braces(depth);
      if (!read) return read;
    }
    return std::monostate{};
  }

  ParseStatus use_list() {
    // A run of `qw` word lists, each with an optional `=> value`.
    while (next_text_is("qw")) {
      if (auto word = discard(); !word) return word;
      if (auto words = read_qw_words_tolerant(); !words) return words;
      if (auto value = simple_value_after_arrow(); !value) return value;
      // A comma goes on with the run if another `qw` follows it. If something else follows, the
      // comma is already gone and the dispatch below starts at the next item.
      if (!next_is(TokenKind::Comma)) break;
      if (auto comma = discard(); !comma) return comma;
    }

    // The run may have used up the statement. This check also has to come before the dereference
    // below, which needs a readable token.
    if (at_statement_end()) return std::monostate{};
    const TokenKind kind = *p_.peek_kind();
    // A leading minus starts an item here, as in `-norequire`, but is not part of
    // `starts_word_item`, because `no_list` shares that test and has no such item.
    if (starts_word_item(kind) || kind == TokenKind::Minus) return use_item_loop();
    switch (kind) {
    case TokenKind::Plus:
    case TokenKind::Sub: {
      // Covers `+{ ... }` and `sub { ... }`: the leading token is pushed, then the brace group if
      // one follows. What comes after the group is picked up by `read_import_list`.
      if (auto pushed = take_and_push(); !pushed) return pushed;
      if (next_is(TokenKind::LeftBrace)) return read_brace_group();
      return std::monostate{};
    }
    case TokenKind::LeftBrace:
      return hash_form();
    case TokenKind::LeftParen:
      return read_paren_list();
    default:
      return push_rest_of_statement();
    }
  }

  // `{ KEY => value, ... }` possibly followed by `=> value` and further groups.
  ParseStatus hash_form() {
    for (;;) {
      if (auto group = read_brace_group(); !group) return group;
      if (auto value = simple_value_after_arrow(); !value) return value;
      // Another round needs both a comma and a `{` after it. When the comma is followed by
      // something else, it has been dropped and the rest is left to `read_import_list`.
      if (!next_is(TokenKind::Comma)) return std::monostate{};
      if (auto comma = discard(); !comma) return comma;
      if (!next_is(TokenKind::LeftBrace)) return std::monostate{};
    }
  }

  // A `qw(...)` list item, optionally followed by `=> value`.
  ParseStatus qw_item() {
    if (auto word = discard(); !word) return word;
    if (auto words = read_qw_words_strict(); !words) return words;
    return simple_value_after_arrow();
  }

  ParseStatus use_item_loop() {
    // Reads one item per call. Commas are dropped between items, and a token that starts no known
    // item ends the loop untaken, so that `read_import_list` can push it with the rest.
    return each_item([this](const ParserToken& token, bool& done) -> ParseStatus {
      switch (token.kind) {
      case TokenKind::Identifier:
        // A variable starts an expression rather than an import name, and its operators must not
        // be taken for items. For `$dir . "/lib"` the variable and each later token are pushed as
        // written, and the loop ends.
        if (token.text.starts_with('$') || token.text.starts_with('%') || token.text.starts_with('@')) {
          done = true;
          if (auto pushed = take_and_push(); !pushed) return pushed;
          return push_rest_of_statement();
        }
        [[fallthrough]];
      case TokenKind::StringCompare:
      case TokenKind::String:
      case TokenKind::QuoteSingle:
      case TokenKind::QuoteDouble:
        if (auto pushed = take_and_push(); !pushed) return pushed;
        return after_item_value();
      case TokenKind::QuoteWords: {
        if (auto taken = discard(); !taken) return taken;
        // The word list came as a single token, so its text is normalised directly. `qw[ a  b ]`
        // and `qw(a b)` then give the same entry.
        args_.push_back(normalized_qw_import(token.text));
        return after_item_value();
      }
      case TokenKind::Minus: {
        if (auto minus = discard(); !minus) return minus;
        // The minus and the word after it become one argument, "-norequire". Without a word the
        // minus is pushed alone and the loop goes on with the token behind it.
        if (!next_is(TokenKind::Identifier)) {
          args_.emplace_back(token.text);
          return std::monostate{};
        }
        auto word = take();
        if (!word) return base::Err{word.error()};
        args_.push_back("-" + std::string(word->text));
        return import_value_after_arrow();
      }
      case TokenKind::Comma:
        return discard();
      default:
        done = true;
        return std::monostate{};
      }
    });
  }

  ParseStatus no_list() {
    if (at_statement_end()) return std::monostate{};
    const TokenKind kind = *p_.peek_kind();
    // Word lists and q strings name the categories switched off
    // (`no warnings qw(once)`, `no strict q/vars/`); leaving them out would
    // read as switching everything off.
    if (starts_word_item(kind)) return no_item_loop();
    // For other starts nothing is consumed and the list counts as read; `read_import_list` then
    // pushes what is left as raw tokens.
    if (kind == TokenKind::LeftParen) return read_paren_list();
    return std::monostate{};
  }

  // A word, string or word list: what starts an item of a `use` or `no` list.
  static bool starts_word_item(TokenKind kind) {
    switch (kind) {
    case TokenKind::StringCompare:
    case TokenKind::String:
    case TokenKind::QuoteSingle:
    case TokenKind::QuoteDouble:
    case TokenKind::QuoteWords:
    case TokenKind::Identifier: return true;
    default: return false;
    }
  }

  ParseStatus no_item_loop() {
    return each_item([this](const ParserToken& token, bool& done) -> ParseStatus {
      // Each item gives its text, and after an arrow the value's tokens up to the next comma: `no
      // Foo a => 1, 'b'` pushes the key, the 1 and then the string. Unlike in a `use` list,
      // variables and a minus get no case of their own, though an Identifier that holds its sigil
      // is pushed like a word.
      if (token.kind == TokenKind::Comma) return discard();
      if (!starts_word_item(token.kind)) {
        done = true;
        return std::monostate{};
      }
      if (auto taken = discard(); !taken) return taken;
      args_.push_back(token.kind == TokenKind::QuoteWords ? normalized_qw_import(token.text) : std::string(token.text));
      if (next_is(TokenKind::Comma)) return discard();
      if (!next_is(TokenKind::FatArrow)) return std::monostate{};
      if (auto arrow = discard(); !arrow) return arrow;
      if (auto value = push_until_comma(); !value) return value;
      return skip_comma();
    });
  }

private:
  static void track_braces(TokenKind kind, std::size_t& depth) {
    // A closing brace at depth 0 leaves the depth alone; the counter is unsigned and would wrap to
    // a huge value, after which no `}` could end the scan.
    if (kind == TokenKind::LeftBrace) ++depth;
    else if (kind == TokenKind::RightBrace && depth > 0) --depth;
  }

  Parser& p_;
  std::vector<std::string>& args_;
};

// `::` or `: :` after a module name part.
ParseResult<bool> take_module_separator(Parser& p) {
  const std::optional<TokenKind> kind = p.peek_kind();
  if (kind == TokenKind::DoubleColon) {
    if (auto sep = p.consume_token(); !sep) return base::Err{sep.error()};
    return true;
  }
  if (kind != TokenKind::Colon) return false;
  // The second colon is checked by lookahead before either is taken. A single colon therefore
  // stays in the stream and the answer is false, with nothing consumed.
  auto second = p.tokens_.peek_second();
  if (!second || (*second)->kind != TokenKind::Colon) return false;
  for (int i = 0; i < 2; ++i)
    if (auto sep = p.consume_token(); !sep) return base::Err{sep.error()};
  return true;
}

// The rest of a module name after its first part, and a version number.
// `name_length` is the length of `module` before the version was appended.
ParseStatus read_module_name_tail(Parser& p, std::string& module, std::size_t& name_length) {
  // Joins the parts until no separator follows, turning `: :` into `::`. A separator with no word
  // after it is kept, so `Foo::` stays "Foo::".
  for (;;) {
    auto separated = take_module_separator(p);
    if (!separated) return base::Err{separated.error()};
    if (!separated.value()) break;
    module += "::";
    if (p.peek_kind() == TokenKind::Identifier) {
      auto part = p.consume_token();
      if (!part) return base::Err{part.error()};
      module += part->text;
    }
  }
  // Must be taken before the version is appended: for `Foo::Bar 1.2` the length is 8 while
  // `module` becomes "Foo::Bar 1.2". The caller cuts the bare name out with it.
  name_length = module.size();
  // After `if` and `unless` a number is the start of the condition, as in `use if 1, Foo`, and
  // must be left for `conditional_list`.
  if (module != "if" && module != "unless" && p.peek_kind() == TokenKind::Number) {
    auto version = p.consume_token();
    if (!version) return base::Err{version.error()};
    module += ' ';
    module += version->text;
  }
  return std::monostate{};
}

// A "." token, whatever kind the token stream gave it.
bool next_is_dot(Parser& p) {
  auto token = p.tokens_.peek();
  return token && (*token)->text == "." && ((*token)->kind == TokenKind::Dot || (*token)->kind == TokenKind::Unknown);
}

// The version written after a package or class name, if any.
ParseResult<std::optional<std::string>> read_declaration_version(Parser& p) {
  auto peeked = p.tokens_.peek();
  // An unreadable token means no version here and not an error; nothing is consumed, so the next
  // read meets the same token.
  if (!peeked) return std::optional<std::string>{};
  const ParserToken first = **peeked;
  if (first.kind == TokenKind::Number || first.kind == TokenKind::VString) {
    if (auto taken = p.tokens_.next(); !taken) return base::Err{taken.error()};
    return std::optional<std::string>(std::string(first.text));
  }
  if (first.kind != TokenKind::Identifier || first.text.size() < 2 || !first.text.starts_with('v'))
    return std::optional<std::string>{};
  if (auto taken = p.tokens_.next(); !taken) return base::Err{taken.error()};
  std::string version(first.text);
  // The lexer may split a dotted "v" version into a word and numbers: join them again.
  for (;;) {
    // Two splits are joined. "v1" followed by the number ".2" gives "v1.2" in one step, and "v1",
    // ".", "2" gives the same by way of the second lookahead. The loop repeats, so "v1", ".2",
    // ".3" becomes "v1.2.3".
    auto next = p.tokens_.peek();
    if (!next) break;
    if ((*next)->kind == TokenKind::Number && (*next)->text.starts_with('.')) {
      version += (*next)->text;
      if (auto taken = p.tokens_.next(); !taken) return base::Err{taken.error()};
      continue;
    }
    if ((*next)->kind != TokenKind::Dot) break;
    // The dot is taken only with a number behind it; otherwise it stays in the stream. The
    // number's text is appended before the two tokens are consumed, while the lookahead still
    // holds it.
    auto after = p.tokens_.peek_second();
    if (!after || (*after)->kind != TokenKind::Number) break;
    version += '.';
    version += (*after)->text;
    for (int i = 0; i < 2; ++i)
      if (auto taken = p.tokens_.next(); !taken) return base::Err{taken.error()};
  }
  return std::optional<std::string>(std::move(version));
}

// The prototype-or-signature decision after `sub NAME (`, from the tokens
// after the parenthesis, before anything inside it is consumed.
bool parenthesis_opens_prototype(Parser& p) {
  // Precondition: the next token is the `(` itself, so the second token is the first one inside
  // and the third the one after that. Nothing is consumed, and the caller goes on to
  // `parse_prototype` or the signature parser from the same place.
  auto second = p.tokens_.peek_second();
  if (!second) return false;
  const ParserToken t2 = **second;
  switch (t2.kind) {
  case TokenKind::Plus:
  case TokenKind::Star:
  case TokenKind::BitwiseAnd:
  case TokenKind::Increment:
  case TokenKind::Backslash:
  case TokenKind::RightParen:
  case TokenKind::Semicolon:
  case TokenKind::SubSigil:
  case TokenKind::GlobSigil:
    // None of these begins a parameter. The closing parenthesis is among them, so `sub f () {...}`
    // has an empty prototype and not an empty signature.
    return true;
  case TokenKind::ScalarSigil:
  case TokenKind::ArraySigil:
  case TokenKind::HashSigil: {
    auto third = p.tokens_.peek_third();
    // A name after the sigil makes a parameter: `($x)` is a signature, while `($)` and `($$)` are
    // prototypes.
    return !(third && (*third)->kind == TokenKind::Identifier);
  }
  case TokenKind::Identifier: {
    // A word made up of prototype characters alone, such as `$$` or `_`, is a prototype. This test
    // must come before the sigil test below, which would call `$$` a signature.
    if (t2.text.find_first_not_of(kPrototypeChars) == std::string_view::npos) return true;
    if (starts_with_sigil(t2.text)) return false;
    // A type word before a parameter: `(Int $x)`.
    auto third = p.tokens_.peek_third();
    // A word with no variable after it counts as a prototype, so `(foo)` goes to
    // `parse_prototype`, which reports its letters as invalid characters.
    return !(third && is_sigil_token(**third));
  }
  default:
    return false;
  }
}

// The prototype text rebuilt from its tokens, through the closing parenthesis.
ParseResult<Node> parse_prototype(Parser& p) {
  const std::size_t start = p.current_position();
  if (auto open = p.expect(TokenKind::LeftParen); !open) return base::Err{open.error()};
  std::string content;
  bool closed = false;
  while (!closed && !p.tokens_.is_eof()) {
    auto token = p.tokens_.next();
    if (!token) return base::Err{token.error()};
    // Tokens taken straight from the stream need `last_end_` set by hand; the node's span below
    // ends there, at the closing parenthesis.
    p.last_end_ = token->end;
    switch (token->kind) {
    case TokenKind::Plus: content += '+'; break;
    case TokenKind::Star:
    case TokenKind::GlobSigil: content += '*'; break;
    case TokenKind::BitwiseAnd:
    case TokenKind::SubSigil: content += '&'; break;
    // The lexer joins two plus signs into one token, so both characters have to be written back.
    case TokenKind::Increment: content += "++"; break;
    case TokenKind::Backslash: content += '\\'; break;
    case TokenKind::Semicolon: content += ';'; break;
    case TokenKind::ScalarSigil: content += '$'; break;
    case TokenKind::ArraySigil: content += '@'; break;
    case TokenKind::HashSigil: content += '%'; break;
    case TokenKind::RightParen: closed = true; break;
    default: content += token->text; break;
    }
  }

  // These are views into `content`, so the string must not change until the message below is
  // built; it is moved into the node after that.
  std::vector<std::string_view> invalid;
  for (std::size_t i = 0; i < content.size();) {
    const base::Utf8Char ch = base::decode_utf8(content, i);
    if (ch.len == 0) break;
    // Brackets group alternatives after a backslash: `\[$@%]`.
    const bool bracket = ch.cp == '[' || ch.cp == ']';
    // The non-ASCII test comes first, so the cast to `char` is applied to ASCII values alone and
    // cannot turn a wide character into a valid one.
    if (ch.cp >= 0x80 || (!bracket && kPrototypeChars.find(static_cast<char>(ch.cp)) == std::string_view::npos))
      invalid.emplace_back(content.data() + i, ch.len);
    i += ch.len;
  }
  if (!invalid.empty()) {
    // UTF-8 byte order is code-point order.
    std::sort(invalid.begin(), invalid.end());
    // Each character is shown once: `(foo)` collects f, o, o and reports "fo".
    invalid.erase(std::unique(invalid.begin(), invalid.end()), invalid.end());
    std::string shown;
    for (std::string_view c : invalid) shown += c;
    // The error is recorded and not returned, so parsing goes on and the node below keeps the
    // text, invalid characters included.
    p.record_error(ParseError::syntax_error(
        "Invalid prototype character(s) '" + shown +
            "' — valid characters are: $, @, %, &, *, \\, ;, +, _ (see perlsub)",
        start));
  }
  return make_node({start, p.last_end()}, kinds::Prototype{std::move(content)});
}

ParseResult<Node> parse_guarded_block(Parser& p) {
  return p.with_recursion_guard([&] { return p.parse_block(); });
}

// The import list after the module name of `use` (or `no`). A list the
// scanner reads only in part (`use lib map {...} @d`, `use constant X =>
// pack "v", 1`) keeps the rest as raw items rather than ending the
// statement early.
ParseResult<std::vector<std::string>> read_import_list(Parser& p, std::string_view module, bool use) {
  std::vector<std::string> args;
  // The scanner appends to `args` through a reference, so the list fills as the scan runs and is
  // returned once the leftovers are in too.
  ImportScanner scanner(p, args);
  auto list = module == "if" || module == "unless" ? scanner.conditional_list()
              : use                                 ? scanner.use_list()
                                                    : scanner.no_list();
  if (!list) return base::Err{list.error()};
  // A `}` here closes the enclosing block and must stay for it. On success the stream therefore
  // stands at a `;`, at such a `}`, or where no further token can be read; the terminator is not
  // consumed.
  if (!scanner.at_statement_end() && p.peek_kind() != TokenKind::RightBrace) {
    if (auto rest = scanner.push_rest_of_statement(); !rest) return base::Err{rest.error()};
  }
  return args;
}

// A signature `( ... )` as its node.
ParseResult<Node> signature_node(Parser& p) {
  // Taken before the parameters are read, so the node's span includes the opening parenthesis.
  const std::size_t start = p.current_position();
  auto parameters = p.parse_signature();
  if (!parameters) return base::Err{parameters.error()};
  return make_node({start, p.last_end()}, kinds::Signature{std::move(parameters.value())});
}

// Attributes after a signature (`sub f ($x) :lvalue {...}`), added to `attributes`.
ParseStatus attributes_after_signature(Parser& p, std::vector<std::string>& attributes) {
  if (p.peek_kind() != TokenKind::Colon) return std::monostate{};
  auto more = p.parse_declaration_attributes_with_extras();
  if (!more) return base::Err{more.error()};
  // Appended behind those written before the parentheses, so `sub f :a ($x) :b` keeps source
  // order: a, then b.
  for (std::string& attribute : more.value()) attributes.push_back(std::move(attribute));
  return std::monostate{};
}

// The rest of a `use` or `no` after its module's first part: the name's
// other parts and a version, the import list, and whether the module is a
// source filter.
template <class Kind>
ParseResult<Node> finish_module_statement(Parser& p, std::size_t start, std::string module, std::size_t name_length) {
  // The `name_length` passed in does not matter: the tail sets it before it is used, and an error
  // returns first.
  auto tail = read_module_name_tail(p, module, name_length);
  if (!tail) return base::Err{tail.error()};
  auto args = read_import_list(p, module, std::is_same_v<Kind, kinds::Use>);
  if (!args) return base::Err{args.error()};
  // A version after the name does not make a filter any less of a filter.
  const bool filter = Parser::is_filter_module(std::string_view(module).substr(0, name_length));
  return make_node({start, p.last_end()}, Kind{std::move(module), std::move(args).value(), filter});
}

} // namespace

// ---- Subroutines and methods ----

ParseResult<Node> Parser::parse_subroutine() {
  // Reads in a fixed order: name, attributes, one parenthesised part, more attributes, body. The
  // name stays unset for an anonymous sub, and `finish_subroutine_statement` later uses that to
  // tell an expression from a declaration.
  const std::size_t start = current_position();
  auto keyword = consume_token();
  if (!keyword) return base::Err{keyword.error()};

  std::optional<std::string> name;
  std::optional<base::ByteSpan> name_span;
  if (peek_kind() == TokenKind::DoubleColon) {
    auto colons = consume_token();
    if (!colons) return base::Err{colons.error()};
    // `sub ::foo` comes as two tokens and is stored as "::foo", with the span stretched from the
    // colons to the end of the word.
    name = "::";
    name_span = base::ByteSpan{colons->start, colons->end};
    if (const std::optional<TokenKind> kind = peek_kind(); kind && can_be_sub_name(*kind)) {
      auto word = consume_token();
      if (!word) return base::Err{word.error()};
      *name += word->text;
      name_span->end = word->end;
    }
  } else if (const std::optional<TokenKind> kind = peek_kind();
             kind && (can_be_sub_name(*kind) || kind == TokenKind::Else || kind == TokenKind::Elsif)) {
    // `sub else {...}`: after `sub` any word is the name.
    auto word = consume_token();
    if (!word) return base::Err{word.error()};
    name = std::string(word->text);
    name_span = base::ByteSpan{word->start, word->end};
  }

  auto attributes = parse_declaration_attributes_with_extras();
  if (!attributes) return base::Err{attributes.error()};

  OptionalChild prototype;
  OptionalChild signature;
  if (peek_kind() == TokenKind::LeftParen) {
    // The choice has to be made before the parenthesis is taken, since it is based on lookahead
    // counted from there. One branch runs, so a node never has both a prototype and a signature.
    if (parenthesis_opens_prototype(*this)) {
      auto proto = parse_prototype(*this);
      if (!proto) return base::Err{proto.error()};
      prototype = box(std::move(proto.value()));
    } else {
      auto parsed = signature_node(*this);
      if (!parsed) return parsed;
      signature = box(std::move(parsed.value()));
    }
  }
  if (auto more = attributes_after_signature(*this, attributes.value()); !more) return base::Err{more.error()};

  Node body;
  if (peek_kind() == TokenKind::Semicolon) {
    // A forward declaration: an empty body at the ";", which the dispatch takes.
    const std::size_t at = current_position();
    body = make_node({at, at}, kinds::Block{.statements = {}});
  } else {
    auto block = parse_guarded_block(*this);
    if (!block) return base::Err{block.error()};
    body = std::move(block.value());
  }

  // A forward declaration's body sits at its ";", after any blanks.
  const std::size_t end = std::max(last_end(), body.location.end);
  return make_node({start, end}, kinds::Subroutine{
                                           .name = std::move(name),
                                           .name_span = name_span,
                                           .declarator = std::nullopt,
                                           .prototype = std::move(prototype),
                                           .signature = std::move(signature),
                                           .attributes = std::move(attributes.value()),
                                           .body = box(std::move(body)),
                                       });
}

ParseResult<Node> Parser::finish_subroutine_statement(Node subroutine) {
  const auto* sub = subroutine.kind.get_if<kinds::Subroutine>();
  // A named sub is a complete statement and goes back unchanged, as does a node of another kind.
  // What remains is an anonymous sub at the start of a statement, which is the first operand of an
  // expression.
  if (!sub || sub->name) return subroutine;

  Node expression = std::move(subroutine);
  // The operators are tried from tightest to loosest: an arrow chain as in `sub {...}->()`, then
  // commas, then the low-precedence word operators. Each step takes over the node built so far, so
  // changing the order would change the grouping.
  if (peek_kind() == TokenKind::Arrow) {
    auto chain = parse_postfix_chain(std::move(expression));
    if (!chain) return base::Err{chain.error()};
    expression = std::move(chain.value());
  }
  auto list = collect_comma_fat_arrow_continuation(std::move(expression));
  if (!list) return base::Err{list.error()};
  auto full = parse_word_or_expr(std::move(list.value()));
  if (!full) return base::Err{full.error()};
  // Copied first, because the node is moved away in the next statement.
  const base::ByteSpan location = full->location;
  return make_node(location, kinds::ExpressionStatement{box(std::move(full.value()))});
}

ParseResult<Node> Parser::parse_method() {
  const std::size_t start = current_position();
  if (auto keyword = tokens_.next(); !keyword) return base::Err{keyword.error()};
  // `method defer ($cb) {...}`: a keyword may name a method.
  const std::optional<TokenKind> name_kind = peek_kind();
  // A name is required, unlike after `sub`. When the token cannot name a method, `expect` supplies
  // the error.
  auto name = name_kind && can_be_sub_name(*name_kind) ? consume_token() : expect(TokenKind::Identifier);
  if (!name) return base::Err{name.error()};

  auto attributes = parse_declaration_attributes_with_extras();
  if (!attributes) return base::Err{attributes.error()};

  OptionalChild signature;
  // A parenthesis here is read as a signature with no lookahead test, since a method node has no
  // place for a prototype.
  if (peek_kind() == TokenKind::LeftParen) {
    auto parsed = signature_node(*this);
    if (!parsed) return parsed;
    signature = box(std::move(parsed.value()));
  }
  if (auto more = attributes_after_signature(*this, attributes.value()); !more) return base::Err{more.error()};

  // A body is required: there is no branch for a `;` as in `parse_subroutine`.
  auto body = parse_guarded_block(*this);
  if (!body) return base::Err{body.error()};
  return make_node({start, last_end()}, kinds::Method{
                                           .name = std::string(name->text),
                                           .name_span = base::ByteSpan{name->start, name->end},
                                           .signature = std::move(signature),
                                           .attributes = std::move(attributes.value()),
                                           .body = box(std::move(body.value())),
                                       });
}

// ---- Packages, classes, fields, phase blocks, formats, data ----

ParseResult<Node> Parser::parse_package() {
  const std::size_t start = current_position();
  if (auto keyword = tokens_.next(); !keyword) return base::Err{keyword.error()};
  auto name = parse_qualified_name(true);
  if (!name) return base::Err{name.error()};
  auto version = read_declaration_version(*this);
  if (!version) return base::Err{version.error()};

  OptionalChild block;
  // Without a `{` the block stays empty, which tells `package Foo;` from `package Foo {}`. The `;`
  // is not consumed.
  if (peek_kind() == TokenKind::LeftBrace) {
    auto body = parse_guarded_block(*this);
    if (!body) return base::Err{body.error()};
    block = box(std::move(body.value()));
  }
  return make_node({start, last_end()}, kinds::Package{
                                           .name = std::move(name->name),
                                           .name_span = base::ByteSpan{name->start, name->end},
                                           .block = std::move(block),
                                           .version = std::move(version.value()),
                                       });
}

ParseResult<Node> Parser::parse_class() {
  const std::size_t start = current_position();
  if (auto keyword = tokens_.next(); !keyword) return base::Err{keyword.error()};
  auto name = parse_qualified_name(false);
  if (!name) return base::Err{name.error()};
  // The version is read to get it out of the way of the attributes and is then dropped; the class
  // node has no field for it here.
  if (auto version = read_declaration_version(*this); !version) return base::Err{version.error()};

  auto attributes = parse_declaration_attributes_with_extras();
  if (!attributes) return base::Err{attributes.error()};
  std::vector<std::string> parents;
  for (const std::string& attribute : attributes.value()) {
    const std::string_view text = base::trim(attribute);
    // The smallest match is `isa()`, four characters for "isa(" and one for ")", hence the 5 both
    // here and in the length below. For "isa( Base )" of 11 characters the cut is 6 long from
    // offset 4, and trimming leaves "Base". Empty parents and other attributes are skipped.
    if (text.size() < 5 || !text.starts_with("isa(") || !text.ends_with(')')) continue;
    const std::string_view parent = base::trim(text.substr(4, text.size() - 5));
    if (!parent.empty()) parents.emplace_back(parent);
  }

  // `class Name;` (perl 5.38) declares the class for the rest of the file,
  // like `package Name;`: its body is empty and the ";" ends the statement.
  if (peek_kind() == TokenKind::Semicolon) {
    const std::size_t at = current_position();
    return make_node({start, at}, kinds::Class{
                                      .name = std::move(name->name),
                                      .name_span = base::ByteSpan{name->start, name->end},
                                      .parents = std::move(parents),
                                      .body = make_child({at, at}, kinds::Block{.statements = {}}),
                                  });
  }

  ++class_depth_;
  auto body = parse_guarded_block(*this);
  // Lowered before the result is checked, so the counter is back in balance when the body fails to
  // parse as well.
  --class_depth_;
  if (!body) return base::Err{body.error()};
  return make_node({start, last_end()}, kinds::Class{
                                           .name = std::move(name->name),
                                           .name_span = base::ByteSpan{name->start, name->end},
                                           .parents = std::move(parents),
                                           .body = box(std::move(body.value())),
                                       });
}

bool Parser::is_field_declaration_context() {
  // Looks past the current word at the token behind it and consumes nothing, so the caller can
  // still read the word as an ordinary name if the answer is false.
  auto second = tokens_.peek_second();
  if (!second) return false;
  const ParserToken& token = **second;
  switch (token.kind) {
  case TokenKind::ScalarSigil:
  case TokenKind::ArraySigil:
  case TokenKind::HashSigil:
  case TokenKind::SubSigil:
  case TokenKind::GlobSigil:
  // `*`, `%` and `&` may also reach the parser as operator tokens; right after the word they are
  // accepted as sigils.
  case TokenKind::Star:
  case TokenKind::Percent:
  case TokenKind::BitwiseAnd:
    return true;
  case TokenKind::Identifier:
    return starts_with_sigil(token.text);
  default:
    return false;
  }
}

ParseResult<Node> Parser::parse_adjust_block() {
  const std::size_t start = current_position();
  if (auto word = tokens_.next(); !word) return base::Err{word.error()};
  auto body = parse_guarded_block(*this);
  if (!body) return base::Err{body.error()};
  // The block is stored as a method with a fixed name and no name span, so code that walks methods
  // meets it too and has to allow for the missing span.
  return make_node({start, last_end()}, kinds::Method{
                                           .name = "ADJUST",
                                           .name_span = std::nullopt,
                                           .signature = nullptr,
                                           .attributes = {},
                                           .body = box(std::move(body.value())),
                                       });
}

ParseResult<Node> Parser::parse_phase_block() {
  const std::size_t start = current_position();
  auto keyword = tokens_.next();
  if (!keyword) return base::Err{keyword.error()};
  last_end_ = keyword->end;
  // Checked before the block parser runs, so the message can name the keyword, as in "BEGIN must
  // be followed by a block".
  if (peek_kind() != TokenKind::LeftBrace)
    return base::Err{
        ParseError::syntax_error(std::string(keyword->text) + " must be followed by a block", current_position())};
  auto block = parse_guarded_block(*this);
  if (!block) return base::Err{block.error()};
  // Read before the block is moved into the node.
  const std::size_t end = block->location.end;
  return make_node({start, end}, kinds::PhaseBlock{
                                     .phase = std::string(keyword->text),
                                     .phase_span = base::ByteSpan{keyword->start, keyword->end},
                                     .block = box(std::move(block.value())),
                                 });
}

ParseResult<Node> Parser::parse_format() {
  const std::size_t start = current_position();
  if (auto keyword = tokens_.next(); !keyword) return base::Err{keyword.error()};

  std::string name;
  std::optional<base::ByteSpan> name_span;
  // The name is optional. For `format =` the string stays empty and the span unset, and no default
  // name is filled in.
  if (peek_kind() != TokenKind::Assign) {
    auto word = expect(TokenKind::Identifier);
    if (!word) return base::Err{word.error()};
    name = std::string(word->text);
    name_span = base::ByteSpan{word->start, word->end};
  }
  auto assign = expect(TokenKind::Assign);
  if (!assign) return base::Err{assign.error()};

  // The body must be read from just after the "="; tokens already peeked
  // beyond it were lexed in the wrong mode and are dropped.
  if (tokens_.slot_filled(0)) {
    // Emptying the lookahead and setting the lexer back belong together: with just the first, the
    // text already lexed would be lost from the body, and with just the second, the stale tokens
    // would be returned ahead of it.
    tokens_.lookahead_.fill(TokenStream::empty_slot());
    tokens_.lexer_.position_ = assign->end;
  }
  // Has to come after the position is set and before the next token is asked for, since that
  // request is what lexes the body.
  tokens_.lexer_.enter_format_body();

  auto body = tokens_.next();
  if (!body) return base::Err{body.error()};
  if (body->kind != TokenKind::FormatBody)
    return base::Err{ParseError::unexpected("format body", lexer::token_kind::display_name(body->kind), body->start)};
  last_end_ = body->end;
  return make_node({start, last_end()}, kinds::Format{
                                           .name = std::move(name),
                                           .name_span = name_span,
                                           .body = std::string(body->text),
                                       });
}

ParseResult<Node> Parser::parse_data_section() {
  const std::size_t start = current_position();
  auto marker = tokens_.next();
  if (!marker) return base::Err{marker.error()};
  last_end_ = marker->end;

  // Stays unset when no body token follows the marker, which keeps that case apart from a body
  // with empty text.
  std::optional<std::string> body;
  if (peek_kind() == TokenKind::DataBody) {
    auto text = tokens_.next();
    if (!text) return base::Err{text.error()};
    last_end_ = text->end;
    body = std::string(text->text);
  }
  return make_node({start, last_end()}, kinds::DataSection{std::string(marker->text), std::move(body)});
}

// ---- Variable declarations and local ----

ParseResult<Node> Parser::parse_variable_declaration() {
  const std::size_t start = current_position();
  auto keyword = tokens_.next();
  if (!keyword) return base::Err{keyword.error()};
  last_end_ = keyword->end;
  std::string declarator(keyword->text);

  if (peek_kind() != TokenKind::LeftParen) {
    std::optional<Node> target;
    // `local` takes an expression, such as the hash element in `local $h{a}`, while the other
    // declarators take a variable.
    if (declarator == "local") {
      auto lvalue = parse_assignment();
      if (!lvalue) return base::Err{lvalue.error()};
      target = std::move(lvalue.value());
    } else {
      // `my Dog $spot`: the type name is read and dropped.
      auto first = tokens_.peek();
      if (!first) return base::Err{first.error()};
      // The word is dropped only when a variable follows it. Otherwise it stays, and
      // `parse_variable` below has to deal with it.
      if ((*first)->kind == TokenKind::Identifier && !starts_with_sigil((*first)->text)) {
        auto second = tokens_.peek_second();
        if (!second) return base::Err{second.error()};
        if (is_sigil_token(**second)) {
          if (auto type = consume_token(); !type) return base::Err{type.error()};
        }
      }
      auto variable = parse_variable();
      if (!variable) return base::Err{variable.error()};
      target = std::move(variable.value());
      if (peek_kind() == TokenKind::Arrow) {
        auto chain = parse_postfix_chain(std::move(*target));
        if (!chain) return base::Err{chain.error()};
        target = std::move(chain.value());
      }
    }

    std::vector<std::string> attributes;
    if (peek_kind() == TokenKind::Colon) {
      auto parsed = parse_declaration_attributes_with_extras();
      if (!parsed) return base::Err{parsed.error()};
      attributes = std::move(parsed.value());
    }

    OptionalChild initializer;
    const std::optional<TokenKind> op_kind = peek_kind();
    if (op_kind && (*op_kind == TokenKind::Assign || is_compound_assign(*op_kind))) {
      auto op = tokens_.next();
      if (!op) return base::Err{op.error()};
      // When this yields a node it stands in for the missing right side and no initializer is
      // parsed; when it yields nothing the value is read as usual.
      std::optional<Node> rhs = recover_missing_infix_rhs(op->start);
      if (!rhs) {
        auto value = parse_initializer_list(*this);
        if (!value) return base::Err{value.error()};
        rhs = std::move(value.value());
      }
      if (op->kind == TokenKind::Assign) {
        initializer = box(std::move(*rhs));
      } else {
        // For a compound operator the initializer is a whole assignment node. In `my $x += 1` the
        // target spans 3 to 5 and the value 9 to 10, so the node spans 3 to 10. The target is
        // copied into it because the original is moved into the declaration below; a plain `=`
        // stores just the value.
        const base::ByteSpan span{target->location.start, rhs->location.end};
        initializer = make_child(span, kinds::Assignment{box(Node(*target)), box(std::move(*rhs)), std::string(op->text)});
      }
    }

    // The declaration covers its variable and initializer.
    std::size_t end = std::max(last_end(), target->location.end);
    if (initializer) end = std::max(end, initializer->location.end);
    return make_node({start, end}, kinds::VariableDeclaration{
                                       .declarator = std::move(declarator),
                                       .variable = box(std::move(*target)),
                                             .attributes = std::move(attributes),
                                             .initializer = std::move(initializer),
                                         });
  }

  auto open = tokens_.next();
  if (!open) return base::Err{open.error()};
  last_end_ = open->end;

  std::vector<Node> variables;
  for (;;) {
    // Tested before each item, which lets `my ()` and a trailing comma as in `my ($x,)` through.
    // At the end of input `expect` fails, and that reports the missing parenthesis.
    if (peek_kind() == TokenKind::RightParen || tokens_.is_eof()) {
      if (auto close = expect(TokenKind::RightParen); !close) return base::Err{close.error()};
      break;
    }
    auto item = parse_variable_list_item();
    if (!item) return base::Err{item.error()};
    Node variable = std::move(item.value());
    if (peek_kind() == TokenKind::Colon) {
      auto attributes = parse_declaration_attributes_with_extras();
      if (!attributes) return base::Err{attributes.error()};
      if (!attributes->empty()) {
        // Saved because the variable is moved away in the same expression that builds the new
        // span.
        const std::size_t item_start = variable.location.start;
        variable = make_node({item_start, last_end()}, kinds::VariableWithAttributes{
                                                          box(std::move(variable)), std::move(attributes.value())});
      }
    }
    variables.push_back(std::move(variable));

    const std::optional<TokenKind> separator = peek_kind();
    if (separator == TokenKind::Comma) {
      auto comma = tokens_.next();
      if (!comma) return base::Err{comma.error()};
      last_end_ = comma->end;
    } else if (separator != TokenKind::RightParen) {
      return base::Err{
          ParseError::syntax_error("Expected comma or closing parenthesis in variable list", current_position())};
    }
  }

  // `my ($x, $y) :shared = ...`: attributes for the whole list. Only a name
  // after the colon makes one; else the colon is a ternary's.
  std::vector<std::string> list_attributes;
  if (peek_kind() == TokenKind::Colon) {
    // The colon is judged by the token behind it while both are still in the stream, so in `$c ?
    // my ($x) : 1` it remains for the ternary.
    auto second = tokens_.peek_second();
    if (!second) return base::Err{second.error()};
    if (can_be_sub_name((*second)->kind)) {
      auto parsed = parse_declaration_attributes_with_extras();
      if (!parsed) return base::Err{parsed.error()};
      list_attributes = std::move(parsed.value());
    }
  }

  // Takes a plain `=` alone; a compound operator after a list is left in the stream, unlike after
  // a single variable.
  auto read = optional_initializer(*this);
  if (!read) return base::Err{read.error()};
  OptionalChild initializer = std::move(read.value());
  const std::size_t end = initializer ? std::max(last_end(), initializer->location.end) : last_end();
  return make_node({start, end}, kinds::VariableListDeclaration{
                                           .declarator = std::move(declarator),
                                           .variables = std::move(variables),
                                           .attributes = std::move(list_attributes),
                                           .initializer = std::move(initializer),
                                       });
}

ParseResult<Node> Parser::parse_local_statement() {
  const std::size_t start = current_position();
  auto keyword = tokens_.next();
  if (!keyword) return base::Err{keyword.error()};
  last_end_ = keyword->end;

  // The target is read at the comma level, so it can be more than one variable, yet it is stored
  // in the single `variable` slot of the node.
  auto target = with_recursion_guard([&] { return parse_comma(); });
  if (!target) return base::Err{target.error()};

  auto read = optional_initializer(*this);
  if (!read) return base::Err{read.error()};
  OptionalChild initializer = std::move(read.value());
  // The larger end is used, so the span covers the target and the initializer whichever of them,
  // or the last token recorded, reaches furthest.
  std::size_t end = std::max(last_end(), target->location.end);
  if (initializer) end = std::max(end, initializer->location.end);
  return make_node({start, end}, kinds::VariableDeclaration{
                                     .declarator = std::string(keyword->text),
                                           .variable = box(std::move(target.value())),
                                           .attributes = {},
                                           .initializer = std::move(initializer),
                                       });
}

// ---- use and no ----

ParseResult<Node> Parser::parse_use() {
  const std::size_t start = current_position();
  if (auto keyword = consume_token(); !keyword) return base::Err{keyword.error()};

  std::string module;
  std::size_t name_length = 0;
  const std::optional<TokenKind> first_kind = peek_kind();
  if (first_kind == TokenKind::Number || first_kind == TokenKind::VString) {
    // `use 5.010;`, `use v5.36;`, or a version split into number, ".", number.
    auto version = consume_token();
    if (!version) return base::Err{version.error()};
    module = std::string(version->text);
    // Each round needs a dot and a number behind it, so "5.10", ".", "1" becomes "5.10.1", and a
    // dot without a number stays in the stream.
    while (peek_kind() == TokenKind::Dot) {
      auto after = tokens_.peek_second();
      if (!after || (*after)->kind != TokenKind::Number) break;
      if (auto dot = consume_token(); !dot) return base::Err{dot.error()};
      auto number = consume_token();
      if (!number) return base::Err{number.error()};
      module += '.';
      module += number->text;
    }
    name_length = module.size();
  } else {
    auto first = consume_token();
    if (!first) return base::Err{first.error()};
    // Tested before the plain Identifier branch, which would take "v5" as a module name. With ".",
    // "36" behind it the result is "v5.36".
    if (first->kind == TokenKind::Identifier && is_version_word(first->text)) {
      module = std::string(first->text);
      if (next_is_dot(*this)) {
        if (auto dot = consume_token(); !dot) return base::Err{dot.error()};
        if (peek_kind() == TokenKind::Number) {
          auto number = consume_token();
          if (!number) return base::Err{number.error()};
          module += '.';
          module += number->text;
        }
      }
    } else if (first->kind == TokenKind::Identifier) {
      module = std::string(first->text);
    } else if (first->text == "v" && peek_kind() == TokenKind::Number) {
      // Here the "v" came as a token that is not an Identifier, with its digits in a separate
      // number token; the two are put back together.
      auto number = expect(TokenKind::Number);
      if (!number) return base::Err{number.error()};
      module = "v" + std::string(number->text);
    } else if (is_word_like(first->text)) {
      // Lets a keyword serve as the module, as in `use if COND, Foo`. `read_import_list` then
      // picks the conditional reader by this text.
      module = std::string(first->text);
    } else {
      return base::Err{ParseError::syntax_error(
          "Expected module name or version, found " + std::string(lexer::token_kind::display_name(first->kind)),
          first->start)};
    }
  }
  // Versions pass through here as well, with the version text in the place of the module name.
  return finish_module_statement<kinds::Use>(*this, start, std::move(module), name_length);
}

ParseResult<Node> Parser::parse_no() {
  const std::size_t start = current_position();
  if (auto keyword = consume_token(); !keyword) return base::Err{keyword.error()};

  auto first = consume_token();
  if (!first) return base::Err{first.error()};
  // Both an Identifier and a keyword made of word characters are accepted, so `no if COND, Foo`
  // reaches the conditional reader as well.
  if (first->kind != TokenKind::Identifier && !is_word_like(first->text))
    return base::Err{ParseError::syntax_error(
        "Expected module name after 'no', found " + std::string(lexer::token_kind::display_name(first->kind)),
        first->start)};
  // The 0 is a starting value that `read_module_name_tail` overwrites with the real length of the
  // name.
  return finish_module_statement<kinds::No>(*this, start, std::string(first->text), 0);
}

} // namespace vandrel::parser
