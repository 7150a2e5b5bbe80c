/*
 * Builds the JSON bodies for a slow operation's end, a symbol index view and a document's folder
 * configuration, each wrapped in a JsonBox so that callers handle one type.
 */
#include "lsp/protocol/test_routes.hpp"

#include <nlohmann/json.hpp>

namespace vandrel::lsp::protocol {

// A whole message carrying the request's id, whereas the other builders give only a result body.
JsonBox slow_operation_cancelled(const nlohmann::json& id_value, std::int32_t code) {
  return JsonBox(nlohmann::json{{"jsonrpc", "2.0"},
                                {"id", id_value},
                                {"result", nullptr},
                                {"error", {{"code", code}, {"message", "Request cancelled"}, {"data", nullptr}}}});
}

JsonBox slow_operation_complete(int iterations) {
  return JsonBox(nlohmann::json{{"iterations", iterations}, {"status", "complete"}});
}

JsonBox to_json_box(const SymbolIndexView& view) {
  nlohmann::json result;
  // Without a search, "prefix" and "fuzzy" are left out rather than written as null.
  if (view.search) {
    result["prefix"] = view.search->prefix;
    result["fuzzy"] = view.search->fuzzy;
  }
  // Started as an object so that an empty view writes {} and not null.
  nlohmann::json documents = nlohmann::json::object();
  for (const auto& [uri, names] : view.documents) documents[uri] = names;
  nlohmann::json counts = nlohmann::json::object();
  for (const auto& [name, count] : view.counts) counts[name] = count;
  result["documents"] = std::move(documents);
  result["counts"] = std::move(counts);
  return JsonBox(std::move(result));
}

JsonBox document_config_box(const std::optional<config::WorkspaceFolderState>& folder) {
  // A document without a folder answers null.
  if (!folder) return JsonBox(nlohmann::json(nullptr));
  return JsonBox(nlohmann::json{{"folder", folder->uri},
                                {"includePaths", folder->workspace_config.include_paths},
                                {"hasProjectFile", folder->project_config.has_value()}});
}

} // namespace vandrel::lsp::protocol
