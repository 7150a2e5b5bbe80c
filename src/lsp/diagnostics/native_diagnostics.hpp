// The native part of a document's full diagnostic set: the diagnostics
// provider (with the document's module resolver and include paths) and
// dead code over the workspace index, converted to the pushed form. Runs
// on the publishing thread with no lock held: the caller copies the
// document first. Never on a keystroke's path.
#pragma once

#include "documents/publication.hpp"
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

namespace vandrel::lsp {

class LspServer;

// The one-line hint of a parse error (for the fast parse-error tier).
std::optional<std::string> parse_error_hint(const parser::ParseError& error, std::string_view message);

// The document's lint, scope and dead-code findings. Its parse errors are
// not among them: the caller shows those as the fast tier does, so both
// tiers (and `--check`) point at the same place with the same words.
std::vector<documents::StoreDiagnostic> native_diagnostics(LspServer& server, const std::string& uri,
                                                           std::string_view text, const parser::Node& tree,
                                                           const base::LineStartsCache& lines);

} // namespace vandrel::lsp
