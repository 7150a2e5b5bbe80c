// `PerlLexer`: context-dependent tokenization of Perl 5 source.
// One lexer per pass over one text; it borrows the text for its whole life and
// is used by one thread at a time. It never fails: bad input becomes `Error`
// or `UnknownRest` tokens, and after the end it yields one `Eof`, then nothing.
//
// The implementation is split by concern: lexer.cpp (dispatch, trivia,
// numbers, words, operators, delimiters), heredoc.cpp (heredoc introducers
// and bodies, format bodies; where a body ends is heredoc_body.hpp's, which
// the parser shares), quote_like.cpp (q/qq/qw/qr/qx/m and bare patterns),
// substitution.cpp (s, tr, y), strings.cpp (quoted strings), variables.cpp
// (sigils and names).
#pragma once

#include "lexer/token.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vandrel::lexer {

enum class LexerMode : std::uint8_t {
  ExpectTerm = 0,
  ExpectOperator = 1,
  ExpectQuoteDelimiter = 2,
  FormatBody = 3,
  DataSection = 4,
};

struct LexerConfig {
  // Extra function names after which a term is expected.
  std::optional<std::unordered_set<std::string>> term_functions;
  std::size_t max_lookahead = 1024;
  bool parse_interpolation = true;
  // Whether interpolated strings carry their parts. Readers that only need
  // the token kind (the parser) turn this off and save an allocation per string;
  // the token type is the same either way.
  bool collect_string_parts = true;
};

// A heredoc whose body is still to be read.
struct HeredocSpec {
  std::string_view terminator; // quotes removed; a slice of the input
  std::size_t body_start = 0;  // 0: not yet known
  bool indented = false;       // introduced by "<<~"
};

// Heredoc bodies: at most this many pending at once.
inline constexpr std::size_t kMaxPendingHeredocs = 100;
// Deterministic budget on the bytes all heredoc bodies of one lexer may scan
// (the parser's reading of them has the same budget). A body has no limit
// of its own: perl has none, and the budget already bounds the work.
inline constexpr std::size_t kHeredocByteBudget = 64u * 1024 * 1024;

// The lexer's whole state between two tokens, with byte offsets in place of
// views into the input, so that lexing can resume over the same text or over
// an edited copy whose bytes before `position` are unchanged (incremental
// re-lexing). Defined in lexer_checkpoint.cpp.
struct LexerCheckpoint {
  struct Heredoc {
    std::size_t terminator_start = 0; // offset of the terminator slice
    std::size_t terminator_len = 0;
    std::size_t body_start = 0;       // 0: not yet known
    bool indented = false;
    bool operator==(const Heredoc&) const = default;
  };
  std::size_t position = 0;
  LexerMode mode = LexerMode::ExpectTerm;
  std::vector<Heredoc> pending_heredocs;
  bool quote_op_pending = false;
  std::size_t quote_op_offset = 0; // slice of the pending quote operator word
  std::size_t quote_op_len = 0;
  std::size_t quote_op_start = 0;
  char32_t quote_delimiter = 0;
  std::size_t heredoc_bytes_scanned = 0;
  std::size_t paren_depth = 0;
  std::size_t subscript_brace_depth = 0;
  std::size_t signature_paren_depth = 0;
  bool in_signature = false;
  bool expect_signature = false;
  bool after_arrow = false;
  bool subscript_follows = false;
  bool at_line_start = true;
  std::size_t line_start = 0;
  bool eof_emitted = false;
  // The ">" closing an open readline or glob; npos when none is open.
  std::size_t angle_input_close = std::string_view::npos;
  // Start of the first token so far whose reading looked at the whole rest
  // of the input though it ends sooner (an unterminated pattern ends at its
  // line end); npos when none. A later edit anywhere can change that token.
  std::size_t read_to_end_at = std::string_view::npos;

  bool operator==(const LexerCheckpoint&) const = default;
};

class PerlLexer {
public:
  explicit PerlLexer(std::string_view input, LexerConfig config = {});
  // A lexer over `input` that resumes from `checkpoint`; offsets past the end
  // of `input` are clamped to it.
  PerlLexer(std::string_view input, const LexerCheckpoint& checkpoint, LexerConfig config = {});

  // The current state, to resume from later (see `LexerCheckpoint`).
  LexerCheckpoint checkpoint() const;

  // The next token; nothing once the input is exhausted and `Eof` was returned.
  std::optional<Token> next_token();
  // The same into `slot`, reusing the token it holds (readers that take one
  // token at a time keep one slot); false, with `slot` empty, when there is none.
  bool next_token(std::optional<Token>& slot);

  // Called by the parser after the "=" of a format head: the next call
  // returns the format body.
  void enter_format_body();

  // Position and state, readable by users and tests.
  std::string_view input() const { return input_; }
  std::size_t position() const { return position_; }
  LexerMode mode() const { return mode_; }
  const LexerConfig& config() const { return config_; }
  const std::deque<HeredocSpec>& pending_heredocs() const { return pending_heredocs_; }
  bool in_signature() const { return in_signature_; }
  // Start of the first token whose reading looked at the rest of the input
  // beyond its own end (see `LexerCheckpoint::read_to_end_at`); npos if none.
  std::size_t read_to_end_at() const { return read_to_end_at_; }
  bool after_arrow() const { return after_arrow_; }
  bool subscript_follows() const { return subscript_follows_; }
  bool at_line_start() const { return at_line_start_; }
  std::size_t paren_depth() const { return paren_depth_; }

