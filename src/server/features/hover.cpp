// Hover: the card chosen on the document's snapshot (no lock held while it
// is chosen), then its second phase: a module card through the document's
// include path and the POD cache, an inherited method looked up across the
// workspace after the bounded index wait, and the live compiler-fact card
// that may replace either.
#include <chrono>
#include <unordered_map>

#include <spdlog/spdlog.h>

#include "base/line_index.hpp"
#include "base/overloaded.hpp"
#include "base/uri.hpp"
#include "base/uri_key.hpp"
#include "config/inc/module_resolution.hpp"
#include "config/reporting/log.hpp"
#include "config/reporting/user_messages.hpp"
#include "config/store/config_store.hpp"
#include "documents/document_store.hpp"
#include "ide/hover/inherited_method.hpp"
#include "ide/hover/live_hover.hpp"
#include "ide/hover/module_at_cursor.hpp"
#include "ide/hover/module_cards.hpp"
#include "ide/hover/token_text.hpp"
#include "ide/navigation/definition.hpp"
#include "parser/parse.hpp"
#include "perl/modules/include_path_resolution.hpp"
#include "perl/modules/module_path.hpp"
#include "perl/pod/pod_doc.hpp"
#include "semantic/classes/class_model.hpp"
#include "server/features/navigation.hpp"
#include "server/caches/completion_analyses.hpp"
#include "server/caches/hover_caches.hpp"
#include "server/caches/module_resolutions.hpp"
#include "server/core.hpp"
#include "server/detail/index_staleness.hpp"
#include "workspace/coordinator/index_coordinator.hpp"
#include "workspace/installed/installed_modules.hpp"
#include "workspace/queries/semantic_queries.hpp"

