// Pulled diagnostics: `textDocument/diagnostic` (one open document, a full
// report with its result identifier or "unchanged") and
// `workspace/diagnostic` (every open document with a syntax tree). Both
// work on snapshots with no lock held; an edit during a document pull
// answers -32802 with `retriggerRequest`, so the editor asks again rather
// than clearing its list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "documents/document_snapshot.hpp"
#include "ide/diagnostics/diagnostic.hpp"
#include "lsp/dispatch/handler.hpp"
#include "lsp/protocol/pull_diagnostics.hpp"

namespace vandrel::lsp {

// How internal records become pull records: the document pull's own
// collection (suggestion line, "PerlCritic" category, its fixable set,
// Markdown `messageMarkup`), the built-in policies inside it (source
// "vandrel", no markup), or the plain pull form of the workspace pull and
// of the extra findings of a document report.
enum class PullStyle : std::uint8_t { Collection, Builtin, Plain };

std::vector<protocol::LspDiagnostic> pull_records(const ide::diagnostics::DiagnosticList& list, PullStyle style,
                                                  const std::string& uri, std::string_view text,
                                                  const base::LineStartsCache& lines, bool markup);

// The items of a document's full report (without the external perlcritic
// findings): its parse errors, the provider's findings and the critic's.
std::vector<protocol::LspDiagnostic> collect_pull_diagnostics(LspServer& server, const std::string& uri,
                                                              const documents::DocumentSnapshot& doc, bool markup);

HandlerOutcome handle_document_diagnostic_dispatch(RequestContext& ctx, HandlerArgs args);
HandlerOutcome handle_workspace_diagnostic_dispatch(RequestContext& ctx, HandlerArgs args);

} // namespace vandrel::lsp
