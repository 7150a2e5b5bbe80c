// The navigation requests' params as records (definition, declaration, type
// definition, implementation, references) and their answers: locations, or
// location links for a client that announced link support. The readers
// never fail: what a request lacks is kept as the error it answers with, so
// the handler decides when (no params at all answer []).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "lsp/protocol/document_params.hpp"
#include "lsp/protocol/json_rpc.hpp"
#include "lsp/protocol/types.hpp"
#include "server/features/navigation.hpp"

namespace vandrel::lsp::protocol {

struct TextDocumentPositionRequest {
  bool given = false;                  // the request carried params
  std::optional<std::string> uri;      // textDocument.uri, when a string
  std::optional<std::int32_t> version; // textDocument.version, when an i32
  // position.line / position.character, or the -32602 naming the member.
  base::Result<Position, JsonRpcError> position = base::Err(JsonRpcError{});
};

TextDocumentPositionRequest read_text_document_position(const nlohmann::json* params);
// The text-only entries' lenient reading, never failing: the URI ("" when
// not a string), line and character (0 when not non-negative integers), no
// version.
server::PositionQuery read_lenient_position(const nlohmann::json* params);

struct LocationLink {
  std::optional<Range> origin_selection_range;
  std::string target_uri;
  Range target_range;
  Range target_selection_range;
};

// An answer of the navigation requests: an array of `Location`s, or of
// `LocationLink`s when `links` holds them. Never null.
struct NavigationTargets {
  std::vector<Location> locations;
  std::optional<std::vector<LocationLink>> links;
};

nlohmann::json to_json(const LocationLink& link);
nlohmann::json to_json(const NavigationTargets& targets);
// An array of `Location`s.
nlohmann::json locations_json(const std::vector<Location>& locations);
// The same, boxed for a handler that never includes the JSON library;
// locations are written straight to text, byte for byte what the tree
// would dump.
JsonBox to_json_box(const NavigationTargets& targets);
// An array of `Location`s as JSON text.
JsonBox locations_text(const std::vector<Location>& locations);

// Links for a client that takes them, else their `Location` form.
NavigationTargets link_targets(const std::vector<ide::navigation::NavigationLink>& links, bool link_support);
// The core's links as the answer, or its error.
base::Result<NavigationTargets, JsonRpcError> link_answer(
    server::FeatureResult<std::vector<ide::navigation::NavigationLink>> links, bool link_support);

// The core's query of a request: none without params (the answer is []),
// -32602 without a URI, the position's own error when it cannot be read.
QueryRead<server::PositionQuery> position_query_of(const TextDocumentPositionRequest& request);
// The same, read from the params.
QueryRead<server::PositionQuery> read_navigation_query(const nlohmann::json* params);
// The same with context.includeDeclaration (true when absent or not a
// boolean).
QueryRead<server::ReferencesQuery> read_references_query(const nlohmann::json* params);

} // namespace vandrel::lsp::protocol
