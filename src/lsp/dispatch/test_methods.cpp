// Slow operation: 20 steps of 50 ms. Syntax-tree view of an open document.
// The symbol index as end-to-end tests read it.
#include "lsp/dispatch/test_methods.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "lsp/protocol/errors.hpp"
#include "lsp/server/lsp_server.hpp"
#include "parser/syntax/node.hpp"

namespace vandrel::lsp {

using nlohmann::json;

HandlerOutcome handle_slow_operation_dispatch(LspServer& server, HandlerArgs args) {
  std::optional<std::chrono::milliseconds> timeout;
  if (args.params && args.params->is_object()) {
    auto t = args.params->find("serverTimeoutMs");
    if (t != args.params->end()) {
      // Any time-out past the operation's one second never fires; capping it
      // keeps the clock arithmetic clear of overflow.
      constexpr std::uint64_t kCapMs = 3'600'000;
      if (t->is_number_unsigned()) timeout = std::chrono::milliseconds(std::min(t->get<std::uint64_t>(), kCapMs));
      else if (t->is_number_integer() && t->get<std::int64_t>() >= 0)
        timeout = std::chrono::milliseconds(std::min<std::uint64_t>(t->get<std::int64_t>(), kCapMs));
    }
  }
  auto start = std::chrono::steady_clock::now();
  std::optional<JsonRpcId> id = args.id_value ? json_rpc_id_from_value(*args.id_value) : std::nullopt;
  for (int iteration = 0; iteration < 20; ++iteration) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!id) continue;
    if (server.cancelled_requests->contains(*id)) {
      spdlog::debug("[vandrel::runtime::dispatch::experimental] Operation cancelled iteration={}", iteration);
      return HandlerOutcome::of(json{{"jsonrpc", "2.0"},
                                     {"id", *args.id_value},
                                     {"result", nullptr},
                                     {"error", {{"code", error_code::RequestCancelled},
                                                {"message", "Request cancelled"},
                                                {"data", nullptr}}}});
    }
    if (timeout && std::chrono::steady_clock::now() - start >= *timeout) {
      spdlog::debug("[vandrel::runtime::dispatch::experimental] Server-side timeout iteration={}", iteration);
      return HandlerOutcome::fail({error_code::ServerCancelled, "Server cancelled the request", {}});
    }
  }
  spdlog::debug("[vandrel::runtime::dispatch::experimental] Slow operation completed without cancellation");
  return HandlerOutcome::of(json{{"iterations", 20}, {"status", "complete"}});
}

base::Result<std::optional<std::string>, JsonRpcError> handle_show_ast_dispatch(
    LspServer& server, const protocol::DocumentUriParams& params) {
  // The canonical key first, as every other document access does, so a URI
  // spelled differently from the one opened still finds its document.
  const documents::SharedSnapshot doc = server.documents->snapshot(params.uri);
  if (!doc) return base::Err(invalid_params("Document not found: " + params.uri));
  if (!doc->ast) return std::optional<std::string>();
  return std::optional<std::string>(doc->ast->to_sexp());
}

HandlerOutcome handle_symbol_index_test_dispatch(LspServer& server, HandlerArgs args) {
  std::optional<std::string> query;
  if (args.params && args.params->is_object()) {
    auto q = args.params->find("query");
    if (q != args.params->end() && q->is_string()) query = q->get<std::string>();
  }
  json documents = json::object();
  json counts = json::object();
  json result;
  server.core->read_symbol_index([&](const workspace::SymbolIndex& index) {
    for (const auto& [uri, names] : index.document_names()) {
      std::vector<std::string> sorted = names;
      std::sort(sorted.begin(), sorted.end());
      documents[uri] = sorted;
    }
    for (const auto& [name, count] : index.name_counts()) counts[name] = count;
    if (query) {
      result["prefix"] = index.search_prefix(*query);
      result["fuzzy"] = index.search_fuzzy(*query);
    }
  });
  result["documents"] = std::move(documents);
  result["counts"] = std::move(counts);
  return HandlerOutcome::of(std::move(result));
}

HandlerOutcome handle_position_probe_test_dispatch(LspServer&, HandlerArgs args) {
  return HandlerOutcome::of(args.params ? json(*args.params) : json(nullptr));
}

} // namespace vandrel::lsp
