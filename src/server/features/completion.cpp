// Completion on the core: the document's snapshot after the bounded index
// wait, the analysis kept per document (provider, guards), the engine's
// items, then the workspace index's symbols merged in up to the cap.
#include "server/features/completion.hpp"

#include <chrono>

#include <spdlog/spdlog.h>

#include "base/uri.hpp"
#include "config/store/config_store.hpp"
#include "documents/document_store.hpp"
#include "ide/completion/fallback/lexical_complete.hpp"
#include "ide/completion/provider_builder.hpp"
#include "ide/completion/request/request.hpp"
#include "ide/completion/roots/module_roots.hpp"
#include "ide/completion/sources.hpp"
#include "ide/completion/workspace_merge.hpp"
#include "perl/pod/pod_doc.hpp"
#include "server/caches/completion_analyses.hpp"
#include "server/caches/hover_caches.hpp"
#include "server/core.hpp"
#include "server/detail/degradation_label.hpp"
#include "workspace/coordinator/index_coordinator.hpp"

namespace vandrel::server {

namespace {

namespace ic = ide::completion;

// `classify` sets `reason` for Partial and leaves it empty for Full and None.
struct Usability {
  IndexUsability usability = IndexUsability::None;
  std::optional<std::string> reason;
};


// How far the index can be trusted. A stale entry for this document does not
// make the index unusable: the engine answers about the document from its
// current text, and the workspace merge leaves the document's entry out.
Usability classify(const workspace::IndexCoordinator* coordinator) {
  if (!coordinator) return {};
  // One copy of the state serves all the tests below, so a build that moves on meanwhile cannot
  // make them disagree.
  const workspace::IndexState state = coordinator->state();
  if (std::holds_alternative<workspace::Ready>(state)) return {IndexUsability::Full, std::nullopt};
  if (const auto* building = std::get_if<workspace::Building>(&state)) {
    std::string reason;
    switch (building->phase) {
    case workspace::IndexPhase::Idle: reason = "index building (idle)"; break;
    case workspace::IndexPhase::Scanning: reason = "index building (scanning workspace)"; break;
    case workspace::IndexPhase::Indexing:
      // With 10 of 10 files indexed but the state not yet Ready, the label drops the phase. With 3
      // of 10, or a total still at 0, it says files are being indexed.
      reason = building->total > 0 && building->indexed >= building->total ? "index building"
                                                                           : "index building (indexing files)";
      break;
    }
    return {IndexUsability::Partial, std::move(reason)};
  }
  // Ready and Building have returned by now. A further alternative in `IndexState` must be handled
  // above, or `std::get` throws here.
  return {IndexUsability::Partial, detail::degraded_index_label(std::get<workspace::Degraded>(state).reason)};
}

// The folder holding the document, when there are two or more folders.
std::optional<std::string> document_folder(const config::ConfigStore& config, std::string_view uri) {
  const auto folders = config.folders();
  if (folders.size() < 2) return std::nullopt;
  std::optional<std::string> best;
  std::size_t best_len = 0;
  for (const auto& folder : folders) {
    std::string f = folder.uri;
    while (!f.empty() && f.back() == '/') f.pop_back();
    if (uri.substr(0, f.size()) != f || (uri.size() > f.size() && uri[f.size()] != '/')) continue;
    // The longest match wins, so a nested folder beats the one around it; of two equally long, the
    // later wins. The URI is returned as configured, slashes included.
    if (!best || f.size() >= best_len) {
      best = folder.uri;
      best_len = f.size();
    }
  }
  return best;
}

// The word typed before the cursor decides, in the fallback, whether the
// keyword branch ran (no arrow, no sigil, something typed).
bool fallback_keyword_branch(std::string_view text, std::size_t cursor) {
  cursor = std::min(cursor, text.size());
  std::size_t start = cursor;
  while (start > 0) {
    const char c = text[start - 1];
    // Bytes from 0x80 up count as word characters, which keeps a UTF-8 name whole. The cast
    // matters because `isalnum` is undefined for negative values.
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80)) break;
    --start;
  }
  if (start == cursor) return false;
  if (start >= 2 && text.substr(start - 2, 2) == "->") return false;
  // "pri" and the "ba" of "Foo::ba" pass all the tests; "$fo" stops here, and "$x->na" at the
  // arrow test before it.
  if (start >= 1 && std::string_view("$@%").find(text[start - 1]) != std::string_view::npos) return false;
  return true;
}

