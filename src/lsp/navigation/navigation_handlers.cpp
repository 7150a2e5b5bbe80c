// The navigation requests; see navigation_handlers.hpp.
#include "lsp/navigation/navigation_handlers.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "documents/document_store.hpp"
#include "ide/navigation/declaration.hpp"
#include "ide/navigation/definition.hpp"
#include "ide/references/references.hpp"
#include "ide/references/text_search.hpp"
#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/lifecycle/lifecycle_messages.hpp"
#include "lsp/protocol/navigation.hpp"
#include "lsp/protocol/provider_decision.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/runtime/limits.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/server/provider_decisions.hpp"
#include "workspace/extract/cursor.hpp"

namespace vandrel::lsp {

namespace {

#define NAV_LOG_TARGET "[vandrel::runtime::language::navigation] "
#define REFS_LOG_TARGET "[vandrel::runtime::language::references] "

namespace nav = ide::navigation;
using protocol::NavigationTargets;
using NavAnswer = base::Result<NavigationTargets, JsonRpcError>;

HandlerOutcome nav_write(NavAnswer answer) {
  if (!answer) return HandlerOutcome::fail(std::move(answer.error()));
  return HandlerOutcome::of(protocol::to_json_box(answer.value()));
}

NavAnswer nav_nothing() { return NavigationTargets{}; }

// Where the request pointed, for its provider-decision receipt; none for a
// request whose params were absent or unreadable (it records no receipt).
std::optional<protocol::DecisionRequestContext> nav_decision_context(const protocol::TextDocumentPositionRequest& p) {
  if (!p.given || !p.uri || !p.position) return std::nullopt;
  return protocol::DecisionRequestContext{*p.uri, p.position.value().line, p.position.value().character};
}

std::size_t nav_result_count(const NavigationTargets& targets) {
  return targets.links ? targets.links->size() : targets.locations.size();
}

JsonRpcError nav_content_modified() {
  return {documents::kContentModifiedCode, std::string(documents::kDocumentChangedMessage), {}};
}

JsonRpcError nav_cancelled(std::string_view provider) {
  std::string message = "Request cancelled - ";
  message += provider;
  message += " provider";
  return {error_code::RequestCancelled, std::move(message), {}};
}

// A request's document, frozen, with the cursor as a byte offset of it.
struct NavRequest {
  std::string uri;
  documents::SharedSnapshot doc;
  std::size_t offset = 0;
  protocol::Position position;
};

// The checks every request starts with (params, URI, position, version) and
// the open document's snapshot; or the answer when they end the request.
base::Result<NavRequest, NavAnswer> nav_open_request(LspServer& server,
                                                     const protocol::TextDocumentPositionRequest& params) {
  if (!params.given) return base::Err(nav_nothing());
  if (!params.uri) return base::Err(NavAnswer(base::Err(invalid_params(protocol::kMissingUriMessage))));
  if (!params.position) return base::Err(NavAnswer(base::Err(params.position.error())));
  if (!server.documents->ensure_latest(*params.uri, params.version))
    return base::Err(NavAnswer(base::Err(nav_content_modified())));
  auto doc = server.core->snapshot(*params.uri);
  if (!doc) return base::Err(nav_nothing());
  const protocol::Position p = params.position.value();
  const std::size_t offset = doc->line_starts.position_to_offset(doc->text, p.line, p.character);
  return NavRequest{*params.uri, std::move(doc), offset, p};
}

// Whether the index's copy of the document is older than the editor's: a
// newer generation whose text the index does not hold yet. (The same text
// under an older generation answers alike, so it is no reason to skip.)
bool nav_index_stale(LspServer& server, const NavRequest& request) {
  if (!server.index_coordinator) return false;
  const workspace::WorkspaceIndex& index = server.index_coordinator->index();
  if (!server.documents->workspace_index_stale_for_document(
          request.uri, [&](const std::string& key) { return index.file_generation(key); }))
    return false;
  const auto stored = index.document_store().get_text(request.uri);
  return !stored || *stored != request.doc->text;
}

// Whether the index is complete, after waiting (bounded) for a building one;
// a stale copy of the document skips the index, so nothing is waited for.
bool nav_index_ready_after_wait(LspServer& server, bool stale) {
  if (!server.index_coordinator || stale) return false;
  server.index_coordinator->wait_for_index_ready_if_building();
  return server.index_coordinator->is_ready();
}

// Copies of every open document's key and text.
std::vector<nav::OpenDocumentText> nav_open_documents(LspServer& server) {
  std::vector<nav::OpenDocumentText> out;
  for (auto& [key, snapshot] : server.documents->snapshots())
    if (snapshot) out.push_back({key, snapshot->text});
  return out;
}

// The module resolver the engines call: the document's include path at the
// offset, through the configuration; the no-root warning once per server.
std::function<std::optional<std::string>(std::string_view, std::size_t)> nav_module_resolver(LspServer& server,
                                                                                              std::string uri,
                                                                                              std::string_view text) {
  return [&server, uri = std::move(uri), text](std::string_view module,
                                               std::size_t offset) -> std::optional<std::string> {
    std::vector<std::string> open_uris;
    for (const auto& [key, snapshot] : server.documents->snapshots()) open_uris.push_back(key);
    auto lookup = server.config->resolve_module_to_path_with_doc_at_offset(module, text, uri, offset, open_uris);
    if (lookup.show_message)
      (void)server.outbound.send_notification(
          "window/showMessage",
          lifecycle::show_message(static_cast<int>(lookup.show_message->type), lookup.show_message->text));
    return lookup.uri;
  };
}

// The engines' view of the request's document and surroundings. `index`
// names the index the request may use (none: the index's copy is stale, or
// there is none); the snapshot in `request` keeps the text and tree alive.
struct NavContext {
  nav::NavigationDocument document;
  nav::NavigationServices services;
};

NavContext nav_context(LspServer& server, const NavRequest& request, bool stale, bool index_usable,
                       base::CancelToken cancel) {
  NavContext c;
  c.document = nav::NavigationDocument{request.uri, request.doc->text, request.doc->ast.get()};
  if (server.index_coordinator && index_usable && !stale) c.services.index = &server.index_coordinator->index();
  c.services.index_stale = stale;
  c.services.resolve_module_uri = nav_module_resolver(server, request.uri, request.doc->text);
  c.services.cancel = std::move(cancel);
  if (auto root = server.config->root_path()) c.services.workspace_root = std::filesystem::path(*root);
  return c;
}

// The request's cancel token, registered under its id when it has none yet
// (a request without an id or params has none).
std::optional<VandrelCancellationToken> nav_request_token(LspServer& server, const std::optional<JsonRpcId>& id,
                                                          const HandlerArgs& args, const char* method) {
  if (!id || !args.params) return std::nullopt;
  auto token = server.cancellation.get_token(*id);
  if (!token) {
    token.emplace(*id, method);
    server.cancellation.register_token(*token);
  }
  return token;
}

const char* nav_source_name(nav::DefinitionSource source) {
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

NavAnswer definition_answer(LspServer& server, const protocol::TextDocumentPositionRequest& params,
                            base::CancelToken cancel) {
  auto request = nav_open_request(server, params);
  if (!request) return std::move(request.error());
  const NavRequest& r = request.value();
  const bool stale = nav_index_stale(server, r);
  // Index-backed steps run on a complete index only: a building one is
  // waited for (bounded, no lock held).
  const bool ready = nav_index_ready_after_wait(server, stale);
  const NavContext c = nav_context(server, r, stale, ready, std::move(cancel));
  auto answer = nav::find_definition_locations(c.document, r.offset, c.services);
  if (answer.cutover) spdlog::debug(NAV_LOG_TARGET "{}", nav::definition_shadow::cutover_event_text(*answer.cutover));
  if (answer.core_module_without_file) {
    const std::string& module = *answer.core_module_without_file;
    std::string text = "'" + module +
                       "' is a Perl core module. No source file is available for goto-definition. Use hover (K) to "
                       "view documentation.";
    (void)server.outbound.send_notification("window/logMessage", lifecycle::log_message_params(text));
    spdlog::debug(NAV_LOG_TARGET "core pragma requested via goto-def — no file target module={}", module);
  }
  spdlog::debug(NAV_LOG_TARGET "goto-definition answered uri={} line={} character={} source={} count={} stale={}", r.uri,
                r.position.line, r.position.character, nav_source_name(answer.source), answer.locations.size(), stale);
  return NavigationTargets{std::move(answer.locations), std::nullopt};
}

// What the index can give a references lookup.
enum class IndexAvailability { Full, Partial, None };

const char* availability_name(IndexAvailability a) {
  return a == IndexAvailability::Full ? "full" : a == IndexAvailability::Partial ? "partial" : "none";
}

NavAnswer references_answer(LspServer& server, const protocol::ReferenceRequest& params, base::CancelToken cancel,
                            protocol::ReferencesDecision& decision) {
  auto request = nav_open_request(server, params.document);
  if (!request) return std::move(request.error());
  const NavRequest& r = request.value();
  const bool stale = nav_index_stale(server, r);
  // No lock is held here: a building index is waited for (bounded), then
  // the clock of the lookup starts.
  IndexAvailability availability = IndexAvailability::None;
  if (server.index_coordinator && !stale) {
    server.index_coordinator->wait_for_index_ready_if_building();
    availability = server.index_coordinator->is_ready() ? IndexAvailability::Full : IndexAvailability::Partial;
  }
  const auto start = std::chrono::steady_clock::now();
  NavContext c = nav_context(server, r, stale, availability != IndexAvailability::None, cancel);
  // The core's symbol table of this very tree, when its background build
  // is done; held here for the request's length.
  const auto semantics = server.core->document_semantics(r.uri);
  if (semantics && semantics->tree.get() == r.doc->ast.get()) c.document.symbols = &semantics->table;
  ide::references::ReferenceQuery query;
  query.include_declaration = params.include_declaration;
  query.cap = static_cast<std::size_t>(lsp_limits().references_cap);
  query.deadline = start + lsp_limits().references_deadline;
  auto answer = ide::references::find_reference_locations(c.document, r.offset, c.services, query);
  if (answer.cutover)
    spdlog::debug(REFS_LOG_TARGET "{}", nav::references_shadow::cutover_event_text(*answer.cutover));
  if (answer.deadline_exceeded) spdlog::debug(REFS_LOG_TARGET "References: deadline exceeded, returning partial results");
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
      answer.locations =
          ide::references::search_document_texts_for_references(nav_open_documents(server), *token, query.cap);
      tier = "open_document_text";
    }
  }
  if (answer.locations.empty()) tier = "empty";
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  decision.tier = tier;
  decision.index_state = answer.locations.empty() ? "none" : availability_name(availability);
  decision.latency_us = static_cast<std::uint64_t>(std::max<std::int64_t>(0, elapsed.count()));
  const std::string_view t = tier;
  if (t == "open_document_text") decision.text_result_count = answer.locations.size();
  else if (t == "semantic_source_backed" || t == "workspace_exact" || t == "partial_index")
    decision.index_result_count = answer.locations.size();
  spdlog::debug(REFS_LOG_TARGET "References answered key={} count={} tier={} index_state={} elapsed_us={}", answer.key,
                answer.locations.size(), tier, availability_name(availability), elapsed.count());
  return NavigationTargets{std::move(answer.locations), std::nullopt};
}

std::vector<protocol::LocationLink> nav_links(const std::vector<nav::NavigationLink>& links) {
  std::vector<protocol::LocationLink> out;
  out.reserve(links.size());
  for (const auto& l : links)
    out.push_back({l.origin_selection_range, l.target_uri, l.target_range, l.target_selection_range});
  return out;
}

// Links for a client that takes them, else their `Location` form.
NavigationTargets nav_targets(const std::vector<nav::NavigationLink>& links, bool link_support) {
  NavigationTargets out;
  if (link_support) {
    out.links = nav_links(links);
  } else {
    for (const auto& l : links) out.locations.push_back(l.location());
  }
  return out;
}

NavAnswer declaration_answer(LspServer& server, const protocol::TextDocumentPositionRequest& params) {
  const auto start = std::chrono::steady_clock::now();
  auto request = nav_open_request(server, params);
  if (!request) return std::move(request.error());
  const NavRequest& r = request.value();
  std::vector<nav::NavigationLink> links;
  if (r.doc->ast) links = nav::find_declaration_links({r.uri, r.doc->text, r.doc->ast.get()}, r.offset);
  if (links.empty()) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (r.doc->text.size() <= 49'999 && elapsed > std::chrono::milliseconds(50))
      spdlog::warn(NAV_LOG_TARGET "slow declaration elapsed={}ms uri={}",
                   std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), r.uri);
    return nav_nothing();
  }
  return nav_targets(links, server.client_capabilities().declaration_link_support);
}

