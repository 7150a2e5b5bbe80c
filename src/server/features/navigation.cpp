// Navigation on the core: each request takes the document's snapshot, holds
// no lock while the engine (ide/navigation, ide/references) runs on it, and
// waits (bounded) for a building index only where the answer needs it.
#include "server/features/navigation.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>

#include <spdlog/spdlog.h>

#include "base/uri.hpp"
#include "config/store/config_store.hpp"
#include "documents/document_store.hpp"
#include "ide/navigation/declaration.hpp"
#include "ide/navigation/definition.hpp"
#include "ide/references/references.hpp"
#include "ide/references/text_search.hpp"
#include "ide/navigation/index_text.hpp"
#include "perl/modules/module_path.hpp"
#include "server/caches/hover_caches.hpp"
#include "server/core.hpp"
#include "server/detail/index_staleness.hpp"
#include "workspace/coordinator/index_coordinator.hpp"
#include "workspace/extract/cursor.hpp"
#include "workspace/installed/installed_modules.hpp"

namespace vandrel::server {

namespace {

namespace nav = ide::navigation;

constexpr std::string_view kNavLog = "[vandrel::runtime::language::navigation] ";
constexpr std::string_view kRefsLog = "[vandrel::runtime::language::references] ";
bool index_stale(documents::DocumentStore& documents, const workspace::IndexCoordinator* coordinator,
                 const NavigationRequest& request) {
  return detail::index_stale_for_document(documents, coordinator, request.uri, request.doc->text);
}

// Whether the index is complete, after waiting (bounded) for a building one;
// a stale copy of the document skips the index, so nothing is waited for.
bool index_ready_after_wait(workspace::IndexCoordinator* coordinator, bool stale) {
  if (!coordinator || stale) return false;
  coordinator->wait_for_index_ready_if_building();
  return coordinator->is_ready();
}

// Copies of every open document's key and text.
std::vector<nav::OpenDocumentText> open_document_texts(documents::DocumentStore& documents) {
  std::vector<nav::OpenDocumentText> out;
  for (auto& [key, snapshot] : documents.snapshots())
    if (snapshot) out.push_back({key, snapshot->text});
  return out;
}

const char* source_name(nav::DefinitionSource source) {
  switch (source) {
    case nav::DefinitionSource::None: return "none";
    case nav::DefinitionSource::ModuleFile: return "module_file";
    case nav::DefinitionSource::XsBootstrap: return "xs_bootstrap";
    case nav::DefinitionSource::GotoLabel: return "goto_label";
    case nav::DefinitionSource::Mason: return "mason";
    case nav::DefinitionSource::MojoliciousRoute: return "mojolicious_route";
    case nav::DefinitionSource::SuperMethod: return "super_method";
    case nav::DefinitionSource::QualifiedName: return "qualified_name";
    case nav::DefinitionSource::ClassMethod: return "class_method";
    case nav::DefinitionSource::VariableMethod: return "variable_method";
    case nav::DefinitionSource::LiveFact: return "live_fact";
    case nav::DefinitionSource::Declaration: return "declaration";
    case nav::DefinitionSource::SymbolKey: return "symbol_key";
    case nav::DefinitionSource::ImportedSub: return "imported_sub";
    case nav::DefinitionSource::SemanticModel: return "semantic_model";
  }
  return "none";
}

// What the index can give a references lookup.
enum class IndexAvailability { Full, Partial, None };

const char* availability_name(IndexAvailability a) {
  return a == IndexAvailability::Full ? "full" : a == IndexAvailability::Partial ? "partial" : "none";
}

} // namespace

// The version check and the open document's snapshot; none when it is not open.
FeatureResult<std::optional<NavigationRequest>> Core::open_request(const PositionQuery& query) {
  if (!documents_->ensure_latest(query.uri, query.version)) return base::Err(content_modified());
  auto doc = snapshot(query.uri);
  if (!doc) return std::optional<NavigationRequest>{};
  const std::size_t offset = doc->line_starts.position_to_offset(doc->text, query.position.line, query.position.character);
  return std::optional<NavigationRequest>(NavigationRequest{query.uri, std::move(doc), offset, query.position});
}

nav::NavigationServices Core::navigation_services(const NavigationRequest& request, bool stale, bool index_usable,
                                                  base::CancelToken cancel) {
  nav::NavigationServices services;
  if (index_coordinator_ && index_usable && !stale) services.index = &index_coordinator_->index();
  services.index_stale = stale;
  // The document's include path is read once per offset for all the
  // modules the request looks up.
  struct Searches {
    std::mutex mu;
    std::map<std::size_t, std::shared_ptr<const ModuleSearch>> at;
  };
  const auto search_at = [this, searches = std::make_shared<Searches>(), uri = request.uri,
                          doc = request.doc](std::size_t offset) {
    std::lock_guard lock(searches->mu);
    auto& search = searches->at[offset];
    if (!search) search = module_search(doc->text, uri, offset);
    return search;
  };
  services.resolve_module_uri = [this, search_at](std::string_view module, std::size_t offset) {
    if (perl::module_name_too_long(module)) return std::optional<std::string>{};
    return resolve_module_uri(*search_at(offset), module);
  };
  services.cancel = std::move(cancel);
  services.exports = export_statements_.get();
  if (auto root = config_->root_path()) services.workspace_root = std::filesystem::path(*root);
  // Installed classes are found where the document would load them from.
  services.installed = std::make_shared<workspace::installed::InstalledClasses>(
      installed_modules_,
      [this, search_at, offset = request.offset](std::string_view module) -> std::optional<std::filesystem::path> {
        if (perl::module_name_too_long(module)) return std::nullopt;
        const auto found = resolve_module_uri(*search_at(offset), module);
        if (!found) return std::nullopt;
        return base::uri_to_fs_path(*found);
      });
  // The request holds its snapshot for as long as it uses these services.
  if (request.doc->ast) services.installed->use_parsed({request.doc->text, request.doc->ast.get()});
  return services;
}

void Core::read_kept_semantics(nav::NavigationDocument& document, const std::shared_ptr<DeferredSemantics>& semantics,
                               std::uint64_t text_hash, std::shared_ptr<const ide::hover::HoverAnalysis>& kept) {
  // Read when a step first asks: the answers that need none of them (a
  // builtin, a module line, a word in a comment) wait for no build.
  document.kept_parts = [semantics](bool wait) {
    nav::KeptTreeParts parts;
    if (const auto held = semantics->get(wait)) {
      parts.symbols = &held->table;
      parts.imports = held->imports_if_made();
      parts.gather_imports = [held] { return held->imports(); };
      parts.class_models = [held] { return held->class_models().get(); };
    }
    return parts;
  };
  // A model a hover built for this text is read; the chain builds none.
  kept = hover_analyses_->find_built_hashed(document.uri, text_hash);
  if (kept) document.model = kept->model.get();
}

nav::NavigationServices Core::index_backed_services(const NavigationRequest& r, base::CancelToken cancel,
                                                    std::shared_ptr<DeferredSemantics>& semantics) {
  // The open documents' latest texts go into the index first.
  settle_index_jobs();
  const bool stale = index_stale(*documents_, index_coordinator_.get(), r);
  // Index-backed steps run on a complete index only: a building one is
  // waited for (bounded, no lock held).
  const bool ready = index_ready_after_wait(index_coordinator_.get(), stale);
  nav::NavigationServices services = navigation_services(r, stale, ready, std::move(cancel));
  // This very tree's semantics, built in the background after its parse:
  // taken (their build waited for) only when a step reads them. The
  // snapshot keeps the tree alive as long as the request holds it.
  semantics = std::make_shared<DeferredSemantics>(
      [this, uri = r.uri, doc = r.doc](std::chrono::milliseconds wait) {
        return document_semantics_of(uri, doc->ast.get(), wait);
      });
  // An installed file holding this very text is summed up with the class
  // models the tree's semantics keep, when the semantics are built by then.
  if (r.doc->ast)
    services.installed->use_parsed({r.doc->text, r.doc->ast.get(),
                                    [semantics]() -> const std::vector<semantic::classes::ClassModel>* {
                                      const auto held = semantics->get(false);
                                      return held ? held->class_models().get() : nullptr;
                                    }});
  // The receiver ladder reads this very tree's types, inferred when it
  // first asks (kept with the tree's semantics for the requests after).
  services.receiver_types_source = [semantics]() -> const semantic::types::TypeEnvironment* {
    const auto held = semantics->get(true);
    const auto inference = held ? held->inference() : nullptr;
    return inference ? &inference->env : nullptr;
  };
  return services;
}

FeatureResult<std::vector<base::WireLocation>> Core::definition(const PositionQuery& query,
                                                                const base::CancelToken& cancel) {
  auto opened = open_request(query);
  if (!opened) return base::Err(std::move(opened.error()));
  if (!opened.value()) return std::vector<base::WireLocation>{};
  const NavigationRequest& r = *opened.value();
  std::shared_ptr<DeferredSemantics> semantics;
  const nav::NavigationServices services = index_backed_services(r, cancel, semantics);
  nav::NavigationDocument document{r.uri, r.doc->text, r.doc->ast.get()};
  // The snapshot's line starts, kept with its text: no scan per request.
  if (const auto& starts = r.doc->line_starts.line_starts(); !starts.empty() && starts.back() <= r.doc->text.size())
    document.line_starts = &starts;
  HoverAnalysisCache::Analysis kept;
  read_kept_semantics(document, semantics, r.doc->text_hash(), kept);
  auto answer = nav::find_definition_locations(document, r.offset, services);
  if (answer.cutover) spdlog::debug("{}{}", kNavLog, nav::definition_shadow::cutover_event_text(*answer.cutover));
  if (answer.core_module_without_file) {
    const std::string& module = *answer.core_module_without_file;
    if (auto log = callbacks().log_message)
      log("'" + module +
          "' is a Perl core module. No source file is available for goto-definition. Use hover (K) to view "
          "documentation.");
    spdlog::debug("{}core pragma requested via goto-def — no file target module={}", kNavLog, module);
  }
  spdlog::debug("{}goto-definition answered uri={} line={} character={} source={} count={} stale={}", kNavLog, r.uri,
                r.position.line, r.position.character, source_name(answer.source), answer.locations.size(), services.index_stale);
  if (cancel.is_cancelled()) return base::Err(cancelled("definition"));
  return std::move(answer.locations);
}

FeatureResult<ReferencesAnswer> Core::references(const ReferencesQuery& query, const base::CancelToken& cancel) {
  auto opened = open_request(query.at);
  if (!opened) return base::Err(std::move(opened.error()));
  if (!opened.value()) return ReferencesAnswer{};
  const NavigationRequest& r = *opened.value();
  // The open documents' latest texts go into the index first.
  settle_index_jobs();
  const bool stale = index_stale(*documents_, index_coordinator_.get(), r);
  // No lock is held here: a building index is waited for (bounded), then
  // the clock of the lookup starts.
  IndexAvailability availability = IndexAvailability::None;
  if (index_coordinator_ && !stale) {
    index_coordinator_->wait_for_index_ready_if_building();
    availability = index_coordinator_->is_ready() ? IndexAvailability::Full : IndexAvailability::Partial;
  }
  const auto start = std::chrono::steady_clock::now();
  nav::NavigationDocument document{r.uri, r.doc->text, r.doc->ast.get()};
  // The snapshot's line starts, kept with its text: no scan per request.
  if (const auto& starts = r.doc->line_starts.line_starts(); !starts.empty() && starts.back() <= r.doc->text.size())
    document.line_starts = &starts;
  const nav::NavigationServices services =
      navigation_services(r, stale, availability != IndexAvailability::None, cancel);
  // The symbol table of this very tree, its background build waited for
  // (bounded) once the engine finds the cursor needs it (a word in a
  // comment between statements does not); held for the request's length.
  const auto semantics = std::make_shared<DeferredSemantics>(
      [this, uri = r.uri, doc = r.doc](std::chrono::milliseconds wait) {
        return document_semantics_of(uri, doc->ast.get(), wait);
      });
  document.kept_parts = [semantics](bool wait) {
    nav::KeptTreeParts parts;
    if (const auto held = semantics->get(wait)) {
      parts.symbols = &held->table;
      parts.imports = held->imports_if_made();
      parts.gather_imports = [held] { return held->imports(); };
    }
    return parts;
  };
  ide::references::ReferenceQuery reference_query;
  reference_query.include_declaration = query.include_declaration;
  reference_query.cap = references_cap_;
  reference_query.deadline = start + references_deadline_;
  reference_query.package_lines = package_lines_.get();
  auto answer = ide::references::find_reference_locations(document, r.offset, services, reference_query);
  if (answer.cutover) spdlog::debug("{}{}", kRefsLog, nav::references_shadow::cutover_event_text(*answer.cutover));
  if (answer.deadline_exceeded) spdlog::debug("{}References: deadline exceeded, returning partial results", kRefsLog);
  const char* tier = answer.live ? "semantic_source_backed"
                     : answer.lexical ? "semantic_analyzer" : availability == IndexAvailability::Full ? "workspace_exact"
                                                          : availability == IndexAvailability::Partial ? "partial_index"
                                                                                                      : "semantic_analyzer";
  // Nothing resolved the cursor while the index is still building: the
  // open documents' text is all there is to go on.
  // So is it when the budget ran out before the index's files gave anything.
  if (answer.locations.empty() && !answer.lexical && !cancel.is_cancelled() &&
      ((answer.key.empty() && availability == IndexAvailability::Partial) || answer.deadline_exceeded)) {
    const auto& p = r.position;
    if (auto token = workspace::token_under_cursor(r.doc->text, p.line, p.character); token && !token->empty()) {
      answer.locations = ide::references::search_document_texts_for_references(open_document_texts(*documents_),
                                                                               *token, reference_query.cap);
      tier = "open_document_text";
    }
  }
  if (answer.locations.empty()) tier = "empty";
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  ReferencesAnswer out;
  out.tier = tier;
  out.index_state = answer.locations.empty() ? "none" : availability_name(availability);
  out.latency_us = static_cast<std::uint64_t>(std::max<std::int64_t>(0, elapsed.count()));
  const std::string_view t = tier;
  if (t == "open_document_text") out.text_result_count = answer.locations.size();
  else if (t == "semantic_source_backed" || t == "workspace_exact" || t == "partial_index")
    out.index_result_count = answer.locations.size();
  spdlog::debug("{}References answered key={} count={} tier={} index_state={} elapsed_us={}", kRefsLog, answer.key,
                answer.locations.size(), tier, availability_name(availability), elapsed.count());
  out.locations = std::move(answer.locations);
  if (cancel.is_cancelled()) return base::Err(cancelled("references"));
  return out;
}

FeatureResult<std::vector<nav::NavigationLink>> Core::declaration(const PositionQuery& query) {
  const auto start = std::chrono::steady_clock::now();
  auto opened = open_request(query);
  if (!opened) return base::Err(std::move(opened.error()));
  if (!opened.value()) return std::vector<nav::NavigationLink>{};
  const NavigationRequest& r = *opened.value();
  std::vector<nav::NavigationLink> links;
  if (r.doc->ast) links = nav::find_declaration_links({r.uri, r.doc->text, r.doc->ast.get()}, r.offset);
  if (links.empty()) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (r.doc->text.size() <= 49'999 && elapsed > std::chrono::milliseconds(50))
      spdlog::warn("{}slow declaration elapsed={}ms uri={}", kNavLog,
                   std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), r.uri);
  }
  return links;
}