// Whether a method call is being typed at the cursor ("->" and an optional
// name before it): only then does the provider need type inference.
bool method_call_typed(std::string_view text, std::size_t cursor) {
  std::size_t i = std::min(cursor, text.size());
  while (i > 0 && (std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_')) --i;
  if (i >= 2 && text.substr(i - 2, 2) == "->") return true;
  // Catches the arrow half typed: "$x-" with the cursor after the dash. `i == cursor` says no name
  // character was stepped over, so "$x-ab" does not count.
  return i == cursor && i >= 1 && text[i - 1] == '-';
}

} // namespace

ic::ModuleCompletionRoots Core::module_roots(const std::string& uri, std::string_view text, std::size_t cursor) const {
  auto context = config_->effective_inc_context_for_doc(uri, text, cursor);
  // The outer optional carries meaning: none says no folder uses the system @INC, while an empty
  // list says one does but has no directories to give. Directories are joined in folder order,
  // repeats kept.
  auto folder_system_inc = [this]() -> std::optional<std::vector<std::string>> {
    return config_->with_folders([this](std::vector<config::WorkspaceFolderState>& folders) {
      std::optional<std::vector<std::string>> out;
      for (auto& folder : folders) {
        if (!folder.workspace_config.use_system_inc) continue;
        if (!out) out.emplace();
        for (const auto& p : folder.workspace_config.get_system_inc(environment_)) out->push_back(p);
      }
      return out;
    });
  };
  auto roots = ic::module_completion_roots(context, folder_system_inc);
  for (const auto& dir : roots.refused)
    spdlog::info("module completion does not follow include directory {}: it leads outside the workspace", dir);
  return roots;
}

FeatureResult<CompletionAnswer> Core::complete(const PositionQuery& query, const base::CancelToken& cancel) {
  const std::string& uri = query.uri;
  // Refuses a request made for an outdated version before any waiting or analysis is spent on it.
  if (!documents_->ensure_latest(uri, query.version)) return base::Err(content_modified());

  workspace::IndexCoordinator* coordinator = index_coordinator_.get();
  // The wait, two seconds at most, comes before both the classification and the snapshot: a build
  // that finishes meanwhile counts as ready, and edits that arrive meanwhile are in the text.
  if (coordinator) coordinator->wait_for_index_ready_if_building(std::chrono::seconds(2));
  const Usability usability = classify(coordinator);

  CompletionAnswer out;
  out.usability = usability.usability;
  out.usability_reason = usability.reason;
  out.doc = documents_->snapshot(uri);
  if (!out.doc) return out;
  const documents::SharedSnapshot& doc = out.doc;
  const std::string_view text = doc->text;
  // The position is converted with the snapshot's own line table and rope, then held within its
  // text, so the slices taken below stay in range.
  const std::size_t cursor =
      std::min(doc->line_starts.position_to_offset_rope(doc->rope, query.position.line, query.position.character),
               text.size());
  const ic::CompletionCancelProbe probe(cancel);

  bool merge_allowed = false;
  bool bounded = false;
  std::string current_package = "main";
  std::shared_ptr<const ic::WorkspaceSearch> workspace_search;
  // Held to the end: the search reads the analysis's copy of the text.
  std::shared_ptr<const CompletionAnalysis> analysis;
  if (doc->ast) {
    auto roots = module_roots(uri, text, cursor);
    const bool full = usability.usability == IndexUsability::Full && coordinator;
    // Inference is asked for only with a full index and an arrow before the cursor. The flag is
    // part of the key below, so an analysis made without types is not taken for a method call.
    const bool infer = full && method_call_typed(text, cursor);
    // The stored parse's own analysis, when it is the parse of this text:
    // its class models and line walk were made off the request path.
    auto semantics = document_semantics(uri);
    // Compared by tree identity: a symbol table built from another parse would describe other
    // nodes and offsets.
    if (semantics && semantics->tree != doc->ast) semantics.reset();
    note_completion_asked(uri);
    // The key names what shapes the provider for this request. An input added to the builder that
    // can differ between requests needs a place here too, or a kept analysis could answer with the
    // old value.
    CompletionAnalysisKey key{uri, doc->ast, text, full, infer, roots.roots, roots.system_roots,
                              roots.system_roots_enabled};
    // Guards are borrowed only when they were made from exactly these bytes. The pointer shares
    // ownership of the whole `semantics` object, so the guards cannot be freed while the key or
    // its copies live.
    if (semantics && semantics->guards && semantics->source && *semantics->source == text)
      key.guards = std::shared_ptr<const ic::lexical::LexicalGuards>(semantics, semantics->guards.get());
    // The builder captures this call's locals by reference, so it must not be kept beyond the
    // call.
    analysis = completion_analyses_->get_or_build(key, [&] {
      ic::ProviderInputs inputs;
      // Points at the index but owns the coordinator, so a kept provider keeps the index alive.
      // Without a full index the provider gets none.
      if (full)
        inputs.workspace_index = std::shared_ptr<const workspace::WorkspaceIndex>(index_coordinator_,
                                                                                 &coordinator->index());
      inputs.module_roots = roots.roots;
      inputs.system_module_roots = roots.system_roots;
      inputs.system_roots_enabled = roots.system_roots_enabled;
      inputs.module_scan_cache = module_scan_cache_;
      inputs.workspace_merge_cap = completion_workspace_cap_;
      inputs.installed_modules = installed_modules_;
      inputs.infer_types = infer;
      if (semantics) {
        inputs.symbol_table = std::shared_ptr<const semantic::SymbolTable>(semantics, &semantics->table);
        inputs.class_models = semantics->class_models();
        if (infer) inputs.type_inference = semantics->inference();
      }
      return ic::build_completion_provider(*doc->ast, text, std::move(inputs));
    });
    // The analysis's own text is passed, not the snapshot's, because the analysis may outlive the
    // snapshot it was made from. The cursor fits both, as the key carries the text.
    auto answer = ic::request::complete_with_answer(*analysis->provider, analysis->text, cursor, uri, probe,
                                                    analysis->guards.get());
    out.items = std::move(answer.items);
    merge_allowed = answer.workspace_merge_allowed;
    current_package = std::move(answer.current_package);
    workspace_search = std::move(answer.workspace_search);
    bounded = answer.bounded;
  } else {
    out.items = ic::lexical_complete(text, cursor, uri);
    // Without a tree the engine cannot say whether workspace names belong here, so the typed word
    // decides; the package stays "main", Perl's default.
    merge_allowed = fallback_keyword_branch(text, cursor);
  }
  // Items made under a cancelled request are dropped here, before the merge begins.
  if (cancel.is_cancelled())
    return base::Err(FeatureError{FeatureErrorKind::Cancelled, "Request cancelled during completion generation"});

  bool capped = false;
  if (merge_allowed && usability.usability == IndexUsability::Full && coordinator) {
    ic::WorkspaceMergeInputs merge;
    merge.text = text;
    merge.cursor = cursor;
    merge.document_uri = uri;
    merge.current_package = current_package;
    merge.cap = completion_workspace_cap_;
    // Handed over as a callable, so the include context is worked out only if the merge asks for
    // it. It refers to locals and is valid only during this call.
    merge.inc_context = [&]() { return config_->effective_inc_context_for_doc(uri, text, cursor); };
    merge.document_folder = document_folder(*config_, uri);
    // Null when the lexical fallback ran, as no engine search exists then.
    merge.searched = workspace_search.get();
    capped = ic::add_runtime_workspace_completions(out.items, coordinator->index(), merge);
  } else if (merge_allowed && usability.usability == IndexUsability::Partial) {
    spdlog::debug("[vandrel::runtime::language::completion] Completion: workspace index partial reason={}",
                  usability.reason.value_or(""));
  }
  const bool indexing = coordinator && coordinator->workspace_indexing_active();
  // Partial alone is not enough: a degraded index with no run in progress would have the editor
  // asking again for nothing. A list cut short by the cap or by the engine's bound is incomplete
  // in either case.
  out.is_incomplete = capped || bounded || (usability.usability == IndexUsability::Partial && indexing);
  return out;
}

std::optional<std::string> Core::item_documentation(const std::string& file_uri, const std::string& name) {
  // An open document's POD per text; any other indexed file's from the
  // POD cache, read again only when the file changed.
  std::shared_ptr<const perl::PodDoc> pod;
  // The open text wins over the file on disk, so unsaved POD is what shows. A file neither open
  // nor indexed is not read and gives none.
  if (auto open = documents_->snapshot(file_uri)) pod = resolve_pods_->pod_of(open->text);
  else if (index_coordinator_ && index_coordinator_->index().contains(file_uri))
    if (auto path = base::uri_to_fs_path(file_uri)) pod = std::make_shared<const perl::PodDoc>(pods_->pod_for(*path));
  if (!pod) return std::nullopt;
  const auto section = pod->sections.find(name);
  // A section that exists but is empty counts as no documentation.
  if (section == pod->sections.end() || section->second.empty()) return std::nullopt;
  return section->second;
}

} // namespace vandrel::server
