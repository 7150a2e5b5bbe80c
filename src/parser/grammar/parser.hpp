// Internal to the parser layer: other layers, tools, benches and fuzz
// targets parse through `parser/parse.hpp`, and a test fails when they
// include this header. Only the layer's own files and its white-box tests
// (tests/parser/) reach `Parser` and its state.
//
// `Parser`: the recursive-descent parser for one Perl source text, statements
// and expressions alike. One parser serves one parse (`parse`) and is then
// dropped; the tree it returns owns its nodes and does not refer to the
// parser. Used by one thread at a time; only the optional cancellation flag is
// shared, set by another thread and read here.
//
// The implementation is split by concern over several files; each group of
// member functions below names the file that defines it.
#pragma once

#include "lexer/token_kind.hpp"
#include "parser/syntax/node.hpp"
#include "parser/syntax/node_list_builder.hpp"
#include "parser/grammar/operator_table.hpp"
#include "parser/syntax/parse_error.hpp"
#include "parser/grammar/pending_heredoc.hpp"
#include "parser/grammar/quote_parts.hpp"
#include "parser/stream/token_stream.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vandrel::parser {

// Nesting limit of guarded parses (statements, blocks, several expression levels).
inline constexpr std::size_t kMaxRecursionDepth = 128;
// Statement loops poll the cancellation flag on every this-many-th statement.
inline constexpr std::size_t kCancellationPollInterval = 64;
// Error resynchronisation skips at most this many tokens.
inline constexpr std::size_t kMaxSynchronizeSkip = 100;
// At most this many heredocs wait for their bodies at once.
inline constexpr std::size_t kMaxPendingHeredocDecls = 100;
// Reading heredoc bodies gives up once one parse has scanned this many bytes
// for them: a byte budget, so that the same text always gives the same tree.
// The lexer's, since both read bodies with its reader.
inline constexpr std::size_t kHeredocBodyByteBudget = lexer::kHeredocByteBudget;
// Postfix operations applied to one term at most.
inline constexpr std::size_t kMaxPostfixChainSteps = 128;
// Nesting of paired delimiters inside a quote operator rebuilt from tokens.
inline constexpr std::size_t kMaxQuoteDelimiterNesting = 50;

// A qualified name read from tokens: the parts joined with "::", from the
// start of its first token to the end of its last consumed one.
struct QualifiedName {
  std::string name;
  std::size_t start = 0;
  std::size_t end = 0;

  bool operator==(const QualifiedName&) const = default;
};

class Parser {
public:
  // ---- Construction and entry points (parser.cpp) ----

  // A parser over `source`, which must outlive it (tokens view the source).
  explicit Parser(std::string_view source);
  // The same, bound to a flag that another thread sets to stop the parse.
  Parser(std::string_view source, std::shared_ptr<std::atomic<bool>> cancellation_flag);

  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  Parser(Parser&&) = default;
  Parser& operator=(Parser&&) = default;

  // The `Program` tree, or the fatal error (`Cancelled`, `NestingTooDeep`,
  // `RecursionLimit`, a stream failure at an `UnknownRest` token); the
  // recorded errors are left in `errors_`. Call once. `parser::parse`
  // (parse.hpp) turns this into the public outcome.
  ParseResult<Node> parse();

  // ---- Statement-level recovery, nesting guard, cancellation (parser.cpp) ----

  // Records `UnexpectedToken{expected, found, position}` and returns an
  // `Error` node from `position` to the current position that keeps `cause`,
  // the error that stopped the statement.
  Node recover_from_error(ParseError cause, std::string_view expected, std::string_view found,
                          std::size_t position);
  // Skips tokens to the next statement boundary; true when parsing may go on.
  // A "}" that closes the enclosing block is left for the block's loop.
  // `statement_brace_base` is the token stream's brace balance where the
  // failed statement began: a "}" that closes a brace it opened is skipped.
  bool synchronize(std::optional<std::ptrdiff_t> statement_brace_base = std::nullopt);
  // Gives back a block's "}" that a failed statement took as its wrong token
  // (part of `synchronize`).
  void restore_enclosing_brace();
  // Adds 1 to `statement_count_`; fails with `Cancelled` when the new count is
  // a multiple of 64 and the flag is set. Every statement loop calls it.
  ParseStatus poll_cancellation();
  // True when a cancellation flag is present and set.
  bool cancellation_requested() const;
  // The display name of the next token's kind, or "end of input" when the
  // stream gives no token (the `found` text of recovery errors).
  std::string_view next_kind_display_name();
  // Appends to `errors_` without stopping the parse.
  void record_error(ParseError error) { errors_.push_back(std::move(error)); }

