// Placement, classification and thinning of parse errors.
#include "documents/parse_error_diagnostics.hpp"

#include "base/line_index.hpp"
#include "base/utf16.hpp"
#include "parser/support/diagnostic_code.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vandrel::documents {
namespace {

using PE = parser::ParseError;

// Parser errors are turned into diagnostics in stages: a byte offset is chosen, converted to a
// line and UTF-16 column, then joined with a severity, code and message. Faults and warnings are
// gathered separately, sorted by offset, and only the faults are thinned. The functions keep no
// state between calls; the text, its line starts and the errors must all describe the same version
// of the document.
constexpr std::string_view kUnknownAttribute = "unknown subroutine attribute ':";
// Errors closer than this to the last one kept are taken as the same fault.
constexpr std::size_t kSameSiteBytes = 10;

// Keeps the byte offset beside the diagnostic, because sorting and thinning measure in bytes while
// the range holds only line and column.
struct Placed {
  std::size_t offset;
  StoreDiagnostic diagnostic;
};

} // namespace

StoreDiagnostic binary_content_diagnostic() {
  StoreDiagnostic d;
  d.severity = 3;
  d.source = "vandrel";
  d.message = std::string(kBinaryContentMessage);
  return d;
}

std::size_t parse_error_offset(const parser::ParseError& error, std::string_view text) {
  std::size_t offset = error.is<PE::UnexpectedEof>() ? text.size() : std::min(error.location(), text.size());
  if (offset == text.size() && offset > 0) {
    // Steps back over one line break at most: "a\r\n" goes from 3 to 2 to 1, just after the "a".
    // The repeated zero checks keep a text of a single "\n" from being read before its start.
    if (text[offset - 1] == '\n') --offset;
    if (offset > 0 && text[offset - 1] == '\r') --offset;
  }
  return offset;
}

LspRange parse_error_range(const parser::ParseError& error, std::string_view text, const base::LineStartsCache& lines) {
  const std::size_t offset = std::min(parse_error_offset(error, text), text.size());
  const std::size_t line = base::line_of_offset(lines.line_starts(), offset);
  const std::size_t start = lines.line_starts()[line];
  // A long line's ASCII run is counted eight bytes at a time: a keystroke's
  // error in a megabyte line is placed without decoding the line up to it.
  std::size_t ascii_end = start;
  // The bound keeps each eight-byte read before `offset`, and so inside the text; `memcpy` allows
  // any alignment.
  for (std::uint64_t word = 0; ascii_end + 8 <= offset; ascii_end += 8) {
    std::memcpy(&word, text.data() + ascii_end, 8);
    // The mask tests the top bit of all eight bytes, which UTF-8 sets in every non-ASCII byte. On
    // a hit `ascii_end` stays at the start of the word, and the byte loop finds the exact place.
    if (word & 0x8080808080808080ull) break;
  }
  while (ascii_end < offset && static_cast<unsigned char>(text[ascii_end]) < 0x80) ++ascii_end;
  // An ASCII byte is one UTF-16 unit, so only the rest is decoded. For an error at the "x" of "aé
  // x", byte 4, the run is 1 and "é " adds 2, giving column 3.
  const auto column = static_cast<std::uint32_t>(ascii_end - start + base::utf16_units_between(text, ascii_end, offset));
  const auto at_line = static_cast<std::uint32_t>(line);
  return {{at_line, column}, {at_line, column + 1}};
}

ParseErrorClass classify_parse_error(const parser::ParseError& error) {
  if (error.is<PE::UnexpectedEof>()) return {1, "PL003"};
  const auto* s = error.get_if<PE::SyntaxError>();
  if (!s) return {1, "PL001"};
  const auto code = parser::DiagnosticCode::from_message(s->message);
  // A warning lowers only the severity; the code is chosen separately, so an unknown attribute
  // whose message names no code is still "PL002".
  const bool warning = (code && *code == parser::DiagnosticCode::PL302) || error.is_nested_quantifier_note() ||
                       s->message.starts_with(kUnknownAttribute);
  return {warning ? 2 : 1, std::string(code ? code->as_str() : "PL002")};
}

std::string parse_error_message(const parser::ParseError& error) {
  if (error.is<PE::UnexpectedEof>()) return "Unexpected end of input";
  if (const auto* t = error.get_if<PE::UnexpectedToken>()) return "Expected " + t->expected + ", found " + t->found;
  if (const auto* s = error.get_if<PE::SyntaxError>()) return s->message;
  if (const auto* l = error.get_if<PE::LexerError>()) return l->message;
  return error.display();
}

std::vector<StoreDiagnostic> parse_error_diagnostics(const std::vector<parser::ParseError>& errors,
                                                     std::string_view text, const base::LineStartsCache& lines,
                                                     const ParseErrorHint& hint) {
  std::vector<Placed> faults;
  std::vector<Placed> warnings;
  for (const parser::ParseError& error : errors) {
    Placed p{parse_error_offset(error, text), {}};
    StoreDiagnostic& d = p.diagnostic;
    d.range = parse_error_range(error, text, lines);
    ParseErrorClass cls = classify_parse_error(error);
    d.severity = cls.severity;
    d.code = std::move(cls.code);
    d.source = "vandrel";
    d.message = parse_error_message(error);
    if (hint) {
      // The hint receives the message before the suggestion is appended to it.
      if (auto suggestion = hint(error, d.message)) d.message += "\nSuggestion: " + *suggestion;
    }
    (d.severity == 1 ? faults : warnings).push_back(std::move(p));
  }
  const auto by_offset = [](const Placed& a, const Placed& b) { return a.offset < b.offset; };
  // Stability matters: of several faults at one offset, the one reported first sorts first and
  // survives the thinning.
  std::stable_sort(faults.begin(), faults.end(), by_offset);
  std::stable_sort(warnings.begin(), warnings.end(), by_offset);
  std::vector<StoreDiagnostic> out;
  out.reserve(faults.size() + warnings.size());
  // Empty until a fault is kept, so one at offset 0 is not mistaken for a repeat.
  std::optional<std::size_t> last_kept;
  for (auto& p : faults) {
    // Distance is measured from the last fault kept, not the last one seen: with faults at 5, 12
    // and 16, 12 is dropped (at most 15) and 16 is kept.
    if (last_kept && p.offset <= *last_kept + kSameSiteBytes) continue;
    last_kept = p.offset;
    out.push_back(std::move(p.diagnostic));
  }
  for (auto& p : warnings) out.push_back(std::move(p.diagnostic));
  return out;
}

std::optional<Publication> fast_parse_error_publication(const std::string& uri, const DocumentState& doc,
                                                        const ParseErrorHint& hint) {
  if (doc.parse_errors.empty()) return std::nullopt;
  return Publication{uri, doc.version, parse_error_diagnostics(doc.parse_errors, doc.text, doc.line_starts, hint)};
}

FullDiagnosticsRoute full_diagnostics_route(std::uint64_t debounce_window_ms, bool debouncer_running) {
  // Either condition is enough: a non-zero window without a running debouncer still publishes at
  // once.
  return debounce_window_ms == 0 || !debouncer_running ? FullDiagnosticsRoute::PublishNow
                                                       : FullDiagnosticsRoute::Debounce;
}

} // namespace vandrel::documents