  // Ask for a `HeredocBody` token per heredoc body instead of skipping it silently.
  bool emit_heredoc_bodies = false;

  // ---- Supporting operations (also used across the implementation files) ----

  // Consumes one LF or CR LF (or a lone CR) at the cursor and marks a line start.
  bool consume_newline();
  // First non-white-space character at or after the cursor, and the one after it.
  std::pair<std::optional<char32_t>, std::optional<char32_t>> peek_nonspace_and_following() const;
  // True when the character after the apostrophe at `offset` starts an identifier.
  bool apostrophe_starts_legacy_package_segment(std::size_t offset) const;
  // A number that starts with ".".
  std::optional<Token> parse_decimal_number(std::size_t start);
  // Brackets, separators and the pending quote operator's delimiter.
  std::optional<Token> try_delimiter();

  // Heredocs and formats (heredoc.cpp).
  std::optional<Token> try_heredoc_introducer();
  std::optional<std::string_view> parse_quoted_heredoc_delimiter(char32_t quote);
  // Returns a token, or nothing when the body was passed over silently
  // (`next_token` then restarts).
  std::optional<Token> read_heredoc_body();
  Token read_format_body();

  // Quote-like operators (quote_like.cpp).
  // Route 1: `s'`, `y'`, `tr'` before the word is read.
  std::optional<Token> try_apostrophe_quote_form(std::size_t start);
  // Route 2: the words `s`, `y`, `tr` after the word is read.
  std::optional<Token> try_substitution_word(std::string_view word, std::size_t start);
  // Route 3: any quote-operator word; nothing means "go on as a keyword".
  std::optional<Token> try_quote_operator_word(std::string_view word, std::size_t start);
  std::optional<Token> parse_quote_operator(char32_t delimiter);
  std::pair<std::string_view, bool> read_delimited_body(char32_t open);
  void parse_regex_modifiers();
  std::optional<Token> parse_regex(std::size_t start);
  static bool is_quote_delim(char32_t c);

  // s///, tr///, y/// (substitution.cpp).
  std::optional<Token> parse_substitution(std::size_t start);
  std::optional<Token> parse_transliteration(std::size_t start);
  Token parse_substitution_with_delimiter(std::size_t start, char32_t delimiter);
  Token parse_transliteration_with_delimiter(std::size_t start, char32_t delimiter);
  std::pair<std::string_view, bool> read_substitution_replacement_body(char32_t delimiter);

  // Strings (strings.cpp).
  std::optional<Token> try_string();
  void consume_balanced_segment_in_string(char32_t open, char32_t close);
  Token unterminated_string_error(std::size_t start);

  // Variables (variables.cpp).
  std::optional<Token> try_variable();

  // ---- Small shared helpers ----

  // Character at byte offset `at` (0 at or past the end) and its length.
  char32_t char_at(std::size_t at) const;
  std::size_t char_len_at(std::size_t at) const;
  // Character at the cursor; 0 at the end.
  char32_t current_char() const { return char_at(position_); }
  bool at_end() const { return position_ >= input_.size(); }
  // Moves the cursor past the character at the cursor.
  void advance_char();
  // The character that ends just before `at` (0 at the start).
  char32_t char_before(std::size_t at) const;
  // A token of `type` spanning [start, position) with the source slice as text.
  Token make_token(TokenType type, std::size_t start) const;
  Token make_error(std::string message, std::size_t start) const;

  // State fields. Public so the scanners in the other implementation files
  // and white-box tests can reach them; users outside the lexer read the
  // accessors above.
  std::string_view input_;
  std::size_t position_ = 0;
  LexerMode mode_ = LexerMode::ExpectTerm;
  LexerConfig config_;
  std::deque<HeredocSpec> pending_heredocs_;
  std::optional<std::string_view> pending_quote_op_;
  std::size_t quote_op_start_ = 0;
  char32_t quote_delimiter_ = 0;
  // Bytes spent scanning heredoc bodies (budget above).
  std::size_t heredoc_bytes_scanned_ = 0;
  std::size_t paren_depth_ = 0;
  std::size_t subscript_brace_depth_ = 0;
  std::size_t signature_paren_depth_ = 0;
  bool in_signature_ = false;
  bool expect_signature_ = false;
  bool after_arrow_ = false;
  bool subscript_follows_ = false;
  // Offset of the ">" that closes a readline or glob opened by a "<" where a
  // term was expected; npos when none is open.
  std::size_t angle_input_close_ = std::string_view::npos;
  std::size_t read_to_end_at_ = std::string_view::npos;
  bool at_line_start_ = true;
  std::size_t line_start_ = 0;
  bool eof_emitted_ = false;
};

namespace quote_handler {
// True for the nine quote-like operator words: m q s y qq qw qr qx tr.
bool is_quote_operator(std::string_view word);
} // namespace quote_handler

// True for the compound-operator character pairs ("&&", "=~", "+=", ...).
bool is_compound_operator(char32_t first, char32_t second);

} // namespace vandrel::lexer