NavAnswer type_definition_answer(LspServer& server, const protocol::TextDocumentPositionRequest& params) {
  using Outcome = protocol::TypeDefinitionBlockedOutcome;
  const auto context = nav_decision_context(params);
  const auto record = [&](std::size_t count, const Outcome& outcome) {
    if (context)
      server.provider_decisions->record("type_definition", protocol::type_definition_receipt(*context, count, outcome));
  };
  auto request = nav_open_request(server, params);
  if (!request) {
    NavAnswer& early = request.error();
    if (!early && early.error().code == documents::kContentModifiedCode && params.version) {
      // The client's version is older than the open document's.
      const auto doc = server.core->snapshot(*params.uri);
      record(0, Outcome::stale_request(*params.version, doc ? doc->version : *params.version));
    } else if (early) {
      record(0, Outcome::missing_fact()); // not open
    }
    return std::move(early);
  }
  const NavRequest& r = request.value();
  if (!r.doc->ast) {
    record(0, Outcome::missing_fact());
    return nav_nothing();
  }
  const auto answer = nav::find_type_definition({r.uri, r.doc->text, r.doc->ast.get()}, r.offset,
                                                nav_open_documents(server),
                                                static_cast<std::size_t>(lsp_limits().max_parse_document_bytes));
  spdlog::debug(NAV_LOG_TARGET "type definition uri={} type={} candidates={} count={}", r.uri, answer.type_name,
                answer.candidate_count, answer.links.size());
  switch (answer.outcome) {
  case nav::TypeDefinitionOutcome::Acted: record(answer.links.size(), Outcome::missing_fact()); break;
  case nav::TypeDefinitionOutcome::AmbiguousIdentity:
    if (context)
      server.provider_decisions->record(
          "type_definition", protocol::type_definition_ambiguous_identity_receipt(*context, answer.candidate_count));
    break;
  case nav::TypeDefinitionOutcome::DynamicBoundary: record(0, Outcome::dynamic_boundary_reached()); break;
  case nav::TypeDefinitionOutcome::UnscannableSource: record(0, Outcome::unscannable_source()); break;
  case nav::TypeDefinitionOutcome::MissingFact: record(0, Outcome::missing_fact()); break;
  }
  return nav_targets(answer.links, server.client_capabilities().type_definition_link_support);
}

