// The native part of a document's full diagnostic set: the diagnostics
// provider (with the document's module resolver and include paths) and
// dead code over the workspace index, converted to the pushed form. Runs
// on the publishing thread with no lock held: the caller copies the
// document first. Never on a keystroke's path.
#pragma once

#include "documents/publication.hpp"
#include "ide/diagnostics/diagnostic.hpp"
#include "parser/syntax/parse_error.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::base {
class LineStartsCache;
}
namespace vandrel::parser {
class Node;
}

namespace vandrel::semantic {
struct ScopeIssue;
} // namespace vandrel::semantic

namespace vandrel::lsp {

class LspServer;

// The one-line hint of a parse error (for the fast parse-error tier).
std::optional<std::string> parse_error_hint(const parser::ParseError& error, std::string_view message);

// The document's lint, scope and dead-code findings. Its parse errors are
// not among them: the caller shows those as the fast tier does, so both
// tiers (and `--check`) point at the same place with the same words.
// The same as internal records (byte ranges), for callers that add to them;
// the dead-code findings last unless left out (`dead_code_list` gives them).
// `scope_issues`, when given, receives the scope analysis made on the way.
ide::diagnostics::DiagnosticList native_diagnostic_list(LspServer& server, const std::string& uri,
                                                        std::string_view text, const parser::Node& tree,
                                                        bool with_dead_code = true,
                                                        std::vector<semantic::ScopeIssue>* scope_issues = nullptr);
ide::diagnostics::DiagnosticList dead_code_list(LspServer& server, const std::string& uri, std::string_view text,
                                                const parser::Node& tree);

// Internal records in the pushed form: positions, and the pushed sources
// ("vandrel-critic" for a native critic rule, else "vandrel").
std::vector<documents::StoreDiagnostic> store_diagnostics(const ide::diagnostics::DiagnosticList& list,
                                                          std::string_view text, const base::LineStartsCache& lines);

// Protocol positions of byte offsets of one text, in the given order.
std::vector<documents::LspPosition> positions_of_offsets(const std::vector<std::size_t>& offsets,
                                                         std::string_view text, const base::LineStartsCache& lines);

std::vector<documents::StoreDiagnostic> native_diagnostics(LspServer& server, const std::string& uri,
                                                           std::string_view text, const parser::Node& tree,
                                                           const base::LineStartsCache& lines);

} // namespace vandrel::lsp