  // Runs `op` one nesting level deeper. Above 128 it fails with
  // `NestingTooDeep{new depth, 128}` without running `op`; the depth is back at
  // its former value after every exit, refused attempts included.
  // `op` returns a `ParseResult<T>`; so does the guard.
  template <class Op>
  auto with_recursion_guard(Op&& op) -> decltype(std::forward<Op>(op)()) {
    const std::size_t depth = recursion_depth_ + 1;
    if (depth > kMaxRecursionDepth)
      return base::Err{ParseError::nesting_too_deep(depth, kMaxRecursionDepth, tokens_.last_taken_end_)};
    recursion_depth_ = depth;
    auto result = std::forward<Op>(op)();
    recursion_depth_ = recursion_depth_ > 0 ? recursion_depth_ - 1 : 0;
    return result;
  }

  // ---- Token primitives (token_stream.cpp) ----

  // Kind of the next token; absent when the stream fails (error dropped).
  std::optional<lexer::TokenKind> peek_kind() {
    if (tokens_.slot_filled(0)) return tokens_.lookahead_[0].kind;
    return peek_kind_pull();
  }
  // `peek_kind` with the look-ahead empty.
  std::optional<lexer::TokenKind> peek_kind_pull();
  // Start of the next token; 0 when the stream fails (error dropped).
  std::size_t current_position();
  // `TokenStream::next`, moving `last_end_` to the token's end on success.
  ParseResult<lexer::ParserToken> consume_token();
  // End of the last consumed token, whichever call took it: node ends are
  // read from here, so every consumed token moves the end of the node that
  // holds it.
  std::size_t last_end() const { return std::max(last_end_, tokens_.last_taken_end_); }

  // ---- Statement dispatch (statements.cpp) ----

  // One statement at the current token, with its modifier, ";" and heredoc bodies.
  ParseResult<Node> parse_statement_inner();
  // The token after the next one is `FatArrow` (false when unreadable).
  bool is_keyword_before_fat_arrow();
  // The next token ends a statement expression (modifier keywords, word
  // operators, "?", closers, ";", data marker, end of input, no token).
  bool is_at_statement_end();
  // A declaration expression after `my`/`our`/`local`/`state` not used as a
  // hash key, else an assignment-level expression.
  ParseResult<Node> parse_assignment_or_declaration();

  // ---- Expression statements, labels, modifiers (statements.cpp) ----

  ParseResult<Node> parse_expression_statement();
  // Extends `left` by any following low-precedence `and`, `or`, `xor`.
  ParseResult<Node> parse_word_or_expr(Node left);
  // Wraps an expression the dispatch parsed itself in an `ExpressionStatement`.
  ParseResult<Node> finish_expression_from(Node expression);
  // Continues `operand` from the relational level up to statement level.
  ParseResult<Node> parse_named_unary_statement_tail(Node operand);
  ParseResult<Node> parse_labeled_statement();
  ParseResult<Node> parse_keyword_as_label();
  // The next token is the modifier keyword.
  ParseResult<Node> parse_statement_modifier(Node statement);

  // ---- Indirect-object calls (statements.cpp) ----

  // Consumes nothing, records nothing.
  bool is_indirect_call_pattern(std::string_view word);
  ParseResult<Node> parse_indirect_call();

  // ---- Subroutines and methods (statements_decl.cpp) ----

  ParseResult<Node> parse_subroutine();
  // The subroutine unchanged, or an `ExpressionStatement` when an anonymous
  // sub continues as an expression.
  ParseResult<Node> finish_subroutine_statement(Node subroutine);
  ParseResult<Node> parse_method();

  // ---- Packages, classes, fields, phase blocks, formats, data (statements_decl.cpp) ----

