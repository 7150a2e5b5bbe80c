// Heredoc introducers: the label and flags of "<<~\"EOT\"" and friends, and
// queueing the declaration until the statement ends and its body is read.
#include "parser/grammar/parser.hpp"

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace vandrel::parser {

namespace {

// `text` is at least two bytes, starts and ends with `quote`.
bool quoted_with(std::string_view text, char quote) {
  // The size test keeps a lone quote from matching as both opener and closer. `inside_quotes`
  // relies on it, because `size() - 2` would wrap around for shorter text.
  return text.size() >= 2 && text.front() == quote && text.back() == quote;
}

std::string_view inside_quotes(std::string_view text) { return text.substr(1, text.size() - 2); }

} // namespace

HeredocDelimiter parse_heredoc_delimiter(std::string_view introducer_text) {
  HeredocDelimiter out;
  std::size_t i = 0;
  // Steps over two whole characters without checking that they are `<<`; the caller must pass text
  // that begins at the introducer.
  for (int k = 0; k < 2 && i < introducer_text.size(); ++k) i += base::decode_utf8(introducer_text, i).len;
  if (i < introducer_text.size() && introducer_text[i] == '~') {
    out.indented = true;
    ++i;
  }
  // Trimming comes before the quote tests, so `<<~ "EOT"` still reaches the double-quote branch.
  const std::string_view rest = base::trim(introducer_text.substr(i), base::unicode_white_space);

  out.interpolated = true;
  // With no label the delimiter stays empty and the body counts as interpolated.
  if (rest.empty() || rest.front() == ';') return out;
  if (quoted_with(rest, '"')) {
    out.delimiter = heredoc_label(inside_quotes(rest), '"');
  } else if (quoted_with(rest, '\'')) {
    out.delimiter = heredoc_label(inside_quotes(rest), '\'');
    out.interpolated = false;
  } else if (rest.front() == '\\') {
    // `<<\EOT` gives the label `EOT`; the backslash acts like single quotes and turns
    // interpolation off.
    out.delimiter = std::string(rest.substr(1));
    out.interpolated = false;
  } else if (quoted_with(rest, '`')) {
    out.delimiter = heredoc_label(inside_quotes(rest), '`');
    out.command = true;
  } else {
    // A bare label, or an unclosed quote kept as written.
    out.delimiter = std::string(rest);
  }
  return out;
}

HeredocQuoteKind map_heredoc_quote_kind(std::string_view introducer_text) {
  std::string_view rest = introducer_text;
  while (!rest.empty() && rest.front() == '<') rest.remove_prefix(1);
  while (!rest.empty() && rest.front() == '~') rest.remove_prefix(1);
  rest = base::trim(rest, base::unicode_white_space);
  if (rest.empty()) return HeredocQuoteKind::Bare;
  // A lone quote counts as closed by itself here.
  const char first = rest.front();
  const char last = rest.back();
  if (first == '"' && last == '"') return HeredocQuoteKind::Double;
  if (first == '\'' && last == '\'') return HeredocQuoteKind::Single;
  // Needs no closing character, unlike the quoted forms: the backslash alone decides the kind.
  if (first == '\\') return HeredocQuoteKind::Single;
  if (first == '`' && last == '`') return HeredocQuoteKind::Command;
  return HeredocQuoteKind::Bare;
}

std::string heredoc_label(std::string_view quoted_text, char quote) {
  std::string out;
  out.reserve(quoted_text.size());
  for (std::size_t i = 0; i < quoted_text.size(); ++i) {
    // Drops a backslash only before the enclosing quote: with `"`, `A\"B` becomes `A"B`, while
    // `A\nB` and a trailing backslash stay as written.
    if (quoted_text[i] == '\\' && i + 1 < quoted_text.size() && quoted_text[i + 1] == quote) ++i;
    out += quoted_text[i];
  }
  return out;
}

void Parser::push_heredoc_decl(std::string label, bool indented, HeredocQuoteKind quote_kind, std::size_t start,
                               std::size_t end) {
  // With 100 entries waiting, the next declaration is dropped and only the error remains; parsing
  // goes on.
  if (pending_heredocs_.size() >= kMaxPendingHeredocDecls) {
    record_error(ParseError::syntax_error(
        "Heredoc depth limit exceeded (max " + std::to_string(kMaxPendingHeredocDecls) + ")", start));
    return;
  }
  PendingHeredoc pending;
  pending.declaration_start = start;
  pending.declaration_end = end;
  pending.terminator = std::move(label);
  pending.indented = indented;
  pending.quote_kind = quote_kind;
  // Perl lays out bodies in the order of their introducers, so entries are appended in call order.
  pending_heredocs_.push_back(std::move(pending));
}

} // namespace vandrel::parser
