// The fast diagnostic tier: a parsed document's parse errors as diagnostics
// (code "PL001", source "zaru-rizide", severity 1, one column wide), built
// right after the parse so syntax errors show without waiting for the full
// set; and the routing decision of the full, debounced set. Pure functions
// over a document record.
#pragma once

#include "documents/document_state.hpp"
#include "documents/publication.hpp"
#include "parser/syntax/parse_error.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::documents {

// A one-line suggestion for an error and the message built for it, or none.
using ParseErrorHint = std::function<std::optional<std::string>(const parser::ParseError&, std::string_view)>;

// The message and byte offset of one error: "Unexpected end of input" at the
// end of the text, "Expected {}, found {}" and syntax errors at their
// location, lexer errors and every other kind (display text) at 0.
struct ParseErrorSite {
  std::string message;
  std::size_t offset = 0;
};
ParseErrorSite parse_error_site(const parser::ParseError& error, std::size_t text_len);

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