  ParseResult<Node> parse_package();
  // Raises `class_depth_` while the class body is parsed.
  ParseResult<Node> parse_class();
  bool is_field_declaration_context();
  ParseResult<Node> parse_adjust_block();
  ParseResult<Node> parse_phase_block();
  ParseResult<Node> parse_format();
  ParseResult<Node> parse_data_section();

  // ---- Variable declarations and local (statements_decl.cpp) ----

  ParseResult<Node> parse_variable_declaration();
  ParseResult<Node> parse_local_statement();

  // ---- use and no (statements_decl.cpp) ----

  ParseResult<Node> parse_use();
  ParseResult<Node> parse_no();

  // ---- Conditionals (statements_control.cpp) ----

  ParseResult<Node> parse_if_statement();
  ParseResult<Node> parse_unless_statement();
  ParseResult<Node> parse_orphaned_else();
  ParseResult<Node> parse_orphaned_elsif();

  // ---- Loops, loop control, jumps (statements_control.cpp) ----

  ParseResult<Node> parse_while_statement();
  ParseResult<Node> parse_until_statement();
  ParseResult<Node> parse_for_statement();
  ParseResult<Node> parse_foreach_statement();
  ParseResult<Node> parse_loop_control();
  ParseResult<Node> parse_goto();
  ParseResult<Node> parse_return();

  // ---- try, defer, given (statements_control.cpp) ----

  ParseResult<Node> parse_try();
  ParseResult<Node> parse_defer();
  ParseResult<Node> parse_given_statement();
  ParseResult<Node> parse_default_statement();

  // ---- Heredoc bodies (heredoc_bodies.cpp) ----

  // Reads the bodies of all pending heredocs after the statement's line and
  // fills their `Heredoc` nodes inside `statement`; records errors, never fails.
  void drain_pending_heredocs(Node& statement);
  bool try_attach_at_node(Node& node, std::size_t declaration_start, std::size_t declaration_end,
                          const HeredocContent& body);
  bool try_attach_at_next_unresolved_node(Node& node, const HeredocContent& body);

  // ---- Expression entry, lists, assignment (expr_operators.cpp) ----

  // `parse_comma` under the nesting guard.
  ParseResult<Node> parse_expression();
  ParseResult<Node> parse_comma();
  ParseResult<Node> parse_assignment();
  ParseResult<Node> collect_comma_fat_arrow_continuation(Node first);
  // The same, a list made starting at `start` (the first item's first token).
  ParseResult<Node> collect_comma_fat_arrow_continuation(Node first, std::size_t start);
  // An `ArrayLiteral`, or a `HashLiteral` when `saw_fat_arrow`; never fails.
  Node build_list_or_hash(std::vector<Node> items, bool saw_fat_arrow, std::size_t start, std::size_t end);
  // The next token is `Return`.
  ParseResult<Node> parse_return_expr();
  ParseResult<Node> parse_word_not_expr();
  ParseResult<Node> parse_word_and_expr_with(Node left);
  ParseResult<Node> parse_below_assignment_with(Node left);
  // Called right after an infix operator starting at `operator_start` was
  // taken: a `MissingExpression` placeholder (and a recorded `Recovered`) when
  // the right operand is missing, else nothing.
  std::optional<Node> recover_missing_infix_rhs(std::size_t operator_start);
  bool next_token_starts_variable_declaration();
  // Takes the next token in every case; fails with `UnexpectedToken` when its
  // kind is not `kind` (the wrong token stays consumed).
  ParseResult<lexer::ParserToken> expect(lexer::TokenKind kind);

  // ---- Ternary, range, logical operators (expr_operators.cpp) ----

  ParseResult<Node> parse_ternary();
  ParseResult<Node> parse_ternary_with(Node condition);
  ParseResult<Node> collect_fat_arrow_ternary_branch(Node first);

  // ---- Binary operator levels (expr_operators.cpp, table in operator_table.hpp) ----