NavAnswer implementation_answer(LspServer& server, const protocol::TextDocumentPositionRequest& params) {
  auto request = nav_open_request(server, params);
  if (!request) return std::move(request.error());
  const NavRequest& r = request.value();
  const bool stale = nav_index_stale(server, r);
  const bool ready = nav_index_ready_after_wait(server, stale);
  const NavContext c = nav_context(server, r, stale, ready, {});
  const auto links = nav::find_implementations(c.document, r.offset, nav_open_documents(server), c.services);
  return nav_targets(links, server.client_capabilities().implementation_link_support);
}

// A navigation request that polls its cancel token: registered under its id
// for the time it runs, -32800 when cancelled before or while the engine
// runs. `answer` reads the params and runs the engine with the token.
template <class Answer>
HandlerOutcome run_cancellable_nav(LspServer& server, const HandlerArgs& args, const char* method,
                                   std::string_view provider, Answer answer) {
  const std::optional<JsonRpcId> id = args.id_value ? json_rpc_id_from_value(*args.id_value) : std::nullopt;
  RequestCleanupGuard guard(server.cancellation, id);
  const auto token = nav_request_token(server, id, args, method);
  if (token && token->is_cancelled()) return HandlerOutcome::fail(nav_cancelled(provider));
  const base::CancelToken cancel = token ? token->cancel_token() : base::CancelToken();
  NavAnswer result = answer(cancel);
  if (cancel.is_cancelled()) return HandlerOutcome::fail(nav_cancelled(provider));
  return nav_write(std::move(result));
}

} // namespace

