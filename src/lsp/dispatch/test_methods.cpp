// Slow operation: 20 steps of 50 ms. Syntax-tree view of an open document.
// The symbol index and a document's include paths as end-to-end tests read
// them.
#include "lsp/dispatch/request_context.hpp"
#include "lsp/dispatch/test_methods.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include <spdlog/spdlog.h>

#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/protocol/router_messages.hpp"
#include "lsp/protocol/test_routes.hpp"
#include "lsp/server/lsp_server.hpp"
#include "server/core.hpp"
#include "server/features/configuration.hpp"
#include "parser/syntax/node.hpp"

namespace vandrel::lsp {


// Polls instead of waiting on a signal: each step sleeps first, then looks for a cancellation,
// then for the time-out, so a cancellation wins when both hold at the same step.
HandlerOutcome handle_slow_operation_dispatch(RequestContext& ctx, HandlerArgs args) {
  LspServer& server = ctx.server;
  // Stays empty when the params carry no readable number, and the operation then runs without a
  // limit.
  std::optional<std::chrono::milliseconds> timeout;
  if (auto ms = protocol::read_u64(protocol::member(args.params.get(), "serverTimeoutMs"))) {
    // Any time-out past the operation's one second never fires; capping it
    // keeps the clock arithmetic clear of overflow.
    constexpr std::uint64_t kCapMs = 3'600'000;
    timeout = std::chrono::milliseconds(std::min(*ms, kCapMs));
  }
  auto start = std::chrono::steady_clock::now();
  std::optional<JsonRpcId> id = args.id_value ? json_rpc_id_from_value(*args.id_value) : std::nullopt;
  for (int iteration = 0; iteration < 20; ++iteration) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A notification has no id to look up, so it skips both checks, the time-out included, and
    // sleeps through all 20 steps.
    if (!id) continue;
    if (server.cancellation.contains(*id)) {
      spdlog::debug("[vandrel::runtime::dispatch::experimental] Operation cancelled iteration={}", iteration);
      // Dereferencing `id_value` is valid here because `id` is only set when that pointer was not
      // null.
      return HandlerOutcome::of(protocol::slow_operation_cancelled(*args.id_value, error_code::RequestCancelled));
    }
    // Checked only after a sleep, so the limit rounds up to a step: 120 ms passes the checks near
    // 50 and 100 and ends at about 150 (iteration 2), and 0 still costs one sleep.
    if (timeout && std::chrono::steady_clock::now() - start >= *timeout) {
      spdlog::debug("[vandrel::runtime::dispatch::experimental] Server-side timeout iteration={}", iteration);
      return HandlerOutcome::fail({error_code::ServerCancelled, "Server cancelled the request", {}});
    }
  }
  spdlog::debug("[vandrel::runtime::dispatch::experimental] Slow operation completed without cancellation");
  return HandlerOutcome::of(protocol::slow_operation_complete(20));
}

// The two misses differ: an unknown URI is an error, while an open document without a tree
// succeeds with an empty optional.
base::Result<std::optional<std::string>, JsonRpcError> handle_show_ast_dispatch(
    LspServer& server, const protocol::DocumentUriParams& params) {
  // The canonical key first, as every other document access does, so a URI
  // spelled differently from the one opened still finds its document.
  const documents::SharedSnapshot doc = server.core->snapshot(params.uri);
  if (!doc) return base::Err(invalid_params("Document not found: " + params.uri));
  if (!doc->ast) return std::optional<std::string>();
  return std::optional<std::string>(doc->ast->to_sexp());
}

// The view is filled inside the callback, so names, counts and searches come from one read of the
// index; the JSON is built after it returns.
HandlerOutcome handle_symbol_index_test_dispatch(RequestContext& ctx, HandlerArgs args) {
  LspServer& server = ctx.server;
  const std::optional<std::string> query = protocol::read_string(protocol::member(args.params.get(), "query"));
  protocol::SymbolIndexView view;
  server.core->read_symbol_index([&](const workspace::SymbolIndex& index) {
    for (const auto& [uri, names] : index.document_names()) {
      // Sorts a copy, since the index is const here; the order makes the answer comparable between
      // runs.
      std::vector<std::string> sorted = names;
      std::sort(sorted.begin(), sorted.end());
      view.documents[uri] = std::move(sorted);
    }
    for (const auto& [name, count] : index.name_counts()) view.counts[name] = count;
    // Tests that a query is present, not that it has text; without one `search` stays unset.
    if (query) view.search = protocol::SymbolIndexView::Search{index.search_prefix(*query), index.search_fuzzy(*query)};
  });
  return HandlerOutcome::of(protocol::to_json_box(view));
}

// Absent params are answered with an explicit JSON null, so the request still gets a result.
HandlerOutcome handle_position_probe_test_dispatch(RequestContext&, HandlerArgs args) {
  return HandlerOutcome::of(args.params ? args.params : protocol::null_value());
}

// A missing `uri` is not an error: it is written as no folder.
HandlerOutcome on_document_config_test(RequestContext& ctx, HandlerArgs args) {
  const auto uri = protocol::read_string(protocol::member(args.params.get(), "uri"));
  return HandlerOutcome::of(protocol::document_config_box(uri ? ctx.core.config()->folder_for_doc_uri(*uri) : std::nullopt));
}

} // namespace vandrel::lsp
