// Parse errors to fast diagnostics, positions through the document's line
// starts over its rope.
#include "documents/parse_error_diagnostics.hpp"

namespace vandrel::documents {

StoreDiagnostic binary_content_diagnostic() {
  StoreDiagnostic d;
  d.severity = 3;
  d.source = "vandrel";
  d.message = std::string(kBinaryContentMessage);
  return d;
}

ParseErrorSite parse_error_site(const parser::ParseError& error, std::size_t text_len) {
  using PE = parser::ParseError;
  if (error.is<PE::UnexpectedEof>()) return {"Unexpected end of input", text_len};
  if (const auto* t = error.get_if<PE::UnexpectedToken>()) {
    return {"Expected " + t->expected + ", found " + t->found, t->location};
  }
  if (const auto* s = error.get_if<PE::SyntaxError>()) return {s->message, s->location};
  if (const auto* l = error.get_if<PE::LexerError>()) return {l->message, 0};
  return {error.display(), 0};
}

std::optional<Publication> fast_parse_error_publication(const std::string& uri, const DocumentState& doc,
                                                        const ParseErrorHint& hint) {
  if (doc.parse_errors.empty()) return std::nullopt;
  Publication pub;
  pub.uri = uri;
  pub.version = doc.version;
  pub.diagnostics.reserve(doc.parse_errors.size());
  for (const parser::ParseError& error : doc.parse_errors) {
    ParseErrorSite site = parse_error_site(error, doc.text.size());
    if (hint) {
      if (auto suggestion = hint(error, site.message)) site.message += "\nSuggestion: " + *suggestion;
    }
    const base::LineCol at = doc.line_starts.offset_to_position_rope(doc.rope, site.offset);
    StoreDiagnostic d;
    d.range.start = {at.line, at.column};
    d.range.end = {at.line, at.column + 1};
    d.severity = 1;
    d.code = "PL001";
    d.source = "zaru-rizide";
    d.message = std::move(site.message);
    pub.diagnostics.push_back(std::move(d));
  }
  return pub;
}

FullDiagnosticsRoute full_diagnostics_route(std::uint64_t debounce_window_ms, bool debouncer_running) {
  return debounce_window_ms == 0 || !debouncer_running ? FullDiagnosticsRoute::PublishNow
                                                       : FullDiagnosticsRoute::Debounce;
}

} // namespace vandrel::documents