namespace vandrel::server {

namespace {

namespace hv = ide::hover;

constexpr std::string_view kHoverLog = "[vandrel::runtime::language::navigation] ";

// What the live card needs of the cursor: the word and its byte offset.
struct LiveHoverContext {
  std::string uri;
  std::string word;
  std::uint32_t offset = 0;
};

// The live card that replaces `legacy` (or stands alone), if the cut-over
// hands one out.
std::optional<std::string> live_compiler_hover(const workspace::IndexCoordinator* coordinator,
                                               const std::optional<std::string>& legacy,
                                               const std::optional<LiveHoverContext>& context) {
  if (!context || !coordinator) return std::nullopt;
  const workspace::WorkspaceIndex& index = coordinator->index();
  const workspace::facts::FileId file = workspace::hash_uri_to_file_id(base::normalize_uri(context->uri));
  hv::LiveHoverFacts facts = index.with_semantic_queries_for_uri(
      context->uri, [&](const workspace::queries::WorkspaceSemanticQueries& queries) {
        hv::LiveHoverFacts f;
        f.entity = queries.symbol_at(file, context->offset);
        for (auto& symbol : queries.visible_symbols_at(file, context->offset))
          if (symbol.name == context->word) f.matches.push_back(std::move(symbol));
        if (hv::reads_candidates(f)) {
          workspace::queries::DefinitionQueryContext ctx;
          ctx.position = std::make_pair(context->offset, file);
          // Counted, and only the few the card lists built.
          auto ranked = queries.first_definitions(context->word, ctx, hv::kListedCandidates);
          f.candidates = std::move(ranked.first);
          f.candidate_count = ranked.count;
        }
        return f;
      });
  // A file the facts know nothing of has nothing to offer.
  if (!facts.entity && facts.matches.empty()) return std::nullopt;
  const std::optional<std::string_view> legacy_text =
      legacy ? std::optional<std::string_view>(*legacy) : std::nullopt;
  hv::LiveHoverDecision decision = hv::decide_live_hover(context->word, facts, legacy_text);
  spdlog::debug("{}hover cutover symbol={} verdict={} classification={}", kHoverLog, context->word,
                workspace::queries::name_of(decision.receipt.verdict),
                hv::classification_text(decision.result.classification));
  return std::move(decision.card);
}

} // namespace

FeatureResult<std::optional<std::string>> Core::hover(const PositionQuery& query, const base::CancelToken& cancel) {
  const std::string& uri = query.uri;
  if (!documents_->ensure_latest(uri, query.version)) return base::Err(content_modified());
  workspace::IndexCoordinator* coordinator = index_coordinator_.get();

  // Phase 1, on the snapshot: no lock is held while the card is chosen.
  const documents::SharedSnapshot doc = documents_->snapshot(uri);
  if (!doc) return std::optional<std::string>{};
  const std::size_t offset =
      doc->line_starts.position_to_offset_rope(doc->rope, query.position.line, query.position.character);
  std::optional<LiveHoverContext> live;
  if (std::string word = hv::get_token_at_position_static(doc->text, offset); !word.empty() && offset <= UINT32_MAX)
    live = LiveHoverContext{uri, std::move(word), static_cast<std::uint32_t>(offset)};

  const parser::Node* tree = doc->ast.get();
  const auto analysis = [&]() -> HoverAnalysisCache::Analysis {
    if (auto kept = hover_analyses_->find_built_hashed(uri, doc->text_hash())) return kept;
    // The core builds the latest tree's symbol table and infers its types
    // after each parse: that build is waited for (bounded) and read, rather
    // than the whole semantic model built again beside it. What is made of
    // it is kept for this text: the next hover, a definition's model and an
    // inherited-method walk through this file read it instead of making
    // their own.
    // Its types are inferred only when a card reads them.
    const auto semantics = document_semantics_of(uri, tree, kSemanticsWait);
    if (semantics && semantics->infers)
      return hover_analyses_->keep_hashed(
          uri, doc->text.size(), doc->text_hash(),
          hv::hover_analysis_from(
              *tree, semantics, semantics->table, [semantics] { return semantics->inference(); }, cancel,
              semantics->class_models()));
    return hover_analyses_->get_or_build_hashed(uri, *tree, doc->text, doc->text_hash(), cancel, nullptr);
  };
  hv::HoverOutcome outcome = hv::choose_hover(tree, doc->text, offset, analysis, uri);
  if (cancel.is_cancelled()) return std::optional<std::string>{};

  // Phase 2.
  return std::visit(
      base::Overloaded{
          [&](hv::HoverCard& card) -> std::optional<std::string> {
            if (auto replaced = live_compiler_hover(coordinator, card.markdown, live)) return replaced;
            return std::move(card.markdown);
          },
          [&](hv::ModuleRequest& request) -> std::optional<std::string> {
            if (request.sub_call)
              if (auto card = qualified_sub_hover(doc, uri, request.offset, cancel)) return card;
            if (cancel.is_cancelled()) return std::nullopt;
            return module_hover(request.module, doc->text, uri, request.offset);
          },
          [&](hv::InheritedMethodRequest& request) -> std::optional<std::string> {
            settle_index_jobs(&uri);
            if (detail::index_stale_for_document(*documents_, coordinator, uri, doc->text)) return std::nullopt;
            return inherited_method_hover(request.package, request.method, uri, cancel, request.super);
          },
          [&](hv::HoverNothing&) -> std::optional<std::string> {
            return live_compiler_hover(coordinator, std::nullopt, live);
          }},
      outcome);
}

struct Core::ModuleSearch {
  std::optional<config::EffectiveIncContext> context;
  // The open documents the context reaches, which answer by name alone.
  std::vector<std::string> candidates;
  std::vector<std::string> folder_uris;
  std::string key; // of `ModuleResolutionCache`
};

std::shared_ptr<const Core::ModuleSearch> Core::module_search(std::string_view text, std::string_view uri,
                                                              std::size_t offset) const {
  auto search = std::make_shared<ModuleSearch>();
  std::vector<std::string> open;
  for (auto& [key, snapshot] : documents_->snapshots()) open.push_back(key);
  search->folder_uris = config_->workspace_folder_uris();
  search->context = config_->effective_inc_context_for_doc(std::string(uri), text, offset);
  if (search->context) {
    search->candidates = config::module_candidate_uris(*search->context, open, true);
    search->key = ModuleResolutionCache::search_key(search->context->entries, search->folder_uris);
  }
  return search;
}

std::optional<std::string> Core::resolve_module_uri(std::string_view module, std::string_view text,
                                                    std::string_view uri, std::size_t offset) const {
  if (perl::module_name_too_long(module)) return std::nullopt;
  return resolve_module_uri(*module_search(text, uri, offset), module);
}

std::optional<std::string> Core::resolve_module_uri(const ModuleSearch& search, std::string_view module) const {
  if (perl::module_name_too_long(module)) return std::nullopt;
  if (!search.context) {
    if (config_->claim_no_root_warning())
      show_message(static_cast<int>(config::MessageType::Warning), std::string(config::kNoWorkspaceRootWarning));
    return std::nullopt;
  }
  const auto& context = *search.context;
  // An open document the context reaches answers by its name alone, before
  // any file on disk.
  const auto budget = perl::resolution_budget_from_millis(context.resolution_timeout_ms);
  if (auto held = perl::resolve_module_uri_with_effective_inc(module, search.candidates, {}, {}, budget);
      held.status == perl::ModuleUriResolution::Status::Found)
    return std::move(held.uri);
  // On disk, the answer for these roots is the last one found while the
  // files stay as they were.
  const auto now = ModuleResolutionCache::Clock::now();
  if (auto kept = module_resolutions_->find(search.key, module, now)) return std::move(*kept);
  auto outcome = perl::resolve_module_uri_with_effective_inc(module, {}, search.folder_uris, context.entries, budget);
  switch (outcome.status) {
  case perl::ModuleUriResolution::Status::Found:
    module_resolutions_->store(search.key, module, outcome.uri, now);
    return std::move(outcome.uri);
  case perl::ModuleUriResolution::Status::NotFound:
    module_resolutions_->store(search.key, module, std::nullopt, now);
    return std::nullopt;
  case perl::ModuleUriResolution::Status::TimedOut:
    config::log_event(config::LogLevel::Warn, "vandrel::runtime::lifecycle::module_resolution",
                      "Module resolution timeout for: " + std::string(module));
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<std::string> Core::perl5lib() const {
  if (const auto value = environment_.set_value("PERL5LIB")) return config::WorkspaceConfig::parse_perl5lib(*value);
  return {};
}

std::string Core::module_hover(std::string_view module, std::string_view text, std::string_view uri,
                               std::size_t offset) {
  hv::ModuleLookup lookup;
  lookup.resolve = [&](std::string_view name) { return resolve_module_uri(name, text, uri, offset); };
  lookup.read_pod = [&](std::string_view module_uri) -> std::optional<perl::PodDoc> {
    const auto path = base::source_path_from_uri_or_path(module_uri);
    if (!path) return std::nullopt;
    return pods_->pod_for(*path);
  };
  // For the not-found card: where the module was looked for.
  config::WorkspaceConfig cfg = config_->config_for_doc(uri).value_or(config_->workspace_config());
  lookup.include_paths = cfg.effective_include_paths(perl5lib());
  lookup.use_system_inc = cfg.use_system_inc;
  return hv::build_module_hover(module, lookup);
}

std::optional<std::string> Core::qualified_sub_hover(const documents::SharedSnapshot& doc, std::string_view uri,
                                                     std::size_t offset, const base::CancelToken& cancel) {
  // Where definition lands is what perl calls: the card is that sub's, as
  // a hover on its name in its own file shows it.
  const NavigationRequest request{std::string(uri), doc, offset, {}};
  std::shared_ptr<DeferredSemantics> semantics;
  const ide::navigation::NavigationServices services = index_backed_services(request, cancel, semantics);
  ide::navigation::NavigationDocument document{request.uri, doc->text, doc->ast.get()};
  if (const auto& starts = doc->line_starts.line_starts(); !starts.empty() && starts.back() <= doc->text.size())
    document.line_starts = &starts;
  HoverAnalysisCache::Analysis kept;
  read_kept_semantics(document, semantics, doc->text_hash(), kept);
  const auto answer = ide::navigation::find_definition_locations(document, offset, services);
  if (answer.locations.size() != 1 || cancel.is_cancelled()) return std::nullopt;
  const base::WireLocation& target = answer.locations.front();
  std::optional<std::string> text;
  if (target.uri == uri) text = doc->text;
  else if (const auto open = documents_->snapshot(target.uri)) text = open->text;
  else text = ide::navigation::workspace_document_text(services.index, target.uri);
  if (!text) return std::nullopt;
  const base::LineIndex lines(*text);
  const auto at = lines.position_to_offset(target.range.start.line, target.range.start.character);
  const auto end = lines.position_to_offset(target.range.end.line, target.range.end.character);
  if (!at || !end || *end <= *at || *end > text->size()) return std::nullopt;
  const std::string_view word = std::string_view(*text).substr(*at, *end - *at);
  // The target file's tree and symbols, kept per text: a second hover of a
  // call into the same file version parses nothing, and the first builds
  // no more of an analysis than the card reads.
  const auto parsed = hover_analyses_->get_or_parse_symbols(target.uri, *text, cancel);
  const auto& analysis = parsed.analysis;
  if (!analysis || !parsed.tree) return std::nullopt;
  // The sub of that name whose declaration holds it (not a sub around a
  // glob assignment that names it).
  const semantic::Symbol* sub = nullptr;
  for (const auto& [name, list] : analysis->symbols().symbols)
    for (const semantic::Symbol& s : list) {
      const std::size_t sep = s.name.rfind("::");
      const std::string_view bare = sep == std::string::npos ? std::string_view(s.name) : std::string_view(s.name).substr(sep + 2);
      const bool routine = (s.kind == semantic::SymbolKind::Subroutine || s.kind == semantic::SymbolKind::Method) &&
                           bare == word;
      if (routine && s.location.start <= *at && *at < s.location.end && (!sub || s.location.len() < sub->location.len()))
        sub = &s;
    }
  if (!sub) return std::nullopt;
  std::string card = hv::symbol_card(*sub, *parsed.tree, *text, *analysis);
  // A module documents its functions in POD (`=head2 name`) more often than
  // in a comment above the sub.
  if (!sub->documentation || sub->documentation->empty()) {
    const auto pod = resolve_pods_->pod_of(*text);
    if (const auto section = pod->sections.find(std::string(word));
        section != pod->sections.end() && !section->second.empty())
      card += "\n\n" + section->second;
  }
  return card;
}

std::optional<std::string> Core::inherited_method_hover(std::string_view package, std::string_view method,
                                                        std::string_view uri, const base::CancelToken& cancel,
                                                        bool super) {
  const auto coordinator = index_coordinator_;
  if (!coordinator) return std::nullopt;
  coordinator->wait_for_index_ready_if_building();
  const workspace::WorkspaceIndex& index = coordinator->index();
  std::unordered_map<std::string, std::vector<std::string>> members;
  // Classes the workspace does not define are read from the installed file
  // perl would load for them (as the document's include path finds it).
  const auto doc = documents_->snapshot(uri);
  workspace::installed::InstalledClasses installed(
      installed_modules_, [&](std::string_view module) -> std::optional<std::filesystem::path> {
        if (!doc) return std::nullopt;
        const auto found = resolve_module_uri(module, doc->text, uri, doc->text.size());
        if (!found) return std::nullopt;
        return base::uri_to_fs_path(*found);
      });
  // `doc` is held to the end of this call.
  if (doc && doc->ast) installed.use_parsed({doc->text, doc->ast.get()});
  // The names the index holds in the package itself: its members include
  // the packages nested under its name (a workspace IO::Handle::Extra under
  // an installed IO::Handle), which declare nothing of it.
  // Read in place: a large package's members are many, and only their
  // names are wanted.
  const auto own_members = [&](std::string_view name) {
    std::vector<std::string> names;
    index.visit_package_members(name, [&](const workspace::SymbolInPlace& symbol) {
      const std::string_view bare = symbol.name();
      bool own = true;
      if (const auto container = symbol.container_name()) own = *container == name;
      else if (const auto qualified = symbol.qualified_name())
        own = qualified->size() == name.size() + 2 + bare.size() && qualified->starts_with(name) &&
              qualified->compare(name.size(), 2, "::") == 0 && qualified->ends_with(bare);
      if (own) names.emplace_back(bare);
    });
    return names;
  };
  // Each package's own names are gathered once per card: the class lookup
  // and the member test both ask for them.
  const auto members_of = [&](std::string_view name) -> const std::vector<std::string>& {
    auto it = members.find(std::string(name));
    if (it == members.end()) it = members.emplace(std::string(name), own_members(name)).first;
    return it->second;
  };
  hv::InheritanceLookup lookup;
  const auto installed_model = [&](std::string_view name) -> std::optional<semantic::classes::ClassModel> {
    const auto found = installed.find(name);
    if (!found) return std::nullopt;
    semantic::classes::ClassModel model;
    model.name = std::string(name);
    model.parents = found->parents;
    model.roles = found->package->roles;
    model.uses_c3 = found->package->uses_c3;
    return model;
  };
  // The file that declares a workspace class (the requesting document for
  // its own package); none for an installed one.
  const auto declaring_uri = [&](std::string_view name) -> std::optional<std::string> {
    if (const auto definition = index.find_definition(name)) return definition->uri;
    if (name == package) return std::string(uri);
    return std::nullopt;
  };
  // Runs `use` on the text of `file_uri`, read where it is held: each class
  // along the order asks, and a copy of a large module's text per class
  // cost more than the models kept for it. False when there is none.
  const auto with_text = [&](const std::string& file_uri, const auto& use) {
    const auto stored = index.document_store().lines_by_key(base::uri_key(file_uri));
    if (stored) return use(stored->text()), true;
    if (const auto read = ide::navigation::workspace_document_text(&index, file_uri)) return use(*read), true;
    if (file_uri == uri && doc) return use(std::string_view(doc->text)), true;
    return false;
  };
  // The requesting document's class models: those its semantics made for
  // this very tree when they are built (no build is waited for), else made
  // here of the tree, once per card.
  HoverAnalysisCache::ClassModels document_models;
  const auto own_models = [&]() -> HoverAnalysisCache::ClassModels {
    if (document_models) return document_models;
    if (const auto semantics = document_semantics_of(std::string(uri), doc->ast.get(), std::chrono::milliseconds(0)))
      document_models = semantics->class_models();
    if (!document_models)
      document_models = std::make_shared<const std::vector<semantic::classes::ClassModel>>(
          semantic::classes::ClassModelBuilder().build(*doc->ast));
    return document_models;
  };
  lookup.class_model = [&](std::string_view name) -> std::optional<semantic::classes::ClassModel> {
    const std::optional<std::string> file_uri = declaring_uri(name);
    if (!file_uri) return installed_model(name);
    // Models come from the analysis cache: a file's text is parsed once,
    // and only its class models are built.
    HoverAnalysisCache::ClassModels models;
    if (!with_text(*file_uri, [&](std::string_view text) {
          // The requesting document's own text has its tree at hand: its
          // models are the ones its semantics keep, or made of that tree,
          // never of a second parse.
          if (*file_uri == uri && doc && doc->ast && text == doc->text) {
            models = own_models();
            return;
          }
          // A file a definition summed up already (an ancestor's, read for
          // its subs) is parsed no second time for its models.
          if (const auto path = base::uri_to_fs_path(*file_uri))
            models = installed_modules_->class_models_of(*path, text);
          if (!models) models = hover_analyses_->class_models(*file_uri, text, cancel);
        }))
      return std::nullopt;
    if (!models) return std::nullopt;
    for (const auto& model : *models)
      if (model.name == name) return model;
    // The requesting document does not define the class: an installed one.
    if (*file_uri == uri && members_of(name).empty()) return installed_model(name);
    return std::nullopt;
  };
  // An ancestor's file is parsed for its generated accessors only when its
  // text could spell the member.
  lookup.may_generate = [&](std::string_view name, std::string_view member) {
    const std::optional<std::string> file_uri = declaring_uri(name);
    if (!file_uri) return true;
    bool may = true;
    with_text(*file_uri, [&](std::string_view text) {
      may = hv::may_generate(text, member) && hv::may_use_generating_framework(text);
    });
    return may;
  };
  // The relations of a class another file declares are the index's, as
  // definition reads them: no ancestor's file is parsed to learn its
  // parents. The requesting document's own classes come from its model.
  lookup.relations = [&](std::string_view name) -> std::optional<ide::receivers::ClassRelations> {
    if (name == package) return std::nullopt;
    if (const auto definition = index.find_definition(name); !definition || definition->uri == uri) return std::nullopt;
    return ide::receivers::indexed_class_relations(&index, name);
  };
  lookup.has_member = [&](std::string_view name, std::string_view member) {
    const std::vector<std::string>& names = members_of(name);
    for (const auto& each : names)
      if (each == member) return true;
    if (names.empty())
      if (const auto found = installed.find(name)) return found->package->sub(member) != nullptr;
    return false;
  };
  return hv::build_inherited_method_hover(package, method, lookup, cancel, super);
}

} // namespace vandrel::server
