/*
 * Writes workspace-index locations and symbols as JSON objects. A symbol's location goes through
 * the same function as a lone location, so the two have one shape. ordered_json keeps keys in the
 * order they are assigned, so moving a statement here changes the output.
 */
#include "lsp/protocol/index_json.hpp"

#include <nlohmann/json.hpp>

namespace vandrel::lsp {

using nlohmann::ordered_json;

namespace {

ordered_json position(const base::WirePosition& p) {
  ordered_json out;
  out["line"] = p.line;
  out["character"] = p.character;
  return out;
}

} // namespace

ordered_json location_json(const base::WireLocation& l) {
  ordered_json range;
  range["start"] = position(l.range.start);
  range["end"] = position(l.range.end);
  ordered_json out;
  out["uri"] = l.uri;
  out["range"] = std::move(range);
  return out;
}

ordered_json workspace_symbol_json(const workspace::LspWorkspaceSymbol& symbol) {
  ordered_json out;
  out["name"] = symbol.name;
  out["kind"] = symbol.kind;
  out["location"] = location_json(symbol.location);
  if (symbol.container_name) out["containerName"] = *symbol.container_name;
  if (symbol.workspace_folder_uri) out["workspaceFolderUri"] = *symbol.workspace_folder_uri;
  return out;
}

} // namespace vandrel::lsp
