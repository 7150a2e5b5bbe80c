// Parse errors as diagnostics: where each is shown, how severe it is and
// which are kept. One rule for every caller that shows a parse error — the
// fast tier pushed right after a parse, the full set, and the command-line
// check — so an editor and `--check` always point at the same place. Pure
// functions over a text and its errors.
#pragma once

#include "base/line_starts_cache.hpp"
#include "documents/document_state.hpp"
#include "documents/publication.hpp"
#include "parser/syntax/parse_error.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::documents {

// A one-line suggestion for an error and the message built for it, or none.
using ParseErrorHint = std::function<std::optional<std::string>(const parser::ParseError&, std::string_view)>;

// The byte offset where `error` is shown in `text`: its own location
// (clamped to the text), the end of the text for an unexpected end of
// input. An offset at the end of a text that ends with a line break moves
// before that break, onto the last line, which is the line perl names for
// what is left open at the end of a file (and one an editor shows).
std::size_t parse_error_offset(const parser::ParseError& error, std::string_view text);

// The protocol range of `error`: from the position of `parse_error_offset`
// (UTF-16 column) to one unit to its right on the same line. `lines` is the
// line-start index of `text`.
LspRange parse_error_range(const parser::ParseError& error, std::string_view text, const base::LineStartsCache& lines);

// Severity and code of a parse error. Errors are what perl itself rejects
// (severity 1); the parser's findings on code perl accepts — a nested
// quantifier in a regular expression, an invalid prototype character, an
// unknown subroutine attribute — are warnings (severity 2). Codes: "PL003"
// for an unexpected end of input; for a syntax error the code its message
// names, else "PL002"; "PL001" for the rest.
struct ParseErrorClass {
  int severity = 1;
  std::string code;
};
ParseErrorClass classify_parse_error(const parser::ParseError& error);

// The message shown for an error: "Unexpected end of input", "Expected {},
// found {}" for an unexpected token, the stored message of a syntax or
// lexer error, the display text of every other kind.
std::string parse_error_message(const parser::ParseError& error);

// The diagnostics of `errors` over `text`: each placed, classified and
// worded as above (with the hint's "\nSuggestion: " line when `hint` gives
// one), then thinned: of the errors (severity 1) at nearly the same place —
// within 10 bytes of the last one kept, in text order — only the first is
// kept, since one fault often leaves several; warnings are all kept. Errors
// come first, in text order, then the warnings in text order.
std::vector<StoreDiagnostic> parse_error_diagnostics(const std::vector<parser::ParseError>& errors,
                                                     std::string_view text, const base::LineStartsCache& lines,
                                                     const ParseErrorHint& hint = {});

// The fast publication of `doc` for `uri` (as the client sent it), with the
// document's version; none when the document has no parse errors (the fast
// tier never sends an empty list).
std::optional<Publication> fast_parse_error_publication(const std::string& uri, const DocumentState& doc,
                                                        const ParseErrorHint& hint = {});

// Where the full diagnostic set goes after a parse: computed and published
// at once (no window, or no debouncer running), or handed to the debouncer.
enum class FullDiagnosticsRoute : std::uint8_t { PublishNow, Debounce };
FullDiagnosticsRoute full_diagnostics_route(std::uint64_t debounce_window_ms, bool debouncer_running);

} // namespace vandrel::documents
