/*
 * Reads position-based request params into the core's queries and writes the core's links and
 * locations back as JSON. Strict reading runs in two steps: the params become a record that keeps
 * a position failure as an error value, then position_query_of turns that record into no query, an
 * error or a query. Answers take one of two shapes, chosen by whether `links` is set; plain
 * locations can also be written straight to text.
 */
#include "lsp/protocol/navigation.hpp"

#include <nlohmann/json.hpp>

#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/feature_errors.hpp"
#include "lsp/protocol/json_text.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/protocol/writer.hpp"

namespace vandrel::lsp::protocol {

TextDocumentPositionRequest read_text_document_position(const nlohmann::json* params) {
  TextDocumentPositionRequest out;
  // An explicit JSON null counts like missing params, while `{}` counts as given and goes on to
  // fail on its missing URI.
  out.given = params != nullptr && !params->is_null();
  out.uri = text_document_uri(params);
  out.version = text_document_version(params);
  out.position = required_position(member(params, "position"), "position");
  return out;
}

server::PositionQuery read_lenient_position(const nlohmann::json* params) {
  server::PositionQuery out;
  out.uri = text_document_uri(params).value_or("");
  out.position.line = read_u32(member_at(params, {"position", "line"})).value_or(0);
  out.position.character = read_u32(member_at(params, {"position", "character"})).value_or(0);
  return out;
}

nlohmann::json to_json(const LocationLink& link) {
  nlohmann::json out = nlohmann::json::object();
  if (link.origin_selection_range) out["originSelectionRange"] = to_json(*link.origin_selection_range);
  out["targetRange"] = to_json(link.target_range);
  out["targetSelectionRange"] = to_json(link.target_selection_range);
  out["targetUri"] = link.target_uri;
  return out;
}

nlohmann::json locations_json(const std::vector<Location>& locations) {
  nlohmann::json out = nlohmann::json::array();
  out.get_ref<nlohmann::json::array_t&>().reserve(locations.size());
  for (const auto& location : locations) out.push_back(to_json(location));
  return out;
}

nlohmann::json to_json(const NavigationTargets& targets) {
  // Being set decides, not being filled: an empty `links` still takes the link branch and gives
  // [].
  if (!targets.links) return locations_json(targets.locations);
  nlohmann::json out = nlohmann::json::array();
  out.get_ref<nlohmann::json::array_t&>().reserve(targets.links->size());
  for (const auto& link : *targets.links) out.push_back(to_json(link));
  return out;
}


// Builds the array without a JSON tree. `range` is written before `uri` because the library's
// default object sorts its keys, and the text has to equal what the tree dumps.
JsonBox locations_text(const std::vector<Location>& locations) {
  std::string out;
  JsonTextWriter writer(out);
  // A location is {"range":…,"uri":…}; about 100 bytes plus its URI.
  out.reserve(2 + locations.size() * (128 + (locations.empty() ? 0 : locations.front().uri.size())));
  out += '[';
  // Locations come grouped by file: a URI is escaped once per run of it.
  const std::string* last_uri = nullptr;
  // Holds the URI already quoted and escaped. For files a, a, b it is built twice; for a, b, a
  // three times, with the same text as a result. `last_uri` points into `locations`, which
  // outlives the loop.
  std::string uri_text;
  for (std::size_t i = 0; i < locations.size(); ++i) {
    const Location& location = locations[i];
    out += i ? R"(,{"range":)" : R"({"range":)";
    writer.range(location.range);
    if (last_uri == nullptr || *last_uri != location.uri) {
      uri_text.clear();
      JsonTextWriter(uri_text).string(location.uri);
      last_uri = &location.uri;
    }
    out += R"(,"uri":)";
    out += uri_text;
    out += '}';
  }
  out += ']';
  return JsonBox::from_text(std::move(out));
}

JsonBox to_json_box(const NavigationTargets& targets) {
  if (!targets.links) return locations_text(targets.locations);
  return JsonBox(to_json(targets));
}

NavigationTargets link_targets(const std::vector<ide::navigation::NavigationLink>& links, bool link_support) {
  NavigationTargets out;
  if (link_support) {
    // Set even when there are no links, so an empty answer keeps its link form.
    out.links.emplace();
    for (const auto& l : links)
      out.links->push_back({l.origin_selection_range, l.target_uri, l.target_range, l.target_selection_range});
  } else {
    for (const auto& l : links) out.locations.push_back(l.location());
  }
  return out;
}

base::Result<NavigationTargets, JsonRpcError> link_answer(
    server::FeatureResult<std::vector<ide::navigation::NavigationLink>> links, bool link_support) {
  if (!links) return base::Err(to_json_rpc_error(std::move(links.error())));
  return link_targets(links.value(), link_support);
}

QueryRead<server::PositionQuery> position_query_of(const TextDocumentPositionRequest& request) {
  if (!request.given) return std::optional<server::PositionQuery>{};
  // The URI is checked before the position, so a request lacking both answers with the URI error.
  if (!request.uri) return base::Err(invalid_params(kMissingUriMessage));
  if (!request.position) return base::Err(request.position.error());
  return std::optional(server::PositionQuery{*request.uri, request.version, request.position.value()});
}

QueryRead<server::PositionQuery> read_navigation_query(const nlohmann::json* params) {
  return position_query_of(read_text_document_position(params));
}

QueryRead<server::ReferencesQuery> read_references_query(const nlohmann::json* params) {
  auto at = read_navigation_query(params);
  // Two levels are unwrapped: first the error, then the optional, which is empty when there were
  // no params. Both return before the context is read.
  if (!at) return base::Err(std::move(at.error()));
  if (!at.value()) return std::optional<server::ReferencesQuery>{};
  const bool include_declaration = read_bool(member_at(params, {"context", "includeDeclaration"})).value_or(true);
  return std::optional(server::ReferencesQuery{std::move(*at.value()), include_declaration});
}

} // namespace vandrel::lsp::protocol
