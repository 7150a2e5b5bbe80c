// The records of the core's diagnostics calls (`Core::document_findings`,
// `workspace_findings` and the rest): one document's findings as internal
// records (byte ranges into the snapshot's text), for the protocol layer to
// place and word as a push, a document pull or a workspace pull asks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "documents/document_snapshot.hpp"
#include "documents/publication.hpp"
#include "ide/critic/native_registry.hpp"
#include "ide/diagnostics/diagnostic.hpp"
#include "server/caches/critic_service.hpp"

namespace vandrel::parser { class ParseError; }

namespace vandrel::server {

using DeadCodeFolds = std::vector<std::pair<std::size_t, std::size_t>>;

// The findings of one open document, all against `doc`'s text.
struct DocumentFindings {
  documents::SharedSnapshot doc;
  // Parse errors placed, classified and thinned as every tier shows them.
  std::vector<documents::StoreDiagnostic> parse_errors;
  // The rest only for a document with a syntax tree:
  // the provider's findings with dead code folded in (one finding per fact),
  // read through `native_list()`: a run with nothing to fold into them
  // shares the list it keeps for code actions (`shared_native`) instead of
  // copying a large file's thousand findings, and `own_native()` makes
  // `native` the list's own copy for a change;
  ide::diagnostics::DiagnosticList native;
  std::shared_ptr<const ide::diagnostics::DiagnosticList> shared_native;
  const ide::diagnostics::DiagnosticList& native_list() const { return shared_native ? *shared_native : native; }
  ide::diagnostics::DiagnosticList& own_native() {
    if (shared_native) {
      native = *shared_native;
      shared_native.reset();
    }
    return native;
  }
  // the native critic's findings (engine "native"), or else the built-in
  // policies' violations;
  std::vector<ide::critic::CriticFinding> native_critic;
  ide::diagnostics::DiagnosticList builtin_critic;
  // perlcritic's, from its cache or the run waited for.
  ide::diagnostics::DiagnosticList external;
  // Dead code counts uses across the workspace, so it is left out while the
  // index is being built. Settled: the index also
  // held this very text, so the dead-code findings stay what they are until
  // a text changes; `dead_code_key` names them (see `dead_code_key`).
  bool dead_code_settled = false;
  std::string dead_code_key;
  // The ranges of the scope findings an unused-variable hint folds into:
  // a hint there changes nothing the editor sees.
  DeadCodeFolds dead_code_folds;
};

// How a document's perlcritic findings are asked for: a pull waits for the
// run; a push takes what is cached and, when a run starts, hears
// `on_ready` once its findings are in.
struct FindingsRequest {
  CriticSide side = CriticSide::Pull;
  bool wait = true;
  std::function<void()> on_ready = {};
  base::CancelToken cancel = {}; // ends a pull's wait for perlcritic
};

// A document pull: the URI as sent and the result identifier the editor
// holds, if any.
struct PullQuery {
  std::string uri;
  std::optional<std::string> previous_result_id;
  base::CancelToken cancel = {};
};

struct PulledDiagnostics {
  enum class Kind : std::uint8_t {
    NotOpen,   // no such open document: an empty full report
    Unchanged, // the editor holds these very findings: nothing was computed
    Full,      // `findings`
    Stale,     // the document changed while they were computed
    Cancelled, // the request was cancelled while perlcritic ran
  };
  Kind kind = Kind::NotOpen;
  std::string result_id; // the MD5 of the text, as 32 lower-case hex digits
  DocumentFindings findings;
};

// One open document of a workspace pull, reported under the URI the editor
// opened it by: unchanged (the editor's result identifier matches), or its
// parse errors and one list of every other finding, folded.
struct WorkspaceDocumentFindings {
  std::string uri;
  std::int32_t version = 0;
  std::string result_id;
  bool unchanged = false;
  documents::SharedSnapshot doc;
  std::vector<documents::StoreDiagnostic> parse_errors;
  ide::diagnostics::DiagnosticList list;
};

// The result identifier of pulled diagnostics: the MD5 digest of the
// document text as 32 lower-case hexadecimal digits, so a document pull and
// a workspace pull give the same text the same identifier.
std::string diagnostic_result_id(std::string_view text);

// One string per set of dead-code findings as the editor sees them (those
// folded into a finding at one of `folds` left out): equal sets, equal keys.
std::string dead_code_key(std::span<const ide::diagnostics::Diagnostic> dead_code, const DeadCodeFolds& folds);

// The hint of a parse error's message, as every tier words it.
std::optional<std::string> parse_error_hint(const parser::ParseError& error, std::string_view message);

} // namespace vandrel::server