  // A unary expression continued through every binary level up to `top`.
  ParseResult<Node> parse_binary_through(OperatorLevel top);
  // `left` continued by the operators of the levels `from` to `to`.
  ParseResult<Node> parse_binary_with(Node left, OperatorLevel from, OperatorLevel to);
  // `left` as the base of a right-grouping `**` chain (expr_unary.cpp); the
  // right operands are unary expressions, so `2 ** -1` and `-2 ** 2` hold.
  ParseResult<Node> parse_power_with(Node left);

  // ---- Postfix chain (expr_postfix.cpp) ----

  // `term` with every following postfix operation applied (at most 128 steps).
  ParseResult<Node> parse_postfix_chain(Node term);
  // `parse_primary_inner` one level deeper, then the chain (not counted as a level).
  ParseResult<Node> parse_postfix();
  // Kinds that may name a subroutine or method.
  static bool can_be_sub_name(lexer::TokenKind kind);

  // ---- Bare calls and builtin calls in the chain (expr_postfix.cpp) ----

  bool looks_like_bare_call(std::string_view name);
  bool is_sigil_argument_start(lexer::TokenKind kind, std::string_view text);
  bool is_explicit_sub_sigil_argument_start();
  bool is_implicit_arg_terminator();
  bool should_continue_bare_call_after_block();
  bool should_continue_bare_call_after_qualified_arg(const std::vector<Node>& args);
  // For "substr": takes a `Comma` that is followed by an assignment operator.
  // The value is the flag; test `.value()`, not the result itself.
  ParseResult<bool> consume_bare_lvalue_assignment_separator(std::string_view name);

  // ---- Name calls with parentheses, blocks, brackets (expr_name_calls.cpp) ----
  // Steps of `parse_postfix_chain` for a bare name term; each replaces `term`.

  // `name(...)`, `undef(...)` and `qw(...)` delivered as a name; the next token is `(`.
  ParseResult<Node> parse_name_call_with_parens(Node term);
  // `name {...} LIST`; nothing (and `term` untouched) when the brace is a hash subscript.
  ParseResult<std::optional<Node>> try_parse_name_call_with_brace(Node& term);
  // `name [...] LIST`; nothing (and `term` untouched) when the bracket is a subscript.
  ParseResult<std::optional<Node>> try_parse_name_call_with_bracket(Node& term);
  // `caller ++$x` and `caller --$x`; nothing (and `term` untouched) otherwise.
  ParseResult<std::optional<Node>> try_parse_caller_increment_call(Node& term);

  // ---- Unary operators (expr_unary.cpp) ----

  // `parse_unary_inner` under the nesting guard.
  ParseResult<Node> parse_unary();
  ParseResult<Node> parse_unary_inner();
  // Whether a punctuation character after "*" is a glob name; `nullopt` is no token.
  static bool is_typeglob_punct_terminator(std::optional<lexer::TokenKind> kind);

  // ---- Builtin word classes (builtin_words.cpp) ----

  static bool is_builtin_function(std::string_view word);
  static bool is_nullary_builtin(std::string_view word);
  static bool is_block_list_func(std::string_view word);
  static bool is_optional_arg_builtin(std::string_view word);
  // Named unary builtins: one operand, which ends before the comparison,
  // logical and ternary operators (the optional-argument ones included).
  static bool is_named_unary_builtin(std::string_view word);
  static bool is_lvalue_builtin(std::string_view word);
  // The word without its "CORE::" prefix, or nothing.
  static std::optional<std::string_view> core_qualified_builtin_name(std::string_view word);

  // ---- Argument lists and builtin argument forms (expr_arguments.cpp) ----

  // At `(`; under the nesting guard.
  ParseResult<std::vector<Node>> parse_args();
  ParseResult<std::vector<Node>> parse_print_parens_args();
  ParseResult<std::vector<Node>> parse_parenthesized_items(ParseResult<std::vector<Node>> (*items_of)(Parser&));
  // At a `<` that a `>` closes on the same line: after a named unary
  // operator perl reads it as a term (`scalar <$fh>`, `defined <STDIN>`);
  // re-lexed as one, so the `>` closes it.
  bool take_angle_input_as_term();
  // At `{`; under the nesting guard; a `Block`.
  ParseResult<Node> parse_builtin_block();
  // The word (starting at `start`) is already consumed.
  ParseResult<Node> parse_named_unary_statement_call(std::size_t start, std::string_view word);
  ParseResult<Node> parse_lvalue_builtin_assignment_tail(std::string_view word, Node call);

