// The hover request and its second phase: module cards, inherited methods
// and the live compiler-fact cut-over.
#include "lsp/hover/hover_handlers.hpp"

#include <unordered_map>

#include <spdlog/spdlog.h>

#include "base/overloaded.hpp"
#include "base/uri.hpp"
#include "base/uri_key.hpp"
#include "config/perl_env/environment.hpp"
#include "documents/document_store.hpp"
#include "ide/hover/inherited_method.hpp"
#include "ide/hover/live_hover.hpp"
#include "ide/hover/module_at_cursor.hpp"
#include "ide/hover/module_cards.hpp"
#include "ide/hover/token_text.hpp"
#include "ide/navigation/definition.hpp"
#include "lsp/hover/hover_caches.hpp"
#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/workspace/workspace_services.hpp"
#include "workspace/coordinator/index_coordinator.hpp"
#include "workspace/queries/semantic_queries.hpp"

namespace vandrel::lsp {

namespace {

namespace hv = ide::hover;

#define HOVER_TARGET "[vandrel::runtime::language::navigation] "


// The cancel token of a request routed with an id, else a token nobody sets.
base::CancelToken hover_request_token(LspServer& server, const HandlerArgs& args) {
  if (!args.id_value) return {};
  const auto id = json_rpc_id_from_value(*args.id_value);
  if (!id) return {};
  const auto token = server.cancellation.get_token(*id);
  return token ? token->cancel_token() : base::CancelToken{};
}

// The index's record of the document is older than the open one.
bool hover_index_stale(LspServer& server, std::string_view uri) {
  const auto coordinator = server.index_coordinator;
  if (!coordinator) return false;
  return server.documents->workspace_index_stale_for_document(
      uri, [&](const std::string& key) -> std::optional<std::uint32_t> {
        const auto file = coordinator->index().file(key);
        if (!file) return std::nullopt;
        return file->generation;
      });
}

} // namespace

HoverAnswer handle_hover(LspServer& server, const protocol::HoverParams& params, const base::CancelToken& cancel) {
  if (!params.given) return std::optional<std::string>{};
  if (!params.uri) return base::Err(invalid_params(protocol::kMissingUriMessage));
  if (!params.position) return base::Err(params.position.error());
  const std::string& uri = *params.uri;
  if (!server.documents->ensure_latest(uri, params.version))
    return base::Err(JsonRpcError{documents::kContentModifiedCode, std::string(documents::kDocumentChangedMessage), {}});

  // Phase 1, on the snapshot: no lock is held while the card is chosen.
  const documents::SharedSnapshot doc = server.documents->snapshot(uri);
  if (!doc) return try_live_compiler_hover(server, std::nullopt, std::nullopt);
  const protocol::Position& position = params.position.value();
  const std::size_t offset = doc->line_starts.position_to_offset_rope(doc->rope, position.line, position.character);
  std::optional<LiveHoverCompilerContext> live;
  if (std::string word = hv::get_token_at_position_static(doc->text, offset); !word.empty() && offset <= UINT32_MAX)
    live = LiveHoverCompilerContext{uri, std::move(word), static_cast<std::uint32_t>(offset)};

  const parser::Node* tree = doc->ast.get();
  const auto analysis = [&]() -> HoverAnalysisCache::Analysis {
    // The core infers the latest tree's types after each parse.
    const auto semantics = server.core->document_semantics(uri);
    const bool ready = semantics && semantics->tree.get() == tree;
    return server.hover_caches->analyses.get_or_build(uri, *tree, doc->text, cancel,
                                                      ready ? semantics->inference.get() : nullptr);
  };
  hv::HoverOutcome outcome = hv::choose_hover(tree, doc->text, offset, analysis, uri);
  if (cancel.is_cancelled()) return std::optional<std::string>{};

  // Phase 2.
  return std::visit(
      base::Overloaded{
          [&](hv::HoverCard& card) -> std::optional<std::string> {
            if (auto replaced = try_live_compiler_hover(server, card.markdown, live)) return replaced;
            return std::move(card.markdown);
          },
          [&](hv::ModuleRequest& request) -> std::optional<std::string> {
            return build_module_hover(server, request.module, doc->text, uri, request.offset);
          },
          [&](hv::InheritedMethodRequest& request) -> std::optional<std::string> {
            if (hover_index_stale(server, uri)) return std::nullopt;
            return build_inherited_method_hover(server, request, uri, cancel);
          },
          [&](hv::HoverNothing&) -> std::optional<std::string> {
            return try_live_compiler_hover(server, std::nullopt, live);
          }},
      outcome);
}

std::optional<std::string> try_live_compiler_hover(LspServer& server, const std::optional<std::string>& legacy,
                                                   const std::optional<LiveHoverCompilerContext>& context) {
  if (!context) return std::nullopt;
  const auto coordinator = server.index_coordinator;
  if (!coordinator) return std::nullopt;
  const workspace::WorkspaceIndex& index = coordinator->index();
  const workspace::facts::FileId file = workspace::hash_uri_to_file_id(base::normalize_uri(context->uri));
  hv::LiveHoverFacts facts = index.with_semantic_queries_for_uri(
      context->uri, [&](const workspace::queries::WorkspaceSemanticQueries& queries) {
        hv::LiveHoverFacts f;
        f.entity = queries.symbol_at(file, context->offset);
        for (auto& symbol : queries.visible_symbols_at(file, context->offset))
          if (symbol.name == context->word) f.matches.push_back(std::move(symbol));
        workspace::queries::DefinitionQueryContext ctx;
        ctx.position = std::make_pair(context->offset, file);
        f.candidates = queries.definitions(context->word, ctx);
        return f;
      });
  // A file the facts know nothing of has nothing to offer.
  if (!facts.entity && facts.matches.empty()) return std::nullopt;
  const std::optional<std::string_view> legacy_text =
      legacy ? std::optional<std::string_view>(*legacy) : std::nullopt;
  hv::LiveHoverDecision decision = hv::decide_live_hover(context->word, facts, legacy_text);
  spdlog::debug(HOVER_TARGET "hover cutover symbol={} verdict={} classification={}", context->word,
                workspace::queries::name_of(decision.receipt.verdict), hv::classification_text(decision.result.classification));
  return std::move(decision.card);
}

std::string build_module_hover(LspServer& server, std::string_view module, std::string_view text,
                               std::string_view uri, std::size_t offset) {
  hv::ModuleLookup lookup;
  lookup.resolve = [&](std::string_view name) -> std::optional<std::string> {
    std::vector<std::string> open;
    for (auto& [key, snapshot] : server.documents->snapshots()) open.push_back(key);
    auto found = server.config->resolve_module_to_path_with_doc_at_offset(name, text, std::string(uri), offset, open);
    if (found.show_message) show_message(server, static_cast<int>(found.show_message->type), found.show_message->text);
    return std::move(found.uri);
  };
  lookup.read_pod = [&](std::string_view module_uri) -> std::optional<perl::PodDoc> {
    const auto path = base::source_path_from_uri_or_path(module_uri);
    if (!path) return std::nullopt;
    return server.hover_caches->pods.pod_for(*path);
  };
  // For the not-found card: where the module was looked for.
  config::WorkspaceConfig cfg = server.config->config_for_doc(uri).value_or(server.config->workspace_config());
  std::vector<std::string> perl5lib;
  const config::Environment env = config::Environment::from_process();
  if (const auto value = env.set_value("PERL5LIB")) perl5lib = config::WorkspaceConfig::parse_perl5lib(*value);
  lookup.include_paths = cfg.effective_include_paths(perl5lib);
  lookup.use_system_inc = cfg.use_system_inc;
  return hv::build_module_hover(module, lookup);
}

std::optional<std::string> build_inherited_method_hover(LspServer& server,
                                                        const hv::InheritedMethodRequest& request,
                                                        std::string_view uri, const base::CancelToken& cancel) {
  const auto coordinator = server.index_coordinator;
  if (!coordinator) return std::nullopt;
  coordinator->wait_for_index_ready_if_building();
  const workspace::WorkspaceIndex& index = coordinator->index();
  std::unordered_map<std::string, std::vector<std::string>> members;
  hv::InheritanceLookup lookup;
  lookup.class_model = [&](std::string_view package) -> std::optional<semantic::classes::ClassModel> {
    std::optional<std::string> file_uri;
    if (const auto definition = index.find_definition(package)) file_uri = definition->uri;
    else if (package == request.package) file_uri = std::string(uri);
    if (!file_uri) return std::nullopt;
    std::optional<std::string> text = ide::navigation::workspace_document_text(&index, *file_uri);
    if (!text && *file_uri == uri) {
      if (const auto doc = server.documents->snapshot(uri)) text = doc->text;
    }
    if (!text) return std::nullopt;
    // Models come from the analysis cache: a file's text is analysed once.
    const auto analysis = server.hover_caches->analyses.get_or_parse(*file_uri, *text, cancel);
    if (!analysis) return std::nullopt;
    for (const auto& model : analysis->model.class_models)
      if (model.name == package) return model;
    return std::nullopt;
  };
  lookup.has_member = [&](std::string_view package, std::string_view name) {
    auto it = members.find(std::string(package));
    if (it == members.end()) {
      std::vector<std::string> names;
      for (auto& symbol : index.get_package_members(package)) names.push_back(std::move(symbol.name));
      it = members.emplace(std::string(package), std::move(names)).first;
    }
    for (const auto& member : it->second)
      if (member == name) return true;
    return false;
  };
  return hv::build_inherited_method_hover(request.package, request.method, lookup, cancel);
}

HandlerOutcome hover_route(LspServer& server, HandlerArgs args) {
  const protocol::HoverParams params = protocol::read_hover_params(args.params.get());
  const base::CancelToken cancel = hover_request_token(server, args);
  return outcome_of(handle_hover(server, params, cancel), &protocol::hover_to_json_box);
}

} // namespace vandrel::lsp
