#include "lsp/completion/completion_handlers.hpp"

#include <chrono>
#include <filesystem>

#include <spdlog/spdlog.h>

#include "base/uri.hpp"
#include "base/uri_key.hpp"
#include "config/perl_env/environment.hpp"
#include "documents/document_store.hpp"
#include "ide/completion/fallback/lexical_complete.hpp"
#include "ide/completion/provider_builder.hpp"
#include "ide/completion/request/request.hpp"
#include "ide/completion/roots/module_roots.hpp"
#include "ide/completion/sources.hpp"
#include "lsp/completion/analysis_cache.hpp"
#include "lsp/completion/completion_trace.hpp"
#include "lsp/completion/resolve_pod.hpp"
#include "lsp/hover/hover_caches.hpp"
#include "lsp/completion/workspace_merge.hpp"
#include "lsp/protocol/completion.hpp"
#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/router_messages.hpp"
#include "lsp/runtime/cancellation.hpp"
#include "lsp/runtime/limits.hpp"
#include "lsp/server/lsp_server.hpp"
#include "perl/pod/pod_doc.hpp"
#include "server/symbol_store.hpp"
#include "workspace/coordinator/index_coordinator.hpp"

namespace vandrel::lsp {

namespace {

namespace ic = ide::completion;
using completion::IndexUsability;

constexpr std::string_view kCompletionMethod = "textDocument/completion";

struct ChUsability {
  IndexUsability usability = IndexUsability::None;
  std::optional<std::string> reason;
};

std::string ch_degraded_reason(const workspace::DegradationReason& reason) {
  return std::visit(
      [](const auto& r) -> std::string {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, workspace::ParseStorm>) return "index degraded (parse storm)";
        else if constexpr (std::is_same_v<R, workspace::IoError>) return "index degraded (IO error)";
        else if constexpr (std::is_same_v<R, workspace::ScanTimeout>) return "index degraded (scan timeout)";
        else return "index degraded (resource limit)";
      },
      reason);
}

// How far the index can be trusted. A stale entry for this document does not
// make the index unusable: the engine answers about the document from its
// current text, and the workspace merge leaves the document's entry out.
ChUsability ch_classify(const workspace::IndexCoordinator* coordinator) {
  if (!coordinator) return {};
  const workspace::IndexState state = coordinator->state();
  if (std::holds_alternative<workspace::Ready>(state)) return {IndexUsability::Full, std::nullopt};
  if (const auto* building = std::get_if<workspace::Building>(&state)) {
    std::string reason;
    switch (building->phase) {
    case workspace::IndexPhase::Idle: reason = "index building (idle)"; break;
    case workspace::IndexPhase::Scanning: reason = "index building (scanning workspace)"; break;
    case workspace::IndexPhase::Indexing:
      reason = building->total > 0 && building->indexed >= building->total ? "index building"
                                                                           : "index building (indexing files)";
      break;
    }
    return {IndexUsability::Partial, std::move(reason)};
  }
  return {IndexUsability::Partial, ch_degraded_reason(std::get<workspace::Degraded>(state).reason)};
}

// Removes the request from the cancellation registry whatever the answer.
struct ChRegistryGuard {
  CancellationRegistry& registry;
  std::optional<JsonRpcId> key;
  ~ChRegistryGuard() {
    if (key) registry.remove_request(*key);
  }
};

ic::ModuleCompletionRoots ch_module_roots(LspServer& server, const std::string& uri, std::string_view text,
                                          std::size_t cursor) {
  auto context = server.config->effective_inc_context_for_doc(uri, text, cursor);
  auto folder_system_inc = [&server]() -> std::optional<std::vector<std::string>> {
    return server.config->with_folders([](std::vector<config::WorkspaceFolderState>& folders) {
      std::optional<std::vector<std::string>> out;
      const config::Environment env = config::Environment::from_process();
      for (auto& folder : folders) {
        if (!folder.workspace_config.use_system_inc) continue;
        if (!out) out.emplace();
        for (const auto& p : folder.workspace_config.get_system_inc(env)) out->push_back(p);
      }
      return out;
    });
  };
  auto roots = ic::module_completion_roots(context, folder_system_inc);
  for (const auto& dir : roots.refused)
    spdlog::info("module completion does not follow include directory {}: it leads outside the workspace", dir);
  return roots;
}

// The folder holding the document, when there are two or more folders.
std::optional<std::string> ch_document_folder(LspServer& server, std::string_view uri) {
  const auto folders = server.config->folders();
  if (folders.size() < 2) return std::nullopt;
  std::optional<std::string> best;
  std::size_t best_len = 0;
  for (const auto& folder : folders) {
    std::string f = folder.uri;
    while (!f.empty() && f.back() == '/') f.pop_back();
    if (uri.substr(0, f.size()) != f || (uri.size() > f.size() && uri[f.size()] != '/')) continue;
    if (!best || f.size() >= best_len) {
      best = folder.uri;
      best_len = f.size();
    }
  }
  return best;
}

// The word typed before the cursor decides, in the fallback, whether the
// keyword branch ran (no arrow, no sigil, something typed).
bool ch_fallback_keyword_branch(std::string_view text, std::size_t cursor) {
  cursor = std::min(cursor, text.size());
  std::size_t start = cursor;
  while (start > 0) {
    const char c = text[start - 1];
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80)) break;
    --start;
  }
  if (start == cursor) return false;
  if (start >= 2 && text.substr(start - 2, 2) == "->") return false;
  if (start >= 1 && std::string_view("$@%").find(text[start - 1]) != std::string_view::npos) return false;
  return true;
}