  // ---- Signatures and attributes (expr_signatures.cpp) ----

  // At `(`, through the closing `)`; the caller wraps the list in a `Signature`.
  ParseResult<std::vector<Node>> parse_signature();
  // Empty (nothing consumed) unless the next token is `Colon`.
  ParseResult<std::vector<std::string>> parse_declaration_attributes_with_extras();

  // ---- Blocks, labels, loop heads (expr_blocks.cpp) ----

  // At `{`; under the nesting guard; runs the block's statement loop.
  ParseResult<Node> parse_block();
  ParseResult<Node> parse_label_statement_body();
  // After `for`/`foreach` (starting at `start`), at `(`: a `For` or an implicit `Foreach`.
  ParseResult<Node> parse_c_style_or_implicit_foreach(std::size_t start);

  // ---- Qualified names and use imports (expr_names.cpp) ----

  ParseResult<QualifiedName> parse_qualified_name(bool allow_trailing_double_colon);
  // The whole text is one of the source-filter module names.
  static bool is_filter_module(std::string_view module);
  // After the `=>` of an import pair: appends the value's token texts.
  ParseStatus consume_use_import_value(std::vector<std::string>& imports);

  // ---- Primary terms (expr_primary.cpp) ----

  // Exactly one primary term, without its postfix chain.
  ParseResult<Node> parse_primary_inner();
  // An `Identifier` with the joined qualified name.
  ParseResult<Node> parse_qualified_identifier();
  bool is_keyword_hash_key_boundary();
  static bool is_simple_scalar_variable(std::string_view text);

  // ---- Hash-or-block and hash keys (expr_hash_or_block.cpp) ----

  // At `{`: a `HashLiteral` or a `Block`.
  ParseResult<Node> parse_hash_or_block_with_context();
  // After a subscript's `{` (the caller takes the `}`).
  ParseResult<Node> parse_hash_subscript_key();
  bool peek_is_keyword_bareword_key();
  bool peek_is_quote_op_bareword();
  ParseResult<Node> consume_as_bareword_identifier();
  ParseResult<Node> consume_as_bareword_string();

  // ---- Declaration expressions, eval, do (expr_declarations.cpp) ----

  ParseResult<Node> parse_declaration_expression();
  ParseResult<Node> parse_variable_list_item();
  ParseResult<Node> parse_eval();
  ParseResult<Node> parse_do();

  // ---- Variables and dereference (expr_variables.cpp) ----

  ParseResult<Node> parse_variable();
  ParseResult<Node> parse_variable_from_sigil();
  // After the `{` that follows `&` (which started at `ampersand_start`).
  ParseResult<Node> parse_code_dereference(std::size_t ampersand_start);
  // The rest of a qualified name after `${`: its scalar, or the call when `(` follows.
  ParseResult<Node> parse_qualified_scalar_tail(std::string name, std::size_t start, std::size_t end);
  // Just after a `${` token; nothing when the braced form is not a qualified scalar.
  ParseResult<std::optional<Node>> try_parse_braced_qualified_scalar();
  // After `(` is consumed.
  ParseResult<std::vector<Node>> parse_parenthesized_arg_list();
  ParseStatus consume_deref_body_terminators();
  static bool is_variable_name_kind(lexer::TokenKind kind);
  static bool is_unbraced_scalar_deref_name(std::string_view name);

  // ---- Quote-like operators written as words (expr_quote_ops.cpp) ----

  // The next token is the operator word (q, qq, qw, qr, qx, m, s).
  ParseResult<Node> parse_quote_operator();
  ParseResult<std::string> parse_quote_operator_substitution_replacement(char32_t open, char32_t close);
  ParseResult<std::string> parse_quote_operator_substitution_modifiers();
  // After the `qw` word was consumed.
  ParseResult<std::vector<std::string>> parse_qw_words();
  // The next token is a statement keyword, a closer, `{`, `;`, the end, or unreadable.
  bool is_delimiter_recovery_point();

  // ---- Regular-expression bodies (regex_bodies.cpp) ----

