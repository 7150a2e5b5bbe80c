// Textual scanning of possibly broken Perl for the completion guards: a byte
// scanner that follows quotes, quote-like operators and slash regexes across
// line boundaries, heredoc terminators, POD markers, and the document line
// walk that ties them together. No syntax tree; any input is accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::ide::completion::lexical {

enum class LiteralKind : std::uint8_t { StringLike = 0, RegexLike = 1 };

struct LiteralStart {
  std::size_t sections = 1; // 2 for s, tr, y
  std::size_t consumed = 1; // operator letter(s) through the opening delimiter
  char open_delimiter = '/';
  char close_delimiter = '/';
  LiteralKind kind = LiteralKind::RegexLike;
  bool translit = false; // tr or y: its own modifier set
  bool substitution = false; // s: its replacement is code under /e
};

// A quote-like or slash literal whose closing delimiter has not been seen.
struct ActiveLiteral {
  std::size_t sections_left = 1;
  std::size_t depth = 1;
  char open_delimiter = '/';
  char close_delimiter = '/';
  bool awaiting_opener = false;
  LiteralKind kind = LiteralKind::RegexLike;
  bool translit = false;
  bool substitution = false;

  static ActiveLiteral from(const LiteralStart& start);
  // True when `byte` closed the literal. `escape` is the pending-backslash flag.
  bool advance(char byte, bool& escape);
};

std::optional<LiteralStart> quote_like_literal_start(std::string_view text, std::size_t offset);
std::optional<LiteralStart> slash_regex_literal_start(std::string_view text, std::size_t offset);

struct LiteralScanState {
  std::optional<std::size_t> skip_until{};
  std::optional<ActiveLiteral> active{};
  bool in_single_quote = false;
  bool in_double_quote = false;
  bool in_backtick = false;
  bool escape_pending = false;
  // Where the literal open now began (its quote or operator letter).
  std::size_t opened_at = 0;

  bool in_quote() const { return in_single_quote || in_double_quote || in_backtick; }
  bool anything_open() const { return in_quote() || active.has_value(); }
  // Scans text[start, end). Answers whether something open at `start` closed
  // in the segment, and the offset just after the first such closing byte.
  std::pair<bool, std::optional<std::size_t>> scan_segment(std::string_view text, std::size_t start,
                                                           std::size_t end);
};

struct HeredocDelimiter {
  std::string terminator{};
  std::optional<std::string> marker{};
  bool indented = false;
  bool needs_confirmation = false;
  bool statement_word = false;

  bool matches_close(std::string_view line) const;
};

// A `=cut` line: "=cut" alone or followed by white space.
bool is_pod_end_marker(std::string_view line);
// "=" then an ASCII letter, and not an end marker.
bool is_pod_directive_line(std::string_view line);
// A line without its "\n" and one trailing "\r".
std::string_view line_text(std::string_view text, std::size_t start, std::size_t end);

// Heredoc introducers on one line, confirmed against the rest of `text`.
// `line_end` is the offset just after the line's "\n"; `start` is where in
// the line scanning begins. `budget` bounds the look-ahead work of the
// confirmations of one walk (lines examined); when it runs out, ambiguous
// introducers are dropped.
std::vector<HeredocDelimiter> extract_heredoc_delimiters_from_source_line(std::string_view text, std::string_view line,
                                                                          std::size_t line_end, std::size_t start,
                                                                          std::size_t* budget = nullptr);

// How the document line walk classified a line.
enum class LineClass : std::uint8_t {
  HeredocBody,
  HeredocTerminator,
  Pod,          // in a POD block, or a `=cut` line
  PodDirective, // a code line that opens POD (not scanned)
  Code,
};

// One line of the walk, with the scanner state at its start.
struct WalkLine {
  std::size_t start = 0;
  std::size_t end = 0; // just after its "\n", or the text's end
  LineClass kind = LineClass::Code;
  LiteralScanState state_at_start{};
};

// The document line walk run once over a whole text; every guard is answered
// from it. Lines are recorded with their class and their start state.
class LineWalk {
public:
  explicit LineWalk(std::string_view text);

  std::string_view text() const { return text_; }
  const std::vector<WalkLine>& lines() const { return lines_; }
  // Whether a heredoc body is still open after the last line.
  bool heredoc_pending_at_end() const { return pending_at_end_; }
  // Index of the line whose bytes [start, end) hold `offset`; the last line
  // for an offset at the end of the text. None for the empty text.
  std::optional<std::size_t> line_containing(std::size_t offset) const;
  // Indexes of the lines whose first byte is "=": the only lines that can
  // open or close POD, so a search for the nearest one skips the rest.
  const std::vector<std::size_t>& equals_lines() const { return equals_lines_; }

private:
  std::string_view text_;
  std::vector<WalkLine> lines_;
  std::vector<std::size_t> equals_lines_;
  bool pending_at_end_ = false;
};

} // namespace vandrel::ide::completion::lexical