FeatureResult<TypeDefinitionResult> Core::type_definition(const PositionQuery& query) {
  auto opened = open_request(query);
  if (!opened) return base::Err(std::move(opened.error()));
  TypeDefinitionResult out;
  if (!opened.value()) return out;
  const NavigationRequest& r = *opened.value();
  out.open = true;
  if (!r.doc->ast) return out;
  out.answer = nav::find_type_definition({r.uri, r.doc->text, r.doc->ast.get()}, r.offset,
                                         open_document_texts(*documents_), max_parse_bytes_);
  spdlog::debug("{}type definition uri={} type={} candidates={} count={}", kNavLog, r.uri, out.answer.type_name,
                out.answer.candidate_count, out.answer.links.size());
  return out;
}

FeatureResult<std::vector<nav::NavigationLink>> Core::implementation(const PositionQuery& query) {
  auto opened = open_request(query);
  if (!opened) return base::Err(std::move(opened.error()));
  if (!opened.value()) return std::vector<nav::NavigationLink>{};
  const NavigationRequest& r = *opened.value();
  std::shared_ptr<DeferredSemantics> semantics;
  const nav::NavigationServices services = index_backed_services(r, {}, semantics);
  return nav::find_implementations({r.uri, r.doc->text, r.doc->ast.get()}, r.offset,
                                   open_document_texts(*documents_), services);
}

std::vector<base::WireLocation> Core::module_under_cursor(const PositionQuery& query) {
  const std::string text = documents_->buffer_text(query.uri).value_or("");
  std::vector<base::WireLocation> out;
  const auto token = workspace::token_under_cursor(text, query.position.line, query.position.character);
  if (token && token->find("::") != std::string::npos) {
    if (auto uri = resolve_module_uri(*token, text, query.uri, 0)) out.push_back({std::move(*uri), {}});
  }
  return out;
}

std::vector<base::WireLocation> Core::word_in_open_documents(const PositionQuery& query) {
  const std::string text = documents_->buffer_text(query.uri).value_or("");
  const auto token = workspace::token_under_cursor(text, query.position.line, query.position.character);
  if (!token || token->empty()) return {};
  return ide::references::search_document_texts_for_references(open_document_texts(*documents_), *token);
}

} // namespace vandrel::server