HandlerOutcome handle_definition_cancellable(LspServer& server, HandlerArgs args) {
  return run_cancellable_nav(server, args, "textDocument/definition", "definition", [&](base::CancelToken cancel) {
    const auto params = protocol::read_text_document_position(args.params.get());
    auto answer = definition_answer(server, params, cancel);
    // A cancelled request leaves the latest receipt as it was.
    if (const auto context = nav_decision_context(params); context && answer && !cancel.is_cancelled())
      server.provider_decisions->record("goto_definition",
                                        protocol::goto_definition_receipt(*context, nav_result_count(answer.value())));
    return answer;
  });
}

HandlerOutcome handle_references(LspServer& server, HandlerArgs args) {
  return run_cancellable_nav(server, args, "textDocument/references", "references", [&](base::CancelToken cancel) {
    const auto params = protocol::read_reference_params(args.params.get());
    protocol::ReferencesDecision decision;
    auto answer = references_answer(server, params, cancel, decision);
    if (const auto context = nav_decision_context(params.document); context && answer && !cancel.is_cancelled()) {
      decision.include_declaration = params.include_declaration;
      decision.result_count = nav_result_count(answer.value());
      server.provider_decisions->record("references", protocol::references_receipt(*context, decision));
    }
    return answer;
  });
}

