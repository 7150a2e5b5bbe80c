// Pulled diagnostics: `textDocument/diagnostic` (one open document, a full
// report with its result identifier or "unchanged") and
// `workspace/diagnostic` (every open document with a syntax tree). Both
// work on snapshots with no lock held; an edit during a document pull
// answers -32802 with `retriggerRequest`, so the editor asks again rather
// than clearing its list.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "documents/document_snapshot.hpp"
#include "ide/diagnostics/diagnostic.hpp"
#include "lsp/diagnostics/critic_service.hpp"
#include "lsp/dispatch/handler.hpp"
#include "lsp/protocol/pull_diagnostics.hpp"

namespace vandrel::lsp {

// How internal records become pull records: the document pull's own
// collection ("PerlCritic" category, its fixable set,
// Markdown `messageMarkup`), the built-in policies inside it (source
// "vandrel", no markup), or the plain pull form of the workspace pull and
// of the extra findings of a document report.
enum class PullStyle : std::uint8_t { Collection, Builtin, Plain };

std::vector<protocol::LspDiagnostic> pull_records(const ide::diagnostics::DiagnosticList& list, PullStyle style,
                                                  const std::string& uri, std::string_view text,
                                                  const base::LineStartsCache& lines, bool markup);

// The items of a document's full report (without the external perlcritic
// findings): its parse errors, the provider's findings with dead code
// folded in (one finding per fact) and the critic's.
std::vector<protocol::LspDiagnostic> collect_pull_diagnostics(LspServer& server, const std::string& uri,
                                                              const documents::DocumentSnapshot& doc, bool markup);

// The one list of a document's findings, pulled or pushed alike: the above
// and perlcritic's. `wait` blocks for a perlcritic run (pulls); without it
// `on_ready` is called once a started run's findings are in (pushes).
std::vector<protocol::LspDiagnostic> document_diagnostic_items(LspServer& server, const std::string& uri,
                                                               const documents::DocumentSnapshot& doc, bool markup,
                                                               CriticSide side, bool wait,
                                                               std::function<void()> on_ready = {});

HandlerOutcome handle_document_diagnostic_dispatch(RequestContext& ctx, HandlerArgs args);
HandlerOutcome handle_workspace_diagnostic_dispatch(RequestContext& ctx, HandlerArgs args);

} // namespace vandrel::lsp
