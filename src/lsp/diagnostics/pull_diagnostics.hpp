// Pulled diagnostics: `textDocument/diagnostic` (one open document, a full
// report with its result identifier or "unchanged") and
// `workspace/diagnostic` (every open document with a syntax tree). Both
// work on snapshots with no lock held; an edit during a document pull
// answers -32802 with `retriggerRequest`, so the editor asks again rather
// than clearing its list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/diagnostics/publication_text.hpp"
#include "lsp/dispatch/handler.hpp"
#include "lsp/protocol/pull_diagnostics.hpp"
#include "server/features/diagnostics.hpp"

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

// The one list of a document's findings, pulled or pushed alike: its parse
// errors, the provider's findings, the critic's and perlcritic's.
std::vector<protocol::LspDiagnostic> document_diagnostic_items(const server::DocumentFindings& findings,
                                                               const std::string& uri, bool markup);

// What one pushed set of a document wrote for each of the provider's
// findings, kept to write the document's next set from: a finding that
// reads the same as one written before (code, message, severity and tags,
// with no related places) is copied from the earlier text, whole when its
// placed range is the same too, else with its range written again, so an
// edit pays for the findings it changed, and findings it moved by lines
// cost a range each. Holds the current publication only.
struct PublishedFindings {
  // Shared with the notification that sent it.
  std::shared_ptr<const std::string> text;
  // Each finding's fields, one after another, byte for byte comparable.
  std::string keys;
  struct Item {
    std::uint32_t key_at = 0;
    std::uint32_t key_size = 0;
    bool reusable = false;
    PublicationText::Pieces pieces;
    protocol::Range range; // as placed and written
  };
  std::vector<Item> items; // in the order they were written
};

// The pushed publication of those findings (no markup) as params text:
// byte for byte `publication_params_text` of `document_diagnostic_items`,
// written without a record for each of the provider's findings. `last`
// (may be null): what the document's previous set wrote; `written` (may
// be null) receives what this one wrote, for the next.
std::shared_ptr<const std::string> document_publication_text(const server::DocumentFindings& findings, const std::string& uri,
                                      std::int32_t version, const PublishedFindings* last = nullptr,
                                      std::shared_ptr<const PublishedFindings>* written = nullptr);

HandlerOutcome handle_document_diagnostic_dispatch(RequestContext& ctx, HandlerArgs args);
HandlerOutcome handle_workspace_diagnostic_dispatch(RequestContext& ctx, HandlerArgs args);

} // namespace vandrel::lsp
