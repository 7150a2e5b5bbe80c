/*
 * Turns stored parse errors into protocol diagnostics, one for each error and in the same order. A
 * first pass picks a byte offset for each error, one call converts the whole batch to line and
 * character, and a second pass joins each position with its message and optional hint. The two
 * passes are tied by index alone, so neither may skip or reorder an error.
 */
#include "lsp/diagnostics/syntax_only.hpp"

#include "lsp/diagnostics/positions.hpp"
#include "server/features/diagnostics.hpp"

namespace vandrel::lsp {

namespace {

using PE = parser::ParseError;

// Where a syntax-only error is shown: the end of input at the end of the
// text; an error that names its place (an unexpected token, a syntax
// error, a recovery) there; the rest at the start.
std::size_t syntax_only_offset(const PE& error, std::size_t text_size) {
  if (error.is<PE::UnexpectedEof>()) return text_size;
  // The clamp keeps a location past the text inside it: 120 in a text of 100 gives 100.
  if (error.is<PE::UnexpectedToken>() || error.is<PE::SyntaxError>() || error.is<PE::Recovered>())
    return std::min(error.location(), text_size);
  return 0;
}

// Errors without a wording of their own here fall through to `display()`. An expected `;` and a
// found `}` give "Expected ;, found }".
std::string syntax_only_message(const PE& error) {
  if (error.is<PE::UnexpectedEof>()) return "Unexpected end of input";
  if (const auto* t = error.get_if<PE::UnexpectedToken>()) return "Expected " + t->expected + ", found " + t->found;
  if (const auto* s = error.get_if<PE::SyntaxError>()) return s->message;
  if (const auto* l = error.get_if<PE::LexerError>()) return l->message;
  return error.display();
}

} // namespace

std::vector<protocol::LspDiagnostic> syntax_only_lsp_diagnostics(const std::vector<parser::ParseError>& errors,
                                                                 std::string_view text,
                                                                 const base::LineStartsCache& lines) {
  std::vector<std::size_t> offsets;
  offsets.reserve(errors.size());
  for (const auto& e : errors) offsets.push_back(syntax_only_offset(e, text.size()));
  const auto positions = positions_of_offsets(offsets, text, lines);
  std::vector<protocol::LspDiagnostic> out;
  out.reserve(errors.size());
  for (std::size_t i = 0; i < errors.size(); ++i) {
    protocol::LspDiagnostic d;
    d.range.start = {positions[i].line, positions[i].character};
    d.range.end = {positions[i].line, positions[i].character + 1};
    d.severity = 1;
    d.code = "PL001";
    d.source = "vandrel";
    d.message = syntax_only_message(errors[i]);
    // The hint is worked out from the bare message, before the suggestion is appended to it.
    if (auto hint = server::parse_error_hint(errors[i], d.message)) d.message += "\nSuggestion: " + *hint;
    out.push_back(std::move(d));
  }
  return out;
}

} // namespace vandrel::lsp
