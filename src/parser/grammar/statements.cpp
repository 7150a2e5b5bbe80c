// Statement dispatch, expression statements with their labels and
// modifiers, and indirect-object calls ("new Foo(...)", "print STDERR ...").
// Nothing here recovers from an error: failures go back to the statement loop.
#include "parser/grammar/grammar_helpers.hpp"
#include "parser/grammar/parser.hpp"
#include "parser/stream/token_classes.hpp"

#include "base/utf8.hpp"
#include "base/word_set.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::parser {

namespace {

using lexer::ParserToken;
using lexer::TokenKind;



bool one_of(std::string_view word, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (word == w) return true;
  return false;
}
// The token-kind overload (token_classes.hpp) beside the word one.
using parser::one_of;

// The next, second and third token as copies (texts stay views into the
// source); nothing when the stream cannot produce it.
std::optional<ParserToken> peek_first(Parser& p) {
  auto token = p.tokens_.peek();
  if (!token) return std::nullopt;
  return *token.value();
}
std::optional<ParserToken> peek_second(Parser& p) {
  auto token = p.tokens_.peek_second();
  if (!token) return std::nullopt;
  return *token.value();
}
std::optional<ParserToken> peek_third(Parser& p) {
  auto token = p.tokens_.peek_third();
  if (!token) return std::nullopt;
  return *token.value();
}

// `My` up to `Defer`: the first 41 kinds.
bool is_keyword_kind(TokenKind kind) { return kind <= TokenKind::Defer; }

// Compound statements never take a trailing modifier.
bool refuses_modifier(const Node& statement) {
  const NodeKind& k = statement.kind;
  return k.is<kinds::Block>() || k.is<kinds::Defer>() || k.is<kinds::Try>() || k.is<kinds::If>() ||
         k.is<kinds::While>() || k.is<kinds::For>() || k.is<kinds::Foreach>() || k.is<kinds::Given>() ||
         k.is<kinds::Default>() || k.is<kinds::Subroutine>() || k.is<kinds::Package>() ||
         k.is<kinds::PhaseBlock>();
}

// Statements that end in a block or are complete without a separator;
// every other statement is followed by ";", a closing brace or the end.
bool needs_terminator(const Node& statement) {
  const NodeKind& k = statement.kind;
  if (refuses_modifier(statement)) return false;
  return !(k.is<kinds::Method>() || k.is<kinds::Class>() || k.is<kinds::Format>() || k.is<kinds::DataSection>() ||
           k.is<kinds::When>() || k.is<kinds::LabeledStatement>() || k.is<kinds::Error>() ||
           k.is<kinds::Program>());
}

// The member names of `TokenKind`, for the debug rendering of a kind in the
// one message that shows it ("found Some(Semicolon)").
constexpr std::array<std::string_view, lexer::kTokenKindCount> kKindMemberNames{
    "My", "Our", "Local", "State", "Sub", "If", "Elsif", "Else", "Unless", "While", "Until", "For", "Foreach",
    "Return", "Package", "Use", "No", "Begin", "End", "Check", "Init", "Unitcheck", "Eval", "Do", "Given",
    "When", "Default", "Try", "Catch", "Finally", "Continue", "Next", "Last", "Redo", "Goto", "Class",
    "Method", "Field", "Format", "Undef", "Defer",
    "Assign", "Plus", "Minus", "Star", "Slash", "Percent", "Power", "LeftShift", "RightShift",
    "BitwiseAnd", "BitwiseOr", "BitwiseXor", "BitwiseNot",
    "PlusAssign", "MinusAssign", "StarAssign", "SlashAssign", "PercentAssign", "DotAssign",
    "AndAssign", "OrAssign", "XorAssign", "PowerAssign", "LeftShiftAssign", "RightShiftAssign",
    "LogicalAndAssign", "LogicalOrAssign", "DefinedOrAssign",
    "Equal", "NotEqual", "Match", "NotMatch", "SmartMatch", "Less", "Greater", "LessEqual",
    "GreaterEqual", "Spaceship", "StringCompare",
    "And", "Or", "Not", "DefinedOr", "WordAnd", "WordOr", "WordNot", "WordXor",
    "Arrow", "FatArrow", "Dot", "Range", "Ellipsis", "Increment", "Decrement", "DoubleColon",
    "Question", "Colon", "Backslash",
    "LeftParen", "RightParen", "LeftBrace", "RightBrace", "LeftBracket", "RightBracket",
    "Semicolon", "Comma",
    "Number", "String", "Regex", "Substitution", "Transliteration", "QuoteSingle", "QuoteDouble",
    "QuoteWords", "QuoteCommand", "HeredocStart", "HeredocBody", "FormatBody", "DataMarker",
    "DataBody", "VString", "UnknownRest", "HeredocDepthLimit", "Identifier",
    "ScalarSigil", "ArraySigil", "HashSigil", "SubSigil", "GlobSigil",
    "Eof", "Unknown"};
static_assert(kKindMemberNames.back() == "Unknown");

std::string debug_kind(std::optional<TokenKind> kind) {
  if (!kind || static_cast<std::size_t>(*kind) >= kKindMemberNames.size()) return "None";
  return "Some(" + std::string(kKindMemberNames[static_cast<std::size_t>(*kind)]) + ")";
}

// The end of a node that runs to `last_end()`, never before its own start
// nor its last part.
std::size_t end_covering(const Parser& p, std::size_t start, const Node* last) {
  std::size_t end = std::max(start, p.last_end());
  if (last) end = std::max(end, last->location.end);
  return end;
}

// ---- Finishing a statement ----

// At most one modifier, the terminating ";", then the bodies of the heredocs
// declared so far.
ParseResult<Node> finish_statement(Parser& p, Node statement) {
  if (!refuses_modifier(statement) && is_modifier_keyword(p.peek_kind())) {
    auto modified = p.parse_statement_modifier(std::move(statement));
    if (!modified) return modified;
    statement = std::move(modified).value();
  }
  if (p.peek_kind() == TokenKind::Semicolon) {
    auto semicolon = p.tokens_.next();
    if (!semicolon) return fail<Node>(std::move(semicolon.error()));
    p.last_end_ = semicolon.value().end;
    p.heredoc_cursor_ = semicolon.value().end;
  } else if (needs_terminator(statement)) {
    // perl requires the ";" between two simple statements; the tree keeps
    // both, and the missing separator is reported where it belongs.
    auto next = p.tokens_.peek();
    if (next && !one_of(next.value()->kind, {TokenKind::RightBrace, TokenKind::Eof, TokenKind::DataMarker}))
      p.record_error(ParseError::unexpected("';'", lexer::token_kind::display_name(next.value()->kind),
                                            next.value()->start));
  }
  p.drain_pending_heredocs(statement);
  return statement;
}

ParseResult<Node> lexical_subroutine(Parser& p) {
  auto declarator = p.tokens_.next();
  if (!declarator) return fail<Node>(std::move(declarator.error()));
  auto sub = p.parse_subroutine();
  if (!sub) return sub;
  Node node = std::move(sub).value();
  if (auto* s = node.kind.get_if<kinds::Subroutine>()) {
    s->declarator = std::string(declarator.value().text);
    node.location.start = declarator.value().start;
    if (!s->name)
      p.record_error(
          ParseError::syntax_error("Expected subroutine name after scoped declarator", declarator.value().start));
  }
  return node;
}

// `field $x => ...` reads as a call of `field` with a list; any other field
// declaration is an ordinary declaration statement.
ParseResult<Node> field_declaration(Parser& p) {
  auto declaration = p.parse_variable_declaration();
  if (!declaration) return declaration;
  if (p.peek_kind() != TokenKind::FatArrow) return p.parse_word_or_expr(std::move(declaration).value());

  std::vector<Node> items;
  Node first = std::move(declaration).value();
  if (auto* d = first.kind.get_if<kinds::VariableDeclaration>(); d && d->variable)
    items.push_back(std::move(*d->variable));
  else
    items.push_back(std::move(first));
  while (one_of(p.peek_kind(), {TokenKind::Comma, TokenKind::FatArrow})) {
    if (auto separator = p.tokens_.next(); !separator) return fail<Node>(std::move(separator.error()));
    if (p.peek_kind() == TokenKind::FatArrow) {
      if (auto arrow = p.tokens_.next(); !arrow) return fail<Node>(std::move(arrow.error()));
    }
    if (p.is_at_statement_end()) break;
    auto item = p.parse_assignment_or_declaration();
    if (!item) return item;
    items.push_back(std::move(item).value());
  }
  const base::ByteSpan location{items.front().location.start, items.back().location.end};
  Node call(location, kinds::FunctionCall{.name = "field", .args = std::move(items)});
  return p.parse_word_or_expr(std::move(call));
}

// Whether the parenthesis at `open` closes before a `{`: `if (...) {` opens
// a compound statement, which no statement modifier can. Quoted strings are
// stepped over; anything else inside counts only by its parentheses.
bool parenthesis_then_brace(std::string_view source, std::size_t open) {
  std::size_t depth = 0;
  std::size_t at = open;
  for (; at < source.size(); ++at) {
    const char c = source[at];
    if (c == '\'' || c == '"') {
      for (++at; at < source.size() && source[at] != c; ++at)
        if (source[at] == '\\') ++at;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      break;
    } else if (c == ';') {
      return false;
    }
  }
  for (++at; at < source.size(); ++at) {
    if (source[at] == '#') {
      while (at < source.size() && source[at] != '\n') ++at;
    } else if (source[at] != ' ' && source[at] != '\t' && source[at] != '\n' && source[at] != '\r') {
      break;
    }
  }
  return at < source.size() && source[at] == '{';
}

// A `try` without a `catch ($e)` that an operator or a statement modifier
// follows: perl's own try/catch is a statement that takes neither. After
// `try {...} catch {...}` an `if (...) {` starts the next statement, as
// with the try modules that end the statement at the brace.
bool try_continues_as_call(Parser& p, const Node& statement) {
  if (!is_block_call_try(statement)) return false;
  const auto next = p.peek_kind();
  if (!is_modifier_keyword(next) && next != TokenKind::WordOr && next != TokenKind::WordAnd &&
      next != TokenKind::WordXor)
    return false;
  auto second = p.tokens_.peek_second();
  if (!second) return true;
  if (second.value()->kind == TokenKind::LeftParen && is_modifier_keyword(next) &&
      parenthesis_then_brace(p.source_, second.value()->start))
    return false;
  return second.value()->kind != TokenKind::FatArrow;
}

// A `{` at a statement's start whose first thing is a word or string and
// then `,` or `=>`.
bool brace_opens_statement_hash(Parser& p) {
  auto first = p.tokens_.peek_second();
  if (!first) return false;
  const ParserToken& word = *first.value();
  const bool word_or_string =
      word.kind == TokenKind::String || word.kind == TokenKind::QuoteSingle || word.kind == TokenKind::QuoteDouble ||
      (word.kind == TokenKind::Identifier && !word.text.empty() &&
       (word.text[0] == '_' || (word.text[0] >= 'a' && word.text[0] <= 'z') ||
        (word.text[0] >= 'A' && word.text[0] <= 'Z')));
  if (!word_or_string) return false;
  auto after = p.tokens_.peek_third();
  return after && (after.value()->kind == TokenKind::Comma || after.value()->kind == TokenKind::FatArrow);
}

// A bare block; followed by "->" it is the start of an expression.
ParseResult<Node> bare_block(Parser& p) {
  auto block = p.parse_block();
  if (!block) return block;
  if (p.peek_kind() != TokenKind::Arrow) return block;
  auto chain = p.parse_postfix_chain(std::move(block).value());
  if (!chain) return chain;
  const base::ByteSpan location = chain.value().location;
  return Node(location, kinds::ExpressionStatement{box(std::move(chain).value())});
}

// An identifier, ":" and a third token that cannot continue an expression.
// A label may end a block or the file (`{ LOOP: }`, valid Perl): its
// statement is then empty, so "}" and the end of input do not rule it out.
bool starts_label(Parser& p) {
  auto first = peek_first(p);
  if (!first || first->kind != TokenKind::Identifier) return false;
  if (second_kind(p) != TokenKind::Colon) return false;
  auto third = peek_third(p);
  if (!third) return true;
  return !one_of(third->kind, {TokenKind::FatArrow, TokenKind::Question, TokenKind::Colon, TokenKind::RightParen,
                               TokenKind::RightBracket, TokenKind::Comma});
}

bool bareword_pair_ahead(Parser& p, bool statement_start);
ParseResult<Node> bareword_call_body(Parser& p);

// A statement that no keyword introduces: a label, an indirect-object call or
// an expression statement.
ParseResult<Node> generic_statement(Parser& p, const ParserToken& lead, bool began_with_identifier) {
  if (starts_label(p)) return p.parse_labeled_statement();
  const bool indirect = began_with_identifier && p.is_indirect_call_pattern(lead.text);
  if (indirect || (began_with_identifier && bareword_pair_ahead(p, true))) {
    auto call = indirect ? p.parse_indirect_call() : p.with_recursion_guard([&] { return bareword_call_body(p); });
    if (!call) return call;
    auto statement = p.parse_named_unary_statement_tail(std::move(call).value());
    if (!statement) return statement;
    return finish_statement(p, std::move(statement).value());
  }
  auto statement = p.parse_expression_statement();
  if (!statement) return statement;
  return finish_statement(p, std::move(statement).value());
}

// ---- Expression statements ----

bool is_implicit_method_name(std::string_view word) {
  return one_of(word, {"CLONE", "DESTROY", "AUTOLOAD", "CLONE_SKIP"});
}

// Tokens after a builtin's word that leave it without arguments.
bool ends_bare_builtin(std::optional<TokenKind> kind) {
  return !kind || one_of(kind, {TokenKind::If, TokenKind::Unless, TokenKind::While, TokenKind::Until,
                                TokenKind::For, TokenKind::Foreach, TokenKind::WordAnd, TokenKind::WordOr,
                                TokenKind::WordNot, TokenKind::WordXor, TokenKind::RightBrace,
                                TokenKind::Semicolon, TokenKind::Eof});
}

ParseResult<Node> parse_tie(Parser& p, std::size_t word_start) {
  if (auto word = p.consume_token(); !word) return fail<Node>(std::move(word.error()));
  p.at_statement_start_ = false;
  const bool parenthesised = p.peek_kind() == TokenKind::LeftParen;
  if (parenthesised) {
    if (auto paren = p.consume_token(); !paren) return fail<Node>(std::move(paren.error()));
  }

  auto variable = is_declarator_kind(p.peek_kind()) ? p.parse_variable_declaration() : p.parse_assignment();
  if (!variable) return variable;

  const std::optional<TokenKind> separator = p.peek_kind();
  if (!one_of(separator, {TokenKind::Comma, TokenKind::FatArrow}))
    return fail<Node>(ParseError::unexpected("Comma", debug_kind(separator), p.current_position()));
  if (auto comma = p.consume_token(); !comma) return fail<Node>(std::move(comma.error()));
  auto package = p.parse_assignment();
  if (!package) return package;

  std::vector<Node> args;
  while (one_of(p.peek_kind(), {TokenKind::Comma, TokenKind::FatArrow})) {
    if (auto comma = p.consume_token(); !comma) return fail<Node>(std::move(comma.error()));
    if (parenthesised && p.peek_kind() == TokenKind::RightParen) break;
    auto arg = p.parse_assignment();
    if (!arg) return arg;
    args.push_back(std::move(arg).value());
  }
  if (parenthesised) {
    if (auto close = p.expect_closing_delimiter(TokenKind::RightParen); !close)
      return fail<Node>(std::move(close.error()));
  }
  const Node* last = args.empty() ? &package.value() : &args.back();
  const std::size_t end = end_covering(p, word_start, last);
  return Node({word_start, end}, kinds::Tie{.variable = box(std::move(variable).value()),
                                                    .package = box(std::move(package).value()),
                                                    .args = std::move(args)});
}

ParseResult<Node> parse_untie(Parser& p, std::size_t word_start) {
  if (auto word = p.consume_token(); !word) return fail<Node>(std::move(word.error()));
  p.at_statement_start_ = false;
  auto variable = p.parse_assignment();
  if (!variable) return variable;
  const std::size_t end = end_covering(p, word_start, &variable.value());
  return Node({word_start, end}, kinds::Untie{box(std::move(variable).value())});
}

// Takes the `,` or `=>` that is next, if one is.
ParseStatus skip_list_separator(Parser& p) {
  if (!one_of(p.peek_kind(), {TokenKind::Comma, TokenKind::FatArrow})) return std::monostate{};
  if (auto comma = p.consume_token(); !comma) return base::Err{std::move(comma.error())};
  return std::monostate{};
}

// Adds a parsed argument to `args`, or answers its error.
ParseStatus push_argument(ParseResult<Node> arg, std::vector<Node>& args) {
  if (!arg) return base::Err{std::move(arg.error())};
  args.push_back(std::move(arg).value());
  return std::monostate{};
}

// The first argument or arguments of a builtin called without parentheses;
// the word is consumed and arguments follow.
ParseStatus first_builtin_arguments(Parser& p, std::string_view word, std::vector<Node>& args) {
  const std::optional<TokenKind> kind = p.peek_kind();
  auto push = [&](ParseResult<Node> arg) { return push_argument(std::move(arg), args); };

  if (one_of(word, {"open", "pipe", "socket"}) && is_declarator_kind(kind)) return push(p.parse_variable_declaration());

  if (Parser::is_block_list_func(word) && kind == TokenKind::LeftBrace) {
    if (auto block = push(p.parse_builtin_block()); !block) return block;
    if (p.is_at_statement_end()) return std::monostate{};
    if (auto comma = skip_list_separator(p); !comma) return comma;
    if (p.is_at_statement_end()) return std::monostate{};
    return push(p.parse_assignment());
  }

  if (one_of(word, {"map", "grep", "sort", "split"}) && kind == TokenKind::Slash) {
    // The "/" starts a pattern here, not a division.
    p.tokens_.relex_as_term();
    return push(p.parse_assignment());
  }

  if (kind == TokenKind::LeftParen) {
    ParseResult<std::vector<Node>> list = std::vector<Node>{};
    if (one_of(word, {"say", "send", "print", "printf"}))
      list = p.parse_print_parens_args();
    else if (one_of(word, {"exec", "system"}) || Parser::is_block_list_func(word) ||
             Parser::is_optional_arg_builtin(word) || Parser::is_lvalue_builtin(word))
      list = p.parse_args();
    else
      // `push (@a, 1)`: the parentheses group one ordinary expression.
      return push(p.parse_assignment_or_declaration());
    if (!list) return base::Err{std::move(list.error())};
    for (Node& item : list.value()) args.push_back(std::move(item));
    return std::monostate{};
  }

  return push(p.parse_assignment_or_declaration());
}

ParseStatus more_builtin_arguments(Parser& p, std::string_view word, std::vector<Node>& args) {
  if (Parser::is_block_list_func(word)) {
    // `map { ... } @a, @b` and juxtaposed lists: items until the statement ends.
    while (!p.is_at_statement_end() && !is_word_operator(p.peek_kind())) {
      const std::size_t before = p.current_position();
      if (auto comma = skip_list_separator(p); !comma) return comma;
      if (p.is_at_statement_end()) break;
      if (auto item = push_argument(p.parse_assignment(), args); !item) return item;
      if (p.current_position() == before) break; // nothing consumed: stop rather than spin
    }
    return std::monostate{};
  }

  while (one_of(p.peek_kind(), {TokenKind::Comma, TokenKind::FatArrow})) {
    // `substr $s, 0, 1, = ...` style: the comma belongs to the assignment.
    auto lvalue_separator = p.consume_bare_lvalue_assignment_separator(word);
    if (lvalue_separator && lvalue_separator.value()) break;
    if (auto comma = p.consume_token(); !comma) return base::Err{std::move(comma.error())};
    // Repeated separators (`print $a,, $b`) add nothing to a list.
    while (one_of(p.peek_kind(), {TokenKind::Comma, TokenKind::FatArrow})) {
      if (auto again = p.consume_token(); !again) return base::Err{std::move(again.error())};
    }
    // The statement end covers the modifier keywords as well.
    if (p.is_at_statement_end()) break;
    if (auto item = push_argument(p.parse_assignment_or_declaration(), args); !item) return item;
  }
  return std::monostate{};
}

ParseResult<Node> builtin_call_without_parens(Parser& p, std::string_view word, std::size_t word_start) {
  if (p.is_indirect_call_pattern(word)) return p.parse_indirect_call();
  auto taken = p.consume_token();
  if (!taken) return fail<Node>(std::move(taken.error()));
  const std::size_t word_end = taken.value().end;
  p.at_statement_start_ = false;

  const std::optional<TokenKind> kind = p.peek_kind();
  if (ends_bare_builtin(kind))
    return Node({word_start, word_end}, kinds::FunctionCall{.name = std::string(word), .args = {}});
  if (kind != TokenKind::LeftParen && Parser::is_named_unary_builtin(word))
    return p.parse_named_unary_statement_call(word_start, word);

  std::vector<Node> args;
  if (auto first = first_builtin_arguments(p, word, args); !first) return fail<Node>(std::move(first.error()));
  if (auto more = more_builtin_arguments(p, word, args); !more) return fail<Node>(std::move(more.error()));

  const std::size_t end = end_covering(p, word_end, args.empty() ? nullptr : &args.back());
  Node call({word_start, end}, kinds::FunctionCall{.name = std::string(word), .args = std::move(args)});
  auto assigned = p.parse_lvalue_builtin_assignment_tail(word, std::move(call));
  if (!assigned) return assigned;
  return p.parse_named_unary_statement_tail(std::move(assigned).value());
}

// The expression of an expression statement before its low-precedence tail:
// hash keys, nullary and named builtins, tie/untie, goto, indirect "new".
ParseResult<Node> statement_expression(Parser& p) {
  if (p.is_keyword_before_fat_arrow()) return p.parse_expression();
  auto current = peek_first(p);
  if (!current) return p.parse_expression();
  const std::string_view word = current->text;
  const std::size_t word_start = current->start;

  if (Parser::is_nullary_builtin(word)) {
    if (one_of(second_kind(p), {TokenKind::Arrow, TokenKind::LeftParen})) return p.parse_expression();
    if (auto taken = p.consume_token(); !taken) return fail<Node>(std::move(taken.error()));
    p.at_statement_start_ = false;
    return p.parse_named_unary_statement_call(word_start, word);
  }
  if (word == "tie") return parse_tie(p, word_start);
  if (word == "new") return p.is_indirect_call_pattern(word) ? p.parse_indirect_call() : p.parse_expression();
  if (word == "goto") return p.parse_goto();
  if (word == "untie") return parse_untie(p, word_start);
  // `keys(%h) == 0 and ...`, `pos($x)--`: a builtin written like a function
  // takes the parenthesised list as its arguments, and the call is the
  // first operand of the statement's expression.
  if (Parser::is_builtin_function(word) && second_kind(p) == TokenKind::LeftParen &&
      !one_of(word, {"say", "send", "print", "printf"}))
    return p.parse_expression();
  if (Parser::is_builtin_function(word)) return builtin_call_without_parens(p, word, word_start);
  return p.parse_expression();
}

// ---- Indirect-object calls ----

// First character of `text` decoded as UTF-8: ASCII letters by range,
// anything else by Unicode's case.
bool has_uppercase_first(std::string_view text) {
  if (text.empty()) return false;
  const unsigned char b = static_cast<unsigned char>(text.front());
  if (b < 0x80) return b >= 'A' && b <= 'Z';
  return utf8proc_isupper(static_cast<utf8proc_int32_t>(base::decode_utf8(text, 0).cp)) != 0;
}
bool has_lowercase_first(std::string_view text) {
  if (text.empty()) return false;
  const unsigned char b = static_cast<unsigned char>(text.front());
  if (b < 0x80) return b >= 'a' && b <= 'z';
  return utf8proc_islower(static_cast<utf8proc_int32_t>(base::decode_utf8(text, 0).cp)) != 0;
}

bool starts_with_any(std::string_view text, std::string_view chars) {
  return !text.empty() && chars.find(text.front()) != std::string_view::npos;
}

// Builtins whose first argument may be a filehandle written before the list.
bool is_filehandle_builtin(std::string_view word) {
  static constexpr base::WordSet kWords{"say", "open", "pipe", "seek", "tell", "exec", "close", "fcntl", "ioctl",
                                        "flock", "printf", "select", "system", "sysopen", "sysread", "binmode",
                                        "syswrite", "truncate"};
  return kWords.contains(word);
}

// Builtins that never take an indirect object.
bool never_takes_indirect_object(std::string_view word) {
  static constexpr base::WordSet kWords{"lc", "uc", "tie", "pop", "ref", "not", "abs", "chr", "ord", "int", "hex", "oct", "cos",
                       "sin", "exp", "log", "map", "die", "pos", "push", "chop", "sqrt", "sort", "grep", "join",
                       "warn", "carp", "exit", "eval", "keys", "each", "link", "stat", "untie", "bless", "shift",
                       "chomp", "croak", "cluck", "local", "mkdir", "rmdir", "chdir", "chmod", "chown", "lstat",
                       "utime", "umask", "splice", "scalar", "length", "return", "delete", "exists", "values",
                       "caller", "unlink", "rename", "chroot", "unshift", "defined", "lcfirst", "ucfirst",
                       "reverse", "confess", "require", "symlink", "readlink", "wantarray"};
  return kWords.contains(word);
}

// Binary operators that reach the parser as words.
bool is_word_binary_operator(std::string_view text) {
  return one_of(text, {"lt", "le", "gt", "ge", "eq", "ne", "cmp", "isa", "ISA", "x"});
}

// A "%" token with a blank before it and a name ("%args", "%$ref",
// "%{...}") right after it. A digit after it reads as a modulo (`$n %2`).
bool reads_as_hash_sigil(std::string_view source, const ParserToken& token) {
  if (token.start == 0 || token.end >= source.size()) return false;
  const char before = source[token.start - 1];
  const char after = source[token.end];
  const bool blank_before = before == ' ' || before == '\t' || before == '\n' || before == '\r';
  const bool name_after = after == '_' || (after >= 'a' && after <= 'z') || (after >= 'A' && after <= 'Z') ||
                          std::string_view("${^:").find(after) != std::string_view::npos;
  return blank_before && name_after;
}

// Binary (and postfix) operator kinds: after `WORD $var` they make the
// variable an operand.
bool is_operator_after_operand(TokenKind kind) {
  if (kind >= TokenKind::Assign && kind <= TokenKind::StringCompare) return kind != TokenKind::BitwiseNot;
  return one_of(kind, {TokenKind::Dot, TokenKind::Range, TokenKind::Ellipsis, TokenKind::Increment,
                       TokenKind::Decrement});
}

// Tokens after `WORD $var` that make the variable an ordinary argument or
// operand: terminators, low-precedence operators and, as for the filehandle
// builtins, every binary operator, words such as `eq` included. In
// `ok $x == 1, 'name'` or `is $x =~ /re/, 1` the variable is the left operand
// of the first argument, never an invocant followed by a list. The one
// operator that may also be a sigil is "%": written like a hash, with a
// blank before it and a name right after it (`new $class %args`), it starts
// the argument list; `ok $n % 2 == 0` stays a modulo.
bool variable_is_plain_operand(std::string_view source, const ParserToken& token) {
  const TokenKind kind = token.kind;
  if (kind == TokenKind::Identifier) return is_word_binary_operator(token.text);
  if (kind == TokenKind::Percent) return !reads_as_hash_sigil(source, token);
  if (is_operator_after_operand(kind)) return true;
  return one_of(kind, {TokenKind::And, TokenKind::Or, TokenKind::DefinedOr, TokenKind::WordAnd, TokenKind::WordOr,
                       TokenKind::WordNot, TokenKind::WordXor, TokenKind::Arrow, TokenKind::FatArrow,
                       TokenKind::Question, TokenKind::RightParen, TokenKind::RightBrace, TokenKind::RightBracket,
                       TokenKind::Semicolon, TokenKind::Comma});
}

// `$x[0]`, `$h{k}`, `$$r[0]`, `$$h{k}` after a word: the scalar variable
// (`second`, with `third` its name after a `$$`) is subscripted, so it is an
// element, never an invocant or a filehandle. Blanks may stand before the
// subscript, as perl reads `$x [0]` too.
bool scalar_is_subscripted(std::string_view source, const ParserToken& second, const ParserToken& third) {
  if (second.text == "$$") {
    if (third.kind != TokenKind::Identifier || third.start != second.end || starts_with_any(third.text, "$%@"))
      return false;
    std::size_t at = third.end;
    while (at < source.size() && (source[at] == ' ' || source[at] == '\t')) ++at;
    return at < source.size() && (source[at] == '[' || source[at] == '{');
  }
  if (second.text.size() <= 1 || second.text[0] != '$' || second.text[1] == '{' || second.text[1] == '#') return false;
  return third.kind == TokenKind::LeftBracket || third.kind == TokenKind::LeftBrace;
}

// `$$name` (or `$$$name`) after a filehandle builtin: perl reads what follows
// the name where it expects an operator, so only a term there makes the
// dereference the filehandle (`print $$fh "x"`, `print $$fh $x`, `print $$fh
// (1)`); anything else leaves it the first printed item (`print $$c->[0]`,
// `print $$c, 1`, `print $$c - 1`, `print $$c;`). nullopt when `second` and
// `third` are not such a dereference. The look-ahead holds three tokens, so
// the one after the name is read from the text.
bool term_follows(std::string_view source, std::size_t at);

std::optional<bool> deref_is_filehandle(std::string_view source, const ParserToken& second,
                                        const ParserToken& third) {
  if (second.text != "$$" || third.kind != TokenKind::Identifier || third.start != second.end) return std::nullopt;
  return term_follows(source, third.end);
}

// `${ ... }` (or `${name}`) after `print`, `printf` or `say`: as with `$$name`,
// a term after the closing brace makes the block the filehandle (`print
// ${$c} $x` is `print {$$c} $x`); anything else leaves it the first printed
// item (`print ${$c}, 1`, `print ${$c}[0]`, `print ${$c} - 1`). nullopt when
// `second` (with `third`) does not open such a block or its brace does not
// close.
std::optional<bool> braced_deref_is_filehandle(std::string_view source, const ParserToken& second,
                                               const ParserToken& third) {
  std::size_t open = 0;
  if (second.text == "${") open = second.end - 1;
  else if (second.text == "$" && third.kind == TokenKind::LeftBrace && third.start == second.end) open = third.start;
  else return std::nullopt;
  if (open >= source.size() || source[open] != '{') return std::nullopt;
  std::size_t depth = 0;
  for (std::size_t at = open; at < source.size(); ++at) {
    const char c = source[at];
    if (c == '\\') {
      ++at;
    } else if (c == '\'' || c == '"') {
      const std::size_t close = source.find(c, at + 1);
      if (close == std::string_view::npos) return std::nullopt;
      at = close;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      return term_follows(source, at + 1);
    } else if (c == ';') {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Whether what stands at `at`, past blanks and comments, is a term perl
// reads where it expects an operator: a variable, a string, a number, a
// parenthesis, a reference or a word other than an operator or a statement
// modifier.
bool term_follows(std::string_view source, std::size_t at) {
  for (;;) {
    while (at < source.size() && (source[at] == ' ' || source[at] == '\t' || source[at] == '\n' || source[at] == '\r'))
      ++at;
    if (at >= source.size() || source[at] != '#') break;
    while (at < source.size() && source[at] != '\n') ++at;
  }
  if (at >= source.size()) return false;
  const char c = source[at];
  if (std::string_view("$@\"'`(\\").find(c) != std::string_view::npos) return true;
  if (c >= '0' && c <= '9') return true;
  const auto word_char = [](char w) {
    return w == '_' || (w >= 'a' && w <= 'z') || (w >= 'A' && w <= 'Z') || (w >= '0' && w <= '9') ||
           static_cast<unsigned char>(w) >= 0x80;
  };
  if (!word_char(c)) return false;
  std::size_t end = at;
  while (end < source.size() && (word_char(source[end]) || source[end] == ':')) ++end;
  const std::string_view word = source.substr(at, end - at);
  // `print $$c x3`: the repetition operator with its count run on.
  if (word.size() > 1 && word[0] == 'x' &&
      std::all_of(word.begin() + 1, word.end(), [](char d) { return d >= '0' && d <= '9'; }))
    return false;
  return !is_word_binary_operator(word) &&
         !one_of(word, {"and", "or", "xor", "not", "if", "unless", "while", "until", "for", "foreach"});
}

// A method word followed by a variable and then something that can start
// the argument list.
bool general_method_rule(Parser& p, std::string_view word) {
  if (!has_lowercase_first(word) || never_takes_indirect_object(word)) return false;
  auto second = peek_second(p);
  if (!second || second->text.size() <= 1 || !starts_with_any(second->text, "$%@")) return false;
  auto third = peek_third(p);
  if (!third) return true;
  // `undef $h{k}[1]`, `xclose $a[0]{p}`: an element is the argument.
  if (scalar_is_subscripted(p.source_, *second, *third)) return false;
  return !variable_is_plain_operand(p.source_, *third);
}

// A method word before a class or handle name, at the start of a statement:
// `import Pod::Usage;`, `import POSIX 'floor';`, `autoflush STDOUT 1;`.
// A capitalised method word needs a qualified class: `Construct Tk::Widget 'Name';`.
bool class_method_rule(Parser& p, std::string_view word) {
  if (never_takes_indirect_object(word) || Parser::is_builtin_function(word)) return false;
  auto second = peek_second(p);
  if (!second || second->kind != TokenKind::Identifier) return false;
  const std::string_view name = second->text;
  const bool qualified = name.find("::") != std::string_view::npos;
  if (!has_lowercase_first(word) && !(has_uppercase_first(word) && qualified && !starts_with_any(name, "$%@&*")))
    return false;
  if (!has_uppercase_first(name) && !qualified) return false;
  auto third = peek_third(p);
  if (!third) return false;
  // `import Log::Trace unless $quiet;` too, and after a qualified class any
  // word (`import Log::Trace print => {...}`).
  if (qualified && (third->kind <= TokenKind::Defer || (third->kind == TokenKind::Identifier &&
                                                        !starts_with_any(third->text, "$%@&*"))))
    return true;
  // `flush STDOUT or die $!`: the call alone, then a low-precedence operator.
  return is_modifier_keyword(third->kind) ||
         one_of(third->kind, {TokenKind::Semicolon, TokenKind::RightBrace, TokenKind::QuoteWords, TokenKind::WordOr,
                              TokenKind::WordAnd,
                              TokenKind::QuoteSingle, TokenKind::QuoteDouble, TokenKind::String, TokenKind::Number,
                              TokenKind::Eof});
}

// Filehandle builtins: `print STDERR ...`, `print {$fh} ...`, `print $fh LIST`.
bool filehandle_rule(Parser& p, std::string_view word) {
  auto second = peek_second(p);
  if (!second) return false;
  if (one_of(second->kind, {TokenKind::WordAnd, TokenKind::WordOr, TokenKind::WordNot, TokenKind::WordXor,
                            TokenKind::RightParen, TokenKind::RightBrace, TokenKind::Semicolon, TokenKind::Comma,
                            TokenKind::Eof}))
    return false;
  if (second->kind == TokenKind::LeftBrace && one_of(word, {"say", "print", "printf"})) {
    auto third = peek_third(p);
    // `print {$fh} ...`, `print {*STDERR} ...`, `print {report_fh()} ...`:
    // the block yields the handle.
    return third && (starts_with_any(third->text, "$*") || third->kind == TokenKind::Identifier);
  }
  // `exec { $cmd[0] } @cmd`, `system { 'sh' } 'sh', '-c', $x`: the block
  // names the program; the list follows without a comma.
  if (second->kind == TokenKind::LeftBrace && one_of(word, {"exec", "system"})) return true;
  if (starts_with_any(second->text, "$")) {
    auto third = peek_third(p);
    if (!third) return false;
    // `print $$t[0], 1`, `print $$h{k}`: an element is printed.
    if (scalar_is_subscripted(p.source_, *second, *third)) return false;
    if (const auto deref = deref_is_filehandle(p.source_, *second, *third)) return *deref;
    if (one_of(word, {"print", "printf", "say"}))
      if (const auto deref = braced_deref_is_filehandle(p.source_, *second, *third)) return *deref;
    if (third->kind == TokenKind::LeftParen || third->kind == TokenKind::String) return true;
    if (third->kind == TokenKind::Comma) return false;
    // `print $fh 1`, `print $fh 'x'`, `print $fh join(...)`, a backtick command: a term right
    // after the variable makes it the filehandle (an infix word such as
    // `eq` or `x` makes it an operand instead).
    if (one_of(third->kind, {TokenKind::Number, TokenKind::QuoteSingle, TokenKind::QuoteDouble, TokenKind::QuoteCommand,
                             TokenKind::HeredocStart}))
      return true;
    if (third->kind == TokenKind::Identifier && !third->text.empty() && !starts_with_any(third->text, "$%@"))
      return !is_word_binary_operator(third->text);
    // `print $out my $line = ...`: a declaration is printed.
    if (is_declarator_kind(third->kind)) return true;
    return starts_with_any(third->text, "$%@");
  }
  // `print INIT "..."`: a phase block's name is also a handle's.
  const bool phase_name = one_of(second->kind, {TokenKind::Begin, TokenKind::End, TokenKind::Check, TokenKind::Init,
                                                TokenKind::Unitcheck});
  if ((second->kind == TokenKind::Identifier || phase_name) && has_uppercase_first(second->text)) {
    auto third = peek_third(p);
    if (!third) return true;
    // `print Dumper \%h`: a mixed-case word before a reference is an
    // imported function, not a handle (handles are spelt in capitals).
    const bool has_lower = std::any_of(second->text.begin(), second->text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    if (third->kind == TokenKind::Backslash && has_lower) return false;
    return !one_of(third->kind, {TokenKind::Arrow, TokenKind::FatArrow, TokenKind::Comma});
  }
  return general_method_rule(p, word);
}

// Where the argument list of an indirect call ends. A comma can only stand
// here right after the object (or after another separator): `new Foo, 1` is
// `Foo->new, 1`, so the comma is left to the enclosing list instead of
// failing as a missing argument.
bool ends_indirect_arguments(std::optional<TokenKind> kind) {
  return !kind || is_modifier_keyword(kind) ||
         one_of(kind, {TokenKind::Semicolon, TokenKind::Eof, TokenKind::And, TokenKind::Or, TokenKind::DefinedOr,
                       TokenKind::WordAnd, TokenKind::WordOr, TokenKind::WordNot, TokenKind::WordXor,
                       TokenKind::Question, TokenKind::RightParen, TokenKind::RightBrace, TokenKind::RightBracket,
                       TokenKind::Comma});
}

// `$$fh` or `${ ... }`: objects after which a comma is still part of the call.
bool comma_may_follow_object(const Node& object) {
  if (const auto* v = object.kind.get_if<kinds::Variable>()) return v->sigil == "$" && v->name.starts_with('$');
  if (const auto* u = object.kind.get_if<kinds::Unary>()) return u->op == "${}";
  return false;
}

ParseResult<Node> indirect_call_body(Parser& p) {
  const std::size_t start = p.current_position();
  auto word = p.tokens_.next();
  if (!word) return fail<Node>(std::move(word.error()));
  p.last_end_ = word.value().end;
  p.at_statement_start_ = false;
  std::string method(word.value().text);

  auto object = p.with_recursion_guard([&] { return p.parse_primary_inner(); });
  if (!object) return object;

  const std::optional<TokenKind> after_object = p.peek_kind();
  if (after_object == TokenKind::FatArrow ||
      (after_object == TokenKind::Comma && comma_may_follow_object(object.value()))) {
    if (auto separator = p.tokens_.next(); !separator) return fail<Node>(std::move(separator.error()));
  }

  std::vector<Node> args;
  while (!ends_indirect_arguments(p.peek_kind())) {
    const std::size_t before = p.current_position();
    auto arg = p.parse_assignment();
    if (!arg) return arg;
    args.push_back(std::move(arg).value());
    const std::optional<TokenKind> next = p.peek_kind();
    if (one_of(next, {TokenKind::FatArrow, TokenKind::Comma})) {
      if (auto separator = p.tokens_.next(); !separator) return fail<Node>(std::move(separator.error()));
      // `print STDERR "a",, "b"`: repeated commas separate nothing.
      while (p.peek_kind() == TokenKind::Comma) {
        if (auto extra = p.tokens_.next(); !extra) return fail<Node>(std::move(extra.error()));
      }
      continue;
    }
    if (!next || next == TokenKind::Semicolon || next == TokenKind::Eof || is_modifier_keyword(next)) break;
    // Juxtaposed arguments (`print STDERR "a" "b"`) are collected as well.
    if (p.current_position() == before) break; // nothing consumed: stop rather than spin
  }
  const std::size_t end = end_covering(p, start, args.empty() ? &object.value() : &args.back());
  return Node({start, end}, kinds::IndirectCall{.method = std::move(method),
                                                        .object = box(std::move(object).value()),
                                                        .args = std::move(args)});
}

// A word that can only be a bareword here: no sigil, no builtin, no word
// operator.
bool is_plain_bareword(const std::optional<ParserToken>& token) {
  return token && token->kind == TokenKind::Identifier && !starts_with_any(token->text, "$%@&*") &&
         !Parser::is_builtin_function(token->text) && !never_takes_indirect_object(token->text) &&
         !is_word_binary_operator(token->text);
}

// Two barewords in a row that no other rule reads: perl makes them an
// indirect method call, the second word the class (`DEAD DEAD DEAD;` is
// `'DEAD'->DEAD('DEAD')`, `Foo Bar 1;` is `'Bar'->Foo(1)`). A statement
// starts one when the method word is capitalised and neither word is
// qualified (`Foo Bar;`, `Foo Bar(1);`), which no bare call reads;
// lower-case words stay calls of imported subs (`escape trim_tail $s`), and
// a comma or "=>" after the pair is left to the other readings. Among a bareword call's arguments
// every pair is one.
bool bareword_pair_ahead(Parser& p, bool statement_start) {
  if (!is_plain_bareword(peek_first(p)) || !is_plain_bareword(peek_second(p))) return false;
  if (!statement_start) return true;
  // Qualified words name subs (`CGI::Carp::die Carp::longmess @_` calls both).
  const auto first = peek_first(p);
  const auto second = peek_second(p);
  if (!has_uppercase_first(first->text) || first->text.find("::") != std::string_view::npos ||
      second->text.find("::") != std::string_view::npos)
    return false;
  const auto third = peek_third(p);
  return !third || !one_of(third->kind, {TokenKind::Comma, TokenKind::FatArrow});
}

// The arguments of a bareword call: a further bareword pair is a call of
// its own (`DEAD DEAD DEAD DEAD` is `'DEAD'->DEAD('DEAD'->DEAD)`).
ParseResult<Node> bareword_call_body(Parser& p) {
  const std::size_t start = p.current_position();
  auto word = p.tokens_.next();
  if (!word) return fail<Node>(std::move(word.error()));
  std::string method(word.value().text);
  auto class_word = p.tokens_.next();
  if (!class_word) return fail<Node>(std::move(class_word.error()));
  p.last_end_ = class_word.value().end;
  p.at_statement_start_ = false;
  Node object({class_word.value().start, class_word.value().end},
              kinds::Identifier{std::string(class_word.value().text)});
  std::vector<Node> args;
  while (!ends_indirect_arguments(p.peek_kind())) {
    const std::size_t before = p.current_position();
    auto arg = bareword_pair_ahead(p, false) ? p.with_recursion_guard([&] { return bareword_call_body(p); })
                                             : p.parse_assignment();
    if (!arg) return arg;
    args.push_back(std::move(arg).value());
    if (p.peek_kind() != TokenKind::Comma && p.peek_kind() != TokenKind::FatArrow) break;
    if (auto separator = p.tokens_.next(); !separator) return fail<Node>(std::move(separator.error()));
    if (p.current_position() == before) break;
  }
  const std::size_t end = end_covering(p, start, args.empty() ? &object : &args.back());
  return Node({start, end}, kinds::IndirectCall{.method = std::move(method), .object = box(std::move(object)),
                                                .args = std::move(args)});
}

} // namespace

// ---- Statement dispatch ----

ParseResult<Node> Parser::parse_statement_inner() {
  at_statement_start_ = true;
  auto first = tokens_.peek();
  if (!first) return fail<Node>(std::move(first.error()));
  if (first.value()->kind == TokenKind::Slash || first.value()->kind == TokenKind::SlashAssign) {
    // A statement beginning with "/" begins with a pattern match (`/=/ and ...` too).
    tokens_.relex_as_term();
    first = tokens_.peek();
    if (!first) return fail<Node>(std::move(first.error()));
  }
  const ParserToken lead = *first.value();

  if (is_keyword_kind(lead.kind) && is_keyword_before_fat_arrow()) {
    // `if => 1, ...`: the keyword is a hash key.
    auto key = tokens_.next();
    if (!key) return fail<Node>(std::move(key.error()));
    last_end_ = key.value().end;
    at_statement_start_ = false;
    Node text({key.value().start, key.value().end}, kinds::String{std::string(key.value().text), false});
    auto statement = finish_expression_from(std::move(text));
    if (!statement) return statement;
    return finish_statement(*this, std::move(statement).value());
  }

  // Also outside a `class { }` body: the statement form `class Name;` and
  // class modules of CPAN put ADJUST blocks at file level, and perl accepts
  // the form anywhere.
  if (lead.kind == TokenKind::Identifier && lead.text == "ADJUST" && second_kind(*this) == TokenKind::LeftBrace)
    return parse_adjust_block();

  const bool began_with_identifier = lead.kind == TokenKind::Identifier;

  if (began_with_identifier && lead.text == "async" && second_kind(*this) == TokenKind::Sub) {
    if (auto async = consume_token(); !async) return fail<Node>(std::move(async.error()));
    auto sub = parse_subroutine();
    if (!sub) return sub;
    Node node = std::move(sub).value();
    if (auto* s = node.kind.get_if<kinds::Subroutine>()) {
      bool marked = false;
      for (const std::string& attribute : s->attributes) marked = marked || attribute == "async";
      if (!marked) s->attributes.insert(s->attributes.begin(), "async");
    }
    auto statement = finish_subroutine_statement(std::move(node));
    if (!statement) return statement;
    return finish_statement(*this, std::move(statement).value());
  }

  // `field: for ...`, `default: ...`: a keyword before a lone `:` at a
  // statement's start is a label.
  // (`sub :lvalue {...}` and `method :attr {...}` are anonymous.)
  if (is_keyword_kind(lead.kind) && !one_of(lead.kind, {TokenKind::Return, TokenKind::Sub, TokenKind::Method}) &&
      second_kind(*this) == TokenKind::Colon) {
    auto statement = parse_keyword_as_label();
    if (!statement) return statement;
    return finish_statement(*this, std::move(statement).value());
  }

  ParseResult<Node> statement = Node();
  switch (lead.kind) {
  case TokenKind::Begin:
  case TokenKind::End:
  case TokenKind::Check:
  case TokenKind::Init:
  case TokenKind::Unitcheck: {
    const std::optional<TokenKind> second = second_kind(*this);
    if (second == TokenKind::Colon)
      statement = parse_keyword_as_label();
    else if (second == TokenKind::LeftBrace)
      statement = parse_phase_block();
    else
      statement = parse_expression_statement();
    break;
  }
  case TokenKind::My:
  case TokenKind::Our:
  case TokenKind::State:
    if (second_kind(*this) == TokenKind::Sub) {
      statement = lexical_subroutine(*this);
      break;
    }
    statement = parse_variable_declaration();
    if (statement && one_of(peek_kind(), {TokenKind::Increment, TokenKind::Decrement})) {
      // `our $count ++;`
      auto op = tokens_.next();
      if (!op) return fail<Node>(std::move(op.error()));
      last_end_ = op.value().end;
      Node declared = std::move(statement).value();
      const base::ByteSpan span{declared.location.start, op.value().end};
      statement = Node(span, kinds::Unary{.op = std::string(op.value().text), .operand = box(std::move(declared))});
    }
    if (statement) {
      // `my $n, $where;` is a list whose first item is the declaration.
      const bool list_follows = one_of(peek_kind(), {TokenKind::FatArrow, TokenKind::Comma});
      statement = list_follows ? finish_expression_from(std::move(statement).value())
                               : parse_word_or_expr(std::move(statement).value());
    }
    break;
  case TokenKind::Local: statement = parse_local_statement(); break;
  case TokenKind::Next:
  case TokenKind::Last:
  case TokenKind::Redo:
    statement = parse_loop_control();
    if (statement) statement = parse_word_or_expr(std::move(statement).value());
    break;
  case TokenKind::Return:
    if (second_kind(*this) == TokenKind::Colon) {
      statement = parse_keyword_as_label();
      break;
    }
    statement = parse_return();
    if (statement) statement = parse_word_or_expr(std::move(statement).value());
    break;
  case TokenKind::Semicolon: {
    // An empty statement; no heredoc body is read at it.
    auto semicolon = tokens_.next();
    if (!semicolon) return fail<Node>(std::move(semicolon.error()));
    const std::size_t at = semicolon.value().start;
    return Node({at, at}, kinds::Block{{}});
  }
  case TokenKind::Format: statement = parse_format(); break;
  case TokenKind::DataMarker: statement = parse_data_section(); break;
  case TokenKind::Package: statement = parse_package(); break;
  case TokenKind::Use: statement = parse_use(); break;
  case TokenKind::No: statement = parse_no(); break;
  case TokenKind::If: statement = parse_if_statement(); break;
  case TokenKind::Unless: statement = parse_unless_statement(); break;
  case TokenKind::Elsif: statement = parse_orphaned_elsif(); break;
  case TokenKind::Else: statement = parse_orphaned_else(); break;
  case TokenKind::While: statement = parse_while_statement(); break;
  case TokenKind::Until: statement = parse_until_statement(); break;
  case TokenKind::For: statement = parse_for_statement(); break;
  case TokenKind::Foreach: statement = parse_foreach_statement(); break;
  case TokenKind::Goto: statement = parse_goto(); break;
  case TokenKind::Given: statement = parse_given_statement(); break;
  case TokenKind::Default: statement = parse_default_statement(); break;
  case TokenKind::Try:
    // `try(sub {...}, \@errors)`: a sub named try; the block form needs `{`.
    if (second_kind(*this) == TokenKind::LeftParen) return generic_statement(*this, lead, began_with_identifier);
    statement = parse_try();
    // `try { ... } or warn ...;`, `try { ... } catch { ... } if $ready;`:
    // the imported `try` of an exception module, a call taking blocks.
    if (statement && try_continues_as_call(*this, statement.value())) {
      auto tail = parse_named_unary_statement_tail(try_block_call(std::move(statement).value()));
      if (!tail) return tail;
      const base::ByteSpan location = tail.value().location;
      statement = Node(location, kinds::ExpressionStatement{box(std::move(tail).value())});
    }
    break;
  case TokenKind::Defer: statement = parse_defer(); break;
  case TokenKind::Sub:
    statement = parse_subroutine();
    if (statement) statement = finish_subroutine_statement(std::move(statement).value());
    break;
  case TokenKind::Class:
    if (!one_of(second_kind(*this), {TokenKind::DoubleColon, TokenKind::Colon, TokenKind::Identifier}))
      return generic_statement(*this, lead, began_with_identifier);
    statement = parse_class();
    break;
  case TokenKind::Method:
    // `method $name => sub {...}`, `method name => sub {...}` (a function of
    // that name, imported) are no declarations.
    if (auto second = tokens_.peek_second();
        !second || !can_be_sub_name(second.value()->kind) || is_word_operator(second.value()->kind) ||
        is_sigil_led(second.value()->text)) {
      return generic_statement(*this, lead, began_with_identifier);
    } else if (auto third = peek_third(*this); third && third->kind == TokenKind::FatArrow) {
      return generic_statement(*this, lead, began_with_identifier);
    }
    statement = parse_method();
    break;
  case TokenKind::Field:
    if (!is_field_declaration_context()) return generic_statement(*this, lead, began_with_identifier);
    statement = field_declaration(*this);
    break;
  case TokenKind::LeftBrace:
    // `{ quick => 1, full => 2 }->{$mode} or die`: as perl guesses, a brace
    // whose first thing is a word or string followed by `,` or `=>` opens an
    // anonymous hash, the start of an expression.
    if (brace_opens_statement_hash(*this)) {
      statement = parse_expression_statement();
      break;
    }
    statement = bare_block(*this);
    break;
  default: return generic_statement(*this, lead, began_with_identifier);
  }
  if (!statement) return statement;
  return finish_statement(*this, std::move(statement).value());
}

bool Parser::is_keyword_before_fat_arrow() { return second_kind(*this) == TokenKind::FatArrow; }

bool Parser::is_at_statement_end() {
  const std::optional<TokenKind> kind = peek_kind();
  if (!kind) return true;
  // `has not => ...`, `} foreach => \@list`: a word before `=>` is a string.
  if ((is_modifier_keyword(kind) && kind != TokenKind::When) || is_word_operator(kind))
    return !is_keyword_before_fat_arrow();
  return is_expression_closer(kind) || kind == TokenKind::DataMarker;
}

ParseResult<Node> Parser::parse_assignment_or_declaration() {
  if (is_declarator_kind(peek_kind()) && !is_keyword_before_fat_arrow()) return parse_declaration_expression();
  return parse_assignment();
}

// ---- Expression statements, labels, modifiers ----

ParseResult<Node> Parser::parse_expression_statement() {
  const std::size_t start = current_position();

  if (auto current = peek_first(*this); current && is_implicit_method_name(current->text)) {
    // `DESTROY { ... }`: a method body written without `sub`.
    if (second_kind(*this) == TokenKind::LeftBrace) {
      auto word = consume_token();
      if (!word) return fail<Node>(std::move(word.error()));
      auto block = parse_block();
      if (!block) return block;
      const base::ByteSpan name_span{word.value().start, word.value().end};
      const std::size_t end = block.value().location.end;
      return Node({start, end}, kinds::Subroutine{.name = std::string(word.value().text),
                                                  .name_span = name_span,
                                                  .body = box(std::move(block).value())});
    }
  }

  auto expression = statement_expression(*this);
  if (!expression) return expression;
  if (one_of(peek_kind(), {TokenKind::And, TokenKind::Or, TokenKind::DefinedOr}))
    expression = parse_named_unary_statement_tail(std::move(expression).value());
  else
    expression = parse_word_or_expr(std::move(expression).value());
  if (!expression) return expression;
  const std::size_t end = end_covering(*this, start, &expression.value());
  return Node({start, end}, kinds::ExpressionStatement{box(std::move(expression).value())});
}

ParseResult<Node> Parser::parse_word_or_expr(Node left) {
  // Most expressions end without a low-precedence word after them.
  if (!one_of(peek_kind(), {TokenKind::WordAnd, TokenKind::WordOr, TokenKind::WordXor})) return left;
  auto chain = parse_word_and_expr_with(std::move(left));
  if (!chain) return chain;
  Node result = std::move(chain).value();
  while (one_of(peek_kind(), {TokenKind::WordOr, TokenKind::WordXor})) {
    auto op = consume_token();
    if (!op) return fail<Node>(std::move(op.error()));
    auto right = parse_assignment();
    if (!right) return right;
    right = parse_word_and_expr_with(std::move(right).value());
    if (!right) return right;
    // Before any separator the list takes: a `)` ending the operand counts.
    const std::size_t right_end = last_end();
    right = collect_comma_fat_arrow_continuation(std::move(right).value());
    if (!right) return right;
    const base::ByteSpan location{result.location.start, std::max(right.value().location.end, right_end)};
    result = Node(location, kinds::Binary{.op = std::string(op.value().text),
                                          .left = box(std::move(result)),
                                          .right = box(std::move(right).value())});
  }
  return parse_word_and_expr_with(std::move(result));
}

ParseResult<Node> Parser::finish_expression_from(Node expression) {
  const std::size_t start = expression.location.start;
  auto continued = collect_comma_fat_arrow_continuation(std::move(expression));
  if (!continued) return continued;
  continued = parse_word_or_expr(std::move(continued).value());
  if (!continued) return continued;
  const std::size_t end = end_covering(*this, start, &continued.value());
  return Node({start, end}, kinds::ExpressionStatement{box(std::move(continued).value())});
}

ParseResult<Node> Parser::parse_named_unary_statement_tail(Node operand) {
  using Level = ParseResult<Node> (Parser::*)(Node);
  static constexpr Level kLevels[] = {
      &Parser::parse_ternary_with,
      &Parser::collect_comma_fat_arrow_continuation,
      &Parser::parse_word_or_expr,
  };
  // At the statement's end or a modifier no level has anything to take.
  const std::optional<TokenKind> next = peek_kind();
  if (!next || *next == TokenKind::Semicolon || *next == TokenKind::RightBrace || *next == TokenKind::Eof ||
      is_modifier_keyword(next))
    return operand;
  // Named unary operators bind tighter than `isa` and the comparisons.
  ParseResult<Node> current = parse_binary_with(std::move(operand), OperatorLevel::Isa, kLoosestLevel);
  if (!current) return current;
  for (Level level : kLevels) {
    current = (this->*level)(std::move(current).value());
    if (!current) return current;
    // `wantarray ? @r = f() : $r[0] = f();`: perl's conditional is an lvalue,
    // so an assignment after it takes the whole conditional as its left side.
    if (level == &Parser::parse_ternary_with && current.value().kind.is<kinds::Ternary>()) {
      if (const auto op = assignment_op_text(peek_kind())) {
        if (auto taken = consume_token(); !taken) return base::Err{std::move(taken.error())};
        auto rhs = parse_assignment();
        if (!rhs) return rhs;
        Node lhs = std::move(current).value();
        const base::ByteSpan location{lhs.location.start, std::max(rhs.value().location.end, lhs.location.end)};
        current = Node(location, NodeKind::make<kinds::Assignment>([&](kinds::Assignment& a) {
                         a.lhs = box(std::move(lhs));
                         a.rhs = box(std::move(rhs).value());
                         a.op.assign(*op);
                       }));
      }
    }
  }
  return current;
}

namespace {

// A label (`label`, taken from `start` on), its `:` and the statement after.
ParseResult<Node> labeled_statement(Parser& p, std::size_t start, ParseResult<lexer::ParserToken> label) {
  if (!label) return fail<Node>(std::move(label.error()));
  if (auto colon = p.expect(TokenKind::Colon); !colon) return fail<Node>(std::move(colon.error()));
  auto statement = p.parse_label_statement_body();
  if (!statement) return statement;
  const std::size_t end = end_covering(p, start, &statement.value());
  return Node({start, end}, kinds::LabeledStatement{.label = std::string(label.value().text),
                                                          .statement = box(std::move(statement).value())});
}

} // namespace

ParseResult<Node> Parser::parse_labeled_statement() {
  const std::size_t start = current_position();
  return labeled_statement(*this, start, expect(TokenKind::Identifier));
}

ParseResult<Node> Parser::parse_keyword_as_label() {
  const std::size_t start = current_position();
  return labeled_statement(*this, start, tokens_.next());
}

ParseResult<Node> Parser::parse_statement_modifier(Node statement) {
  auto keyword = tokens_.next();
  if (!keyword) return fail<Node>(std::move(keyword.error()));
  auto condition = parse_expression();
  if (!condition) return condition;
  // Through the last token read: a parenthesised condition's node leaves out
  // its own `)` (`next if ($x);`).
  const base::ByteSpan location{statement.location.start, last_end()};
  return Node(location, kinds::StatementModifier{.statement = box(std::move(statement)),
                                                 .modifier = std::string(keyword.value().text),
                                                 .condition = box(std::move(condition).value())});
}

// ---- Indirect-object calls ----

bool Parser::is_indirect_call_pattern(std::string_view word) {
  if (!at_statement_start_ || word.empty()) return false;
  if (word == "print") {
    auto second = peek_second(*this);
    if (second && second->kind == TokenKind::String) return false;
    return filehandle_rule(*this, word);
  }
  if (is_filehandle_builtin(word)) return filehandle_rule(*this, word);
  if (word == "new") {
    auto second = peek_second(*this);
    if (second && second->kind == TokenKind::Identifier && has_uppercase_first(second->text)) return true;
  }
  return general_method_rule(*this, word) || class_method_rule(*this, word);
}

ParseResult<Node> Parser::parse_indirect_call() {
  return with_recursion_guard([&] { return indirect_call_body(*this); });
}

} // namespace vandrel::parser