// Whether a method call is being typed at the cursor ("->" and an optional
// name before it): only then does the provider need type inference.
bool ch_method_call_typed(std::string_view text, std::size_t cursor) {
  std::size_t i = std::min(cursor, text.size());
  while (i > 0 && (std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_')) --i;
  if (i >= 2 && text.substr(i - 2, 2) == "->") return true;
  return i == cursor && i >= 1 && text[i - 1] == '-';
}

// The module-name scan cache, created once and shared by every request.
std::shared_ptr<ic::ModuleCompletionScanCache> ch_scan_cache() {
  static const std::shared_ptr<ic::ModuleCompletionScanCache> cache = ic::make_module_completion_scan_cache();
  return cache;
}

} // namespace

HandlerOutcome handle_completion_dispatch(LspServer& server, HandlerArgs args) {
  const std::optional<JsonRpcId> key = args.id_value ? json_rpc_id_from_value(*args.id_value) : std::nullopt;
  ChRegistryGuard guard{server.cancellation, key};
  if (!args.params) return HandlerOutcome::of(protocol::empty_completion_list_box());

  std::optional<VandrelCancellationToken> token;
  if (!key) {
    token.emplace(JsonRpcId(std::int64_t{-1}), std::string(kCompletionMethod));
  } else {
    token = server.cancellation.get_token(*key);
    if (!token) {
      token.emplace(*key, std::string(kCompletionMethod));
      server.cancellation.register_token(*token);
    }
  }
  if (token->is_cancelled())
    return HandlerOutcome::fail({error_code::RequestCancelled, "Request cancelled - completion provider", {}});

  auto params = protocol::read_completion_params(args.params.get());
  if (!params) return HandlerOutcome::fail(std::move(params.error()));
  const std::string& uri = params.value().uri;
  const protocol::Position position = params.value().position;
  if (!server.documents->ensure_latest(uri, params.value().version))
    return HandlerOutcome::fail({error_code::ContentModified, "Document changed before request executed", {}});

  workspace::IndexCoordinator* coordinator = server.index_coordinator.get();
  if (coordinator) coordinator->wait_for_index_ready_if_building(std::chrono::seconds(2));
  const ChUsability usability = ch_classify(coordinator);

  const documents::SharedSnapshot doc = server.documents->snapshot(uri);
  if (!doc) return HandlerOutcome::of(protocol::empty_completion_list_box());
  const std::string_view text = doc->text;
  const std::size_t cursor = std::min(doc->line_starts.position_to_offset_rope(doc->rope, position.line,
                                                                               position.character),
                                      text.size());
  const ic::CompletionCancelProbe probe(token->cancel_token());

  ic::CompletionItems items;
  bool merge_allowed = false;
  std::string current_package = "main";
  std::shared_ptr<const ic::WorkspaceSearch> workspace_search;
  if (doc->ast) {
    auto roots = ch_module_roots(server, uri, text, cursor);
    const bool full = usability.usability == IndexUsability::Full && coordinator;
    const bool infer = full && ch_method_call_typed(text, cursor);
    const completion::CompletionAnalysisKey key{&server, uri,        doc->ast, text, full, infer, roots.roots,
                                                roots.system_roots, roots.system_roots_enabled};
    const auto analysis = completion::completion_analysis(key, [&] {
      ic::ProviderInputs inputs;
      if (full)
        inputs.workspace_index = std::shared_ptr<const workspace::WorkspaceIndex>(server.index_coordinator,
                                                                                 &coordinator->index());
      inputs.module_roots = roots.roots;
      inputs.system_module_roots = roots.system_roots;
      inputs.system_roots_enabled = roots.system_roots_enabled;
      inputs.module_scan_cache = ch_scan_cache();
      inputs.infer_types = infer;
      // The symbol table of the stored parse, when it is the parse of this text.
      const auto semantics = server.core->document_semantics(uri);
      if (semantics && semantics->tree == doc->ast) {
        inputs.symbol_table = std::shared_ptr<const semantic::SymbolTable>(semantics, &semantics->table);
        inputs.type_inference = semantics->inference;
      }
      return ic::build_completion_provider(*doc->ast, text, std::move(inputs));
    });
    auto answer = ic::request::complete_with_answer(*analysis->provider, analysis->text, cursor, uri, probe,
                                                    analysis->guards.get());
    items = std::move(answer.items);
    merge_allowed = answer.workspace_merge_allowed;
    current_package = std::move(answer.current_package);
    workspace_search = std::move(answer.workspace_search);
  } else {
    items = ic::lexical_complete(text, cursor, uri);
    merge_allowed = ch_fallback_keyword_branch(text, cursor);
  }
  if (token->is_cancelled())
    return HandlerOutcome::fail({error_code::RequestCancelled, "Request cancelled during completion generation", {}});

  bool capped = false;
  if (merge_allowed && usability.usability == IndexUsability::Full && coordinator) {
    completion::WorkspaceMergeInputs merge;
    merge.text = text;
    merge.cursor = cursor;
    merge.document_uri = uri;
    merge.current_package = current_package;
    merge.cap = static_cast<std::size_t>(lsp_limits().completion_workspace_symbol_cap);
    merge.inc_context = [&]() { return server.config->effective_inc_context_for_doc(uri, text, cursor); };
    merge.document_folder = ch_document_folder(server, uri);
    merge.searched = workspace_search.get();
    capped = completion::add_runtime_workspace_completions(items, coordinator->index(), merge);
  } else if (merge_allowed && usability.usability == IndexUsability::Partial) {
    spdlog::debug("[vandrel::runtime::language::completion] Completion: workspace index partial reason={}",
                  usability.reason.value_or(""));
  }
  // Asked again once the index is usable, or when the cap left names out.
  const bool indexing = coordinator && coordinator->workspace_indexing_active();
  const bool is_incomplete = capped || (usability.usability == IndexUsability::Partial && indexing);

  completion::CompletionTraceInputs trace_inputs;
  trace_inputs.uri = uri;
  trace_inputs.line = position.line;
  trace_inputs.character = position.character;
  trace_inputs.ast_available = doc->ast != nullptr;
  trace_inputs.is_incomplete = is_incomplete;
  trace_inputs.usability = usability.usability;
  trace_inputs.usability_reason = usability.reason;
  completion::record_provider_decision_trace(
      "completion", protocol::to_json_box(completion::build_completion_trace(items, trace_inputs)));

  const auto caps = server.client_capabilities();
  const protocol::CompletionWireOptions options{caps.completion_snippet_support,
                                                caps.completion_commit_characters_support,
                                                caps.completion_label_details_support};
  // A long conversion looks at the flag now and then; a cancelled one
  // leaves those items out and still answers.
  return HandlerOutcome::of(protocol::completion_list_box(doc->line_starts, doc->rope, std::move(items), options,
                                                          token->cancel_token(), is_incomplete,
                                                          caps.completion_item_defaults_data,
                                                          caps.completion_apply_kind_support));
}

HandlerOutcome handle_completion_resolve_dispatch(LspServer& server, HandlerArgs args) {
  // JSON-RPC answers every request: a null result when there is no item.
  if (!args.params) return HandlerOutcome::of(protocol::null_value());
  const bool label_details = server.client_capabilities().completion_label_details_support;
  JsonBox item = protocol::resolve_completion_item_box(*args.params, label_details);
  // A sub or method item without documentation gets the POD section named
  // after it in the file that declares it, when the server knows that file.
  if (const auto lookup = protocol::completion_pod_lookup(item)) {
    const std::string& file_uri = lookup->file_uri;
    // An open document's POD per text; any other indexed file's from the
    // server's POD cache, read again only when the file changed.
    std::shared_ptr<const perl::PodDoc> pod;
    if (auto open = server.documents->snapshot(file_uri)) {
      pod = completion::open_document_pod(open->text);
    } else if (server.index_coordinator && server.index_coordinator->index().contains(file_uri)) {
      if (auto path = base::uri_to_fs_path(file_uri))
        pod = std::make_shared<const perl::PodDoc>(server.hover_caches->pods.pod_for(*path));
    }
    if (pod) {
      auto section = pod->sections.find(lookup->label);
      if (section != pod->sections.end() && !section->second.empty())
        protocol::set_completion_documentation(item, section->second);
    }
  }
  return HandlerOutcome::of(std::move(item));
}

} // namespace vandrel::lsp