HandlerOutcome on_definition(LspServer& server, HandlerArgs args) {
  const auto at = protocol::read_lenient_position(args.params.get());
  const std::string text = server.documents->buffer_text(at.uri).value_or("");
  NavigationTargets out;
  const auto token = workspace::token_under_cursor(text, at.position.line, at.position.character);
  if (token && token->find("::") != std::string::npos) {
    if (auto uri = nav_module_resolver(server, at.uri, text)(*token, 0))
      out.locations.push_back({std::move(*uri), {}});
  }
  return HandlerOutcome::of(protocol::to_json_box(out));
}

HandlerOutcome on_references(LspServer& server, HandlerArgs args) {
  const auto at = protocol::read_lenient_position(args.params.get());
  const std::string text = server.documents->buffer_text(at.uri).value_or("");
  NavigationTargets out;
  const auto token = workspace::token_under_cursor(text, at.position.line, at.position.character);
  if (token && !token->empty())
    out.locations = ide::references::search_document_texts_for_references(nav_open_documents(server), *token);
  return HandlerOutcome::of(protocol::to_json_box(out));
}

HandlerOutcome handle_declaration_dispatch(LspServer& server, HandlerArgs args) {
  return nav_write(declaration_answer(server, protocol::read_text_document_position(args.params.get())));
}

HandlerOutcome handle_type_definition_dispatch(LspServer& server, HandlerArgs args) {
  return nav_write(type_definition_answer(server, protocol::read_text_document_position(args.params.get())));
}

HandlerOutcome handle_implementation_dispatch(LspServer& server, HandlerArgs args) {
  return nav_write(implementation_answer(server, protocol::read_text_document_position(args.params.get())));
}

} // namespace vandrel::lsp
