// The one reader of heredoc bodies: from a body's first line to its
// terminator line, by perl's rules. The lexer passes over bodies with it and
// the parser fills its `Heredoc` nodes from it, so the two never disagree on
// where a body ends or what its lines are.
#pragma once

#include "base/byte_span.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vandrel::lexer {

enum class HeredocEnd : std::uint8_t {
  Terminated,   // the terminator line was found
  Unterminated, // the text ended first
  OverBudget,   // the next line to read starts past the caller's limit
};

struct HeredocBodyScan {
  HeredocEnd end = HeredocEnd::Unterminated;
  // Start of the terminator line (`Terminated` only): the body is the text
  // before it.
  std::size_t terminator_line = std::string_view::npos;
  // Blanks before the terminator on its line; only "<<~" allows them.
  std::size_t indentation = 0;
  // After the terminator line and its break; otherwise where reading stopped
  // (the text's end, or the first line past the limit).
  std::size_t next = 0;
  // Start of the last line read (the body's start when none was) and whether
  // a line break ended it.
  std::size_t last_line = 0;
  bool last_line_broken = false;
};

// Reads the heredoc body that starts at the line start `start` and ends at
// the line whose whole text is `terminator` (after blanks, for `indented`):
// trailing blanks make a body line, as perl reads it. LF, CR and CR LF end
// lines. Lines starting past `limit` are not read (a byte budget, so the same
// text always reads the same). When `lines` is given, it receives the body's
// lines without their breaks, indentation kept: lines joined by a lone LF may
// share one range unless `indented`, so the body's text is always the ranges
// joined with LF.
HeredocBodyScan scan_heredoc_body(std::string_view text, std::size_t start, std::string_view terminator,
                                  bool indented, std::size_t limit = std::string_view::npos,
                                  std::vector<base::ByteSpan>* lines = nullptr);

} // namespace vandrel::lexer
