// Heredoc bodies: the terminator line and the lines before it.
#include "lexer/heredoc_body.hpp"

#include "base/line_breaks.hpp"

#include <algorithm>

namespace vandrel::lexer {

namespace {

bool is_body_blank(char c) { return c == ' ' || c == '\t'; }

} // namespace

HeredocBodyScan scan_heredoc_body(std::string_view text, std::size_t start, std::string_view terminator,
                                  bool indented, std::size_t limit, std::vector<base::ByteSpan>* lines) {
  const std::size_t len = text.size();
  start = std::min(start, len);
  HeredocBodyScan out;
  out.next = out.last_line = start;
  if (start >= len) return out;

  // The usual body (LF breaks, a plain terminator within the limit) is found
  // in one scan and is one range: the lines up to the LF before the
  // terminator line.
  if (!indented && !terminator.empty()) {
    const base::LineSearch found = base::find_lf_line(text, start, terminator, limit);
    if (found.lf_only && found.found != std::string_view::npos) {
      const std::size_t eol = found.found + terminator.size();
      out.end = HeredocEnd::Terminated;
      out.terminator_line = out.last_line = found.found;
      out.next = base::past_line_break(text, eol);
      out.last_line_broken = eol < len;
      if (lines && found.found > start) lines->push_back(base::ByteSpan{start, found.found - 1});
      return out;
    }
  }

  // Anything else goes line by line; each line is compared once.
  for (std::size_t line = start;;) {
    if (line > limit) {
      out.end = HeredocEnd::OverBudget;
      return out;
    }
    const std::size_t eol = base::find_line_break(text, line);
    const std::size_t next = base::past_line_break(text, eol);
    out.last_line = line;
    out.last_line_broken = eol < len;
    out.next = next;

    // The terminator is the whole line: "EOT " does not end "EOT", and only
    // "<<~" lets blanks lead it.
    std::size_t lead = line;
    if (indented) {
      while (lead < eol && is_body_blank(text[lead])) ++lead;
    }
    if (text.substr(lead, eol - lead) == terminator) {
      out.end = HeredocEnd::Terminated;
      out.terminator_line = line;
      out.indentation = lead - line;
      return out;
    }
    if (lines) {
      // A line after a lone LF extends the previous range: the join of the
      // two is that one slice of the text, and a large body then costs no
      // list of its lines. Indented bodies keep one range per line, each of
      // which loses its own indentation.
      if (!indented && !lines->empty() && lines->back().end + 1 == line && text[lines->back().end] == '\n') {
        lines->back().end = eol;
      } else {
        lines->push_back(base::ByteSpan{line, eol});
      }
    }
    if (next >= len) {
      out.end = HeredocEnd::Unterminated;
      return out;
    }
    line = next;
  }
}

} // namespace vandrel::lexer
