// The syntax check mode. A file fails when the parser records any error,
// including ones it recovered from: reporting "ok" for a broken file would be
// a failure passed off as success. Findings on code perl accepts (warnings,
// such as a nested quantifier) fail nothing. The error reported is the one
// an editor shows first: the earliest in the text.
#include "app/batch/check.hpp"

#include "app/batch/file_text.hpp"
#include "base/line_starts_cache.hpp"
#include "base/rope.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "documents/parse_error_diagnostics.hpp"
#include "parser/parse.hpp"

#include <algorithm>

namespace vandrel::app {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

} // namespace

// Picks the hint by searching the parser's own wording for fragments, so rewording an expected or
// found text can silently drop or change a hint. The first match wins: an expected text naming
// both ';' and '}' yields the semicolon hint. Errors of other kinds, and texts that match nothing,
// get no hint.
std::optional<std::string> suggestion_for(const parser::ParseError& error) {
  if (auto* d = error.get_if<parser::ParseError::UnclosedDelimiter>()) {
    std::string delimiter;
    // The delimiter is encoded as UTF-8, so one outside ASCII still prints as a whole character.
    base::append_utf8(delimiter, d->delimiter);
    return "add closing '" + delimiter + "' to complete the literal";
  }
  const auto* e = error.get_if<parser::ParseError::UnexpectedToken>();
  if (e == nullptr) return std::nullopt;
  const std::string_view expected = e->expected;
  const std::string_view found = e->found;
  if (contains(expected, ";")) return "add a semicolon ';' at the end of the statement";
  if (contains(expected, "}")) return "add a closing brace '}' to end the block";
  if (contains(expected, ")")) return "add a closing parenthesis ')' to end the group";
  if (contains(expected, "]")) return "add a closing bracket ']' to end the array";
  // Both halves must match: a missing expression before some other token falls through to the
  // tests below.
  if (contains(expected, "expression") && contains(found, "=>")) {
    return "'=>' (fat arrow) is not valid here; did you forget a value before it?";
  }
  if (contains(expected, "expression") && contains(found, "->")) {
    return "'->' (arrow) is not valid here; did you forget the object or reference before it?";
  }
  // Only this test ignores case; the ones above match the text exactly.
  if (contains(base::ascii_lower(expected), "variable")) {
    return "expected a variable like $foo, @bar, or %hash after the declaration keyword";
  }
  return std::nullopt;
}

// Line and column stay zero-based here; run_check adds one when printing them.
ErrorContext build_error_context(std::string_view text, const parser::ParseError& error) {
  ErrorContext context{error, 0, 0, {}, suggestion_for(error)};
  // The editor's placement, so that both name the same line and column.
  const base::LineStartsCache lines{base::Rope(text)};
  const documents::LspRange range = documents::parse_error_range(error, text, lines);
  context.line = range.start.line;
  context.column = range.start.character;
  // The excerpt uses the same line model as the position: LF, CR LF, CR.
  if (range.start.line < lines.line_count()) {
    const std::size_t start = lines.line_starts()[range.start.line];
    // Stopping at either line-end byte keeps a carriage return out of the excerpt: for "foo(\r\n"
    // it is "foo(".
    std::size_t end = start;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    context.source_line = std::string(text.substr(start, end - start));
  }
  return context;
}

// Scans the whole list instead of taking its head, since the earliest fault in the text need not
// be listed first. Only severity 1, the error level of LSP, counts. The strict comparison keeps
// the first listed on a tie: offsets 40, 12, 12 give the second entry. The result is a copy, so it
// does not depend on the list staying alive.
std::optional<parser::ParseError> first_fault(std::string_view text, const std::vector<parser::ParseError>& errors) {
  const parser::ParseError* first = nullptr;
  std::size_t first_offset = 0;
  for (const auto& error : errors) {
    if (documents::classify_parse_error(error).severity != 1) continue;
    const std::size_t offset = documents::parse_error_offset(error, text);
    if (!first || offset < first_offset) {
      first = &error;
      first_offset = offset;
    }
  }
  if (!first) return std::nullopt;
  return *first;
}

// Returns true on failure, which includes being given no files. An unreadable file counts as
// checked and failed but does not stop the run: with one good, one broken and one unreadable file
// the summary reads "3 files checked, 2 with errors".
bool run_check(std::string_view program_name, const std::vector<std::string>& files, std::ostream& out,
               std::ostream& err) {
  if (files.empty()) {
    err << "Usage: " << program_name << " --check <file.pl> [file2.pm ...]\n"
        << "No files specified.\n";
    return true;
  }
  std::size_t checked = 0;
  std::size_t failed = 0;
  for (const std::string& file : files) {
    ++checked;
    auto text = read_utf8_file(file);
    // Read failures go to the error stream, while verdicts on file contents go to the output
    // stream.
    if (!text) {
      err << file << ": error reading file: " << text.error() << '\n';
      ++failed;
      continue;
    }
    const parser::ParseOutcome output = parser::parse(text.value());
    const auto fault = first_fault(text.value(), output.errors);
    if (!fault) {
      out << file << ": ok\n";
      continue;
    }
    ++failed;
    const ErrorContext context = build_error_context(text.value(), *fault);
    out << file << ": FAIL - " << context.error.display() << '\n';
    out << "  --> line " << context.line + 1 << ", column " << context.column + 1 << '\n';
    // A fault on an empty line, or on a line past the last, leaves no excerpt, so only the
    // position is printed.
    if (!context.source_line.empty()) {
      const std::string number = std::to_string(context.line + 1);
      out << "  " << number << " | " << context.source_line << '\n';
      out << "  " << std::string(number.size(), ' ') << " | " << std::string(context.column, ' ') << "^\n";
    }
    if (context.suggestion) out << "  help: " << *context.suggestion << '\n';
  }
  // A single file's own line already says everything, so the totals appear only for two or more.
  if (files.size() > 1) out << '\n' << checked << " files checked, " << failed << " with errors\n";
  out.flush();
  return failed > 0;
}

} // namespace vandrel::app
