// Go to definition: where the thing under the cursor is defined, in the same
// file, in the workspace index or in a module on the include path. Plain
// records in and out; the caller hands over copies (or references it keeps
// alive) of the document's text and tree, so no lock is held here. Safe on
// any thread; long loops poll the caller's cancel flag and give up empty.
#pragma once

#include "base/cancel_token.hpp"
#include "base/wire_location.hpp"
#include "ide/navigation/live_cutover.hpp"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::parser {
class Node;
}
namespace vandrel::semantic {
struct SymbolKey;
class SymbolTable;
class ImportTable;
}
namespace vandrel::semantic::model {
class SemanticAnalyzer;
}
namespace vandrel::semantic::classes {
struct ClassModel;
}
namespace vandrel::semantic::types {
struct TypeEnvironment;
}
namespace vandrel::workspace {
class WorkspaceIndex;
namespace installed {
class InstalledClasses;
}
}

namespace vandrel::ide::navigation {

class ExportStatementsCache;

// What the caller keeps of the requesting document's tree (each built from
// this very tree and text); null: not at hand.
struct KeptTreeParts {
  const semantic::SymbolTable* symbols = nullptr;
  // The imports when gathered already; else `gather_imports` gathers them
  // (kept by the caller for the requests after) when a step first reads
  // them: most cursors (a method call, a variable) never do, and the walk
  // visits every node of the tree.
  const semantic::ImportTable* imports = nullptr;
  // The class models, made by the caller on the first call (and kept by it
  // for the requests after); empty or returning null: not at hand.
  std::function<const std::vector<semantic::classes::ClassModel>*()> class_models{};
  std::function<const semantic::ImportTable*()> gather_imports{};
};

// The requesting document.
struct NavigationDocument {
  std::string uri;              // as the client sent it; every same-file answer carries it
  std::string_view text;        // the whole text
  const parser::Node* tree = nullptr; // the parse of `text`; null: none
  // `tree`'s symbol table when one is ready (built from this very tree and
  // text); null: the engines extract their own.
  const semantic::SymbolTable* symbols = nullptr;
  // `tree`'s semantic model when one is at hand (built from this very tree
  // and text); null: the definition chain reads `symbols` (else its own
  // table) and builds the file's class models alone, never a whole model.
  const semantic::model::SemanticAnalyzer* model = nullptr;
  // `tree`'s imports, gathered, when a kept table is at hand; null: the
  // engines gather their own.
  const semantic::ImportTable* imports = nullptr;
  // Where the parts `symbols` and `imports` leave null come from: asked
  // when a step first reads them, `wait` true where the step may wait
  // (bounded) for a build of this tree under way rather than make its own.
  // A builtin, a module line or a word in a comment reads none of them and
  // so waits for nothing. Empty: none coming.
  std::function<KeptTreeParts(bool wait)> kept_parts{};
  // `text`'s line starts (lines end at LF, CR LF or a lone CR) when the
  // caller keeps them; null: an engine that needs them scans the text.
  const std::vector<std::size_t>* line_starts = nullptr;
};

// What lies around the document.
struct NavigationServices {
  const workspace::WorkspaceIndex* index = nullptr; // null: no index (or not ready)
  bool index_stale = false; // the index's copy of the document is older than the editor's
  // The file URI of a module as the document at `offset` would load it
  // (its include path); none when no file exists.
  std::function<std::optional<std::string>(std::string_view module, std::size_t offset)> resolve_module_uri;
  const std::atomic<bool>* cancelled = nullptr;
  // The request's token (the server's registry hands it out).
  base::CancelToken cancel;
  // The document's whole-file type inference, when the core has it for this
  // very tree: what the receiver ladder reads first. Null: the text rungs.
  const semantic::types::TypeEnvironment* receiver_types = nullptr;
  // Where `receiver_types` comes from when it is null: asked on first use,
  // since most requests (a builtin, a plain call, a word in a comment) read
  // no receiver and need no inference of the whole file.
  std::function<const semantic::types::TypeEnvironment*()> receiver_types_source;
  // The workspace root, where an XS module's `.xs` source is looked for when
  // none lies beside its module file; empty: none.
  std::filesystem::path workspace_root;
  // Classes of installed modules (read on demand) for the classes neither
  // the file nor the index defines; null: none. One request's own.
  std::shared_ptr<workspace::installed::InstalledClasses> installed;
  // The `@EXPORT` statements of module files outside the index, kept across
  // requests; null: each is read when asked for.
  ExportStatementsCache* exports = nullptr;

  const semantic::types::TypeEnvironment* types_of_receivers() const {
    if (receiver_types || !receiver_types_source) return receiver_types;
    return receiver_types_source();
  }

  bool is_cancelled() const {
    return cancel.is_cancelled() || (cancelled && cancelled->load(std::memory_order_relaxed));
  }
};

// Which rule answered (kept for receipts and tests).
enum class DefinitionSource {
  None,
  ModuleFile,
  XsBootstrap,
  GotoLabel,
  Mason,
  MojoliciousRoute,
  SuperMethod,
  QualifiedName,
  ClassMethod,
  VariableMethod,
  LiveFact,
  Declaration,
  SymbolKey,
  ImportedSub,
  SemanticModel,
};

struct DefinitionAnswer {
  std::vector<base::WireLocation> locations; // empty: nothing found
  DefinitionSource source = DefinitionSource::None;
  // A `use` of a core module that has no file (`strict`): the caller tells
  // the user so; the answer is empty.
  std::optional<std::string> core_module_without_file{};
  // The live-fact cut-over, when it was asked: the semantic facts' answer
  // beside the index's, for the caller to log.
  std::optional<definition_shadow::DefinitionCutoverDecision> cutover{};
};

// The definition of the thing at byte `offset` of the document. Never a
// location with an empty URI: what cannot be placed is left out.
DefinitionAnswer find_definition_locations(const NavigationDocument& document, std::size_t offset,
                                           const NavigationServices& services);

// The name the semantic facts are asked for: a sub imported from the
// module its key names goes by its bare name (the facts follow the import);
// a package, an empty package or an already qualified name by the name
// alone; anything else qualified by its package. Never a sigil.
std::string semantic_definition_query_symbol(const semantic::SymbolKey& key, std::string_view current_package,
                                             const std::optional<std::string>& import_source);

// The first `sub NAME` (optionally package-qualified as `PKG::NAME`) in
// `text`, as the span of the name; none when the text declares none.
std::optional<std::pair<std::size_t, std::size_t>> find_subroutine_definition(std::string_view text,
                                                                              std::string_view name);

// The text of a workspace document: the index's stored text, else the file
// on disk (only a `file:` URI or absolute path, read as bytes).
std::optional<std::string> workspace_document_text(const workspace::WorkspaceIndex* index, std::string_view uri);

} // namespace vandrel::ide::navigation
