// Inlay hints on the wire: the hints the providers build as JSON, the
// answer's finishing steps (every hint stamped with the document URI for a
// later resolve, long string labels cut, the list capped) and the resolve
// (a tooltip, and a label part that jumps to the called sub's name).
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "base/wire_location.hpp"
#include "lsp/protocol/document_params.hpp"
#include "lsp/protocol/json_rpc.hpp"
#include "server/features/inlay_hints.hpp"

namespace vandrel::lsp {

// The query of `textDocument/inlayHint` for the hint kinds `settings` turn
// on: none without params, -32602 without a URI; a missing or malformed
// range asks for the whole document. It asks for one hint past the answer's
// `cap`, so the answer still sees that it was cut.
protocol::QueryRead<server::InlayHintsQuery> read_inlay_hints_query(const nlohmann::json* params,
                                                                    const server::InlayHintSettings& settings,
                                                                    std::size_t cap);

// The answer: the hints written, then finished as `finish_inlay_hints` does.
nlohmann::json inlay_hints_answer(const std::vector<ide::hints::InlayHint>& hints, const std::string& uri,
                                  std::size_t max_label_chars, std::size_t cap);

// The protocol's `InlayHint` objects, "data" holding what a resolve reads.
nlohmann::json inlay_hints_json(const std::vector<ide::hints::InlayHint>& hints);

// Where a sub called `function` is declared in the open document `uri`.
using InlayHintTarget =
    std::function<std::optional<base::WireRange>(const std::string& uri, const std::string& function)>;

// `inlayHint/resolve`: -32602 "Missing inlay hint parameter" without params;
// a hint with a tooltip and a jump target already comes back unchanged; else
// the tooltip, and for a parameter hint when the client resolves
// "label.location", the label as one part that jumps to the sub's name.
base::Result<nlohmann::json, JsonRpcError> resolve_inlay_hint(const nlohmann::json* params, bool label_location,
                                                              const InlayHintTarget& target);

// `hints` is a JSON array; returns it finished. Labels count Unicode scalar
// values; label parts arrays and non-object hints are left alone.
nlohmann::json finish_inlay_hints(nlohmann::json hints, const std::string& uri, std::size_t max_label_chars,
                                  std::size_t cap);

} // namespace vandrel::lsp