  // The `has_embedded_code` flag of `body` (the construct starts at `start`);
  // may record one warning.
  ParseResult<bool> analyze_regex_body_for_ast(std::string_view body, std::size_t start);

  // ---- Heredoc declarations (heredoc_decls.cpp) ----

  // Queues a declaration (at most 100; beyond, records an error). Never fails.
  void push_heredoc_decl(std::string label, bool indented, HeredocQuoteKind quote_kind, std::size_t start,
                         std::size_t end);

  // ---- Parenthesised lists and anonymous arrays (expr_lists.cpp) ----

  // Consumes the closer, or records an inserted one at a recovery point, or fails.
  ParseStatus expect_closing_delimiter(lexer::TokenKind kind);
  ParseStatus consume_redundant_commas();
  // An `Identifier` becomes a `String` with the same location, in place.
  static void autoquote_fat_arrow_key(Node& node);
  // Terms reached from `parse_primary_inner`: the next token is `(` / `[`.
  ParseResult<Node> parse_parenthesized_term();
  ParseResult<Node> parse_anonymous_array();

  // ---- Literal and quote-like terms (expr_literals.cpp) ----

  // The term for a literal token at the next position: numbers, strings,
  // quote-like tokens, patterns, substitutions, transliterations, word lists,
  // version strings and heredoc introducers.
  ParseResult<Node> parse_literal_term();
  // Records at most one `SyntaxError` for an unclosed interpolation delimiter.
  void record_unclosed_interpolation_delimiter(std::string_view text, std::size_t start);

  // ---- State, in declaration order. Public so that every implementation
  // file, the public entry point and white-box tests can reach it (the lexer
  // does the same); the class itself is internal to the layer. ----

  std::deque<PendingHeredoc> pending_heredocs_;                 // at most 100
  std::vector<ParseError> errors_;                              // recorded without stopping
  TokenStream tokens_;
  std::size_t heredoc_bytes_scanned_ = 0;                        // budget kHeredocBodyByteBudget
  std::string_view source_;
  std::size_t recursion_depth_ = 0;                             // limit 128
  std::size_t last_end_ = 0;                                    // end of the last consumed token
  std::size_t class_depth_ = 0;                                 // enclosing `class` bodies
  std::size_t heredoc_cursor_ = 0;                              // where the next body search starts
  std::shared_ptr<std::atomic<bool>> cancellation_flag_;        // null: none
  std::size_t statement_count_ = 0;                             // shared by every statement loop
  bool at_statement_start_ = true;
  // Where the last heredoc body read ended: a later body never starts before it.
  std::size_t heredoc_bodies_end_ = 0;
  // Where the last `synchronize` stopped without consuming; reaching it again
  // means the statement there failed without progress, so one token is skipped.
  std::optional<std::size_t> sync_stop_;
  // The next `NAME {` continues a chain of block-taking calls
  // (`WHEN_TRUE {...} OTHERWISE {...}`): its brace is a block, never a
  // subscript. Read and cleared by the first brace call after it is set.
  bool block_chain_next_ = false;
  // The nodes of every list under construction (see `new_list`).
  std::vector<Node> list_stack_;

  // A builder for one node list, on top of `list_stack_`.
  NodeListBuilder new_list() { return NodeListBuilder(list_stack_); }
};

// ---- try as a call (statements_control.cpp) ----

// A `Try` whose catch clauses name no variable: it may be the `try` sub of an
// exception module, which takes blocks.
bool is_block_call_try(const Node& node);
// Such a `Try` as those subs read it: `try(BLOCK, catch(BLOCK, finally(BLOCK)))`.
Node try_block_call(Node try_statement);

// ---- Pure text helpers of the expression parser ----

// Whether the closer matching the opener at `open_index` lies before `limit`
// (expr_quote_ops.cpp).
bool consume_balanced_in_interpolated_string(std::string_view text, std::size_t open_index, char open,
                                             char close, std::size_t limit);
// The text between a `qw` list's bracket delimiters, or nothing for other
// delimiters (expr_names.cpp).
std::optional<std::string_view> strip_qw_delimiters(std::string_view after_qw);

} // namespace vandrel::parser
