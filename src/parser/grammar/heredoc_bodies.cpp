// Heredoc bodies: after a statement, reads the bodies of the heredocs it
// declared from the source lines and fills their `Heredoc` nodes. The lexer
// passes over the same lines with the same reader (`scan_heredoc_body`), so
// no token carries the body text and the two agree on every body's end.
#include "parser/grammar/parser.hpp"

#include "base/line_breaks.hpp"
#include "lexer/heredoc_body.hpp"
#include "parser/syntax/walk.hpp"

#include <algorithm>

namespace vandrel::parser {

namespace {

// Start of the line that follows the one holding `offset`.
std::size_t next_line_start(std::string_view s, std::size_t offset) {
  return base::past_line_break(s, base::find_line_break(s, std::min(offset, s.size())));
}

// Reads one body from `pos` with the lexer's reader, leaving `pos` at the
// line after its terminator line (or at the source end).
HeredocContent read_body(std::string_view source, std::size_t& pos, const PendingHeredoc& entry) {
  HeredocContent body;
  pos = std::min(pos, source.size());
  body.body_start = body.body_end = pos;
  if (pos >= source.size()) return body;

  const lexer::HeredocBodyScan scan = lexer::scan_heredoc_body(
      source, pos, entry.terminator, entry.indented, std::string_view::npos, &body.lines);
  pos = scan.next;
  if (scan.end == lexer::HeredocEnd::Terminated) {
    // "<<~": each line loses as much of the terminator's indentation as it starts with.
    if (scan.indentation != 0) {
      const std::string_view prefix = source.substr(scan.terminator_line, scan.indentation);
      for (auto& line : body.lines) {
        std::size_t k = 0;
        while (k < prefix.size() && line.start + k < line.end && source[line.start + k] == prefix[k]) ++k;
        line.start += k;
      }
    }
    body.terminated = true;
    if (body.lines.empty()) {
      body.body_start = body.body_end = scan.terminator_line;
      return body;
    }
  }
  // Unterminated: every remaining line is the body, as written.
  body.body_start = body.lines.front().start;
  body.body_end = body.lines.back().end;
  return body;
}

// Whether the lines follow each other in the source with a single LF between
// them, so that their join is one slice of the source.
bool lines_contiguous(std::string_view source, const std::vector<base::ByteSpan>& lines) {
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t brk = lines[i - 1].end;
    if (lines[i].start != brk + 1 || source[brk] != '\n') return false;
  }
  return true;
}

void fill_heredoc(kinds::Heredoc& heredoc, std::string_view source, const HeredocContent& body) {
  std::string content;
  if (!body.lines.empty() && lines_contiguous(source, body.lines)) {
    // The usual body: one copy instead of one per line.
    content.assign(source.substr(body.lines.front().start, body.lines.back().end - body.lines.front().start));
  } else {
    std::size_t total = 0;
    for (const auto& line : body.lines) total += line.len() + 1;
    content.reserve(total);
    for (std::size_t i = 0; i < body.lines.size(); ++i) {
      if (i > 0) content.push_back('\n');
      content.append(source.substr(body.lines[i].start, body.lines[i].len()));
    }
  }
  heredoc.content = std::move(content);
  if (body.body_start < body.body_end) {
    heredoc.body_span = base::ByteSpan{body.body_start, body.body_end};
  } else {
    heredoc.body_span.reset();
  }
}

// Fills the first heredoc, in pre-order, that `match` picks.
template <class Match>
bool attach_first(Node& root, std::string_view source, const HeredocContent& body, Match match) {
  return !walk_mutable(root, [&](Node& node) {
    auto* heredoc = node.kind.get_if<kinds::Heredoc>();
    if (!heredoc || !match(node, *heredoc)) return Walk::Continue;
    fill_heredoc(*heredoc, source, body);
    return Walk::Stop;
  });
}

} // namespace

void Parser::drain_pending_heredocs(Node& statement) {
  if (pending_heredocs_.empty()) return;

  if (heredoc_bytes_scanned_ > kHeredocBodyByteBudget) {
    record_error(ParseError::syntax_error("Heredoc parsing budget exceeded (> 64 MiB of bodies)", heredoc_cursor_));
    pending_heredocs_.clear();
    return;
  }

  // A statement nested in another one (a block inside a call's arguments)
  // drains only the heredocs it declared itself: those of the enclosing
  // statement belong to a node that is not built yet and wait for its drain.
  // At file level everything pending is read.
  std::size_t take = pending_heredocs_.size();
  if (recursion_depth_ > 1) {
    take = 0;
    while (take < pending_heredocs_.size() &&
           pending_heredocs_[take].declaration_start >= statement.location.start)
      ++take;
  }
  if (take == 0) return;

  // Each body starts on the line after its introducer, as in Perl (a call
  // may continue over several lines after it), and after any body read before.
  std::size_t pos = heredoc_bodies_end_;
  for (std::size_t i = 0; i < take; ++i) {
    const PendingHeredoc& entry = pending_heredocs_[i];
    pos = std::max(pos, next_line_start(source_, entry.declaration_end));
    const std::size_t scan_start = pos;
    const HeredocContent body = read_body(source_, pos, entry);
    heredoc_bytes_scanned_ += pos - scan_start;
    if (!try_attach_at_node(statement, entry.declaration_start, entry.declaration_end, body))
      (void)try_attach_at_next_unresolved_node(statement, body);
    // At its introducer, as perl reports it: the body runs to the end of
    // the file, which is no help in finding the heredoc left open.
    if (!body.terminated) {
      record_error(ParseError::syntax_error(
          "Unterminated heredoc: " + (entry.terminator.empty() ? std::string("<empty>") : entry.terminator),
          entry.declaration_start));
    }
  }
  pending_heredocs_.erase(pending_heredocs_.begin(), pending_heredocs_.begin() + static_cast<std::ptrdiff_t>(take));
  heredoc_bodies_end_ = pos;
  heredoc_cursor_ = pos;
}

bool Parser::try_attach_at_node(Node& node, std::size_t declaration_start, std::size_t declaration_end,
                                const HeredocContent& body) {
  return attach_first(node, source_, body, [&](const Node& n, const kinds::Heredoc&) {
    return n.location.start == declaration_start && n.location.end == declaration_end;
  });
}

bool Parser::try_attach_at_next_unresolved_node(Node& node, const HeredocContent& body) {
  return attach_first(node, source_, body, [](const Node&, const kinds::Heredoc& h) {
    return h.content.empty() && !h.body_span.has_value();
  });
}

} // namespace vandrel::parser
