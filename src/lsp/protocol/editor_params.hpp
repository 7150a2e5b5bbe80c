// The params of the editor-feature requests read into the core's records
// (server/features/editor.hpp). Each reader answers what the request
// answers before the core is asked: the -32602 of a malformed request, and
// none where the request is answered without the core (no params, or an
// item that needs no resolving). Pure functions.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "lsp/protocol/document_params.hpp"
#include "server/features/editor.hpp"

namespace vandrel::lsp::protocol {

// "textDocument.uri" of a request that needs params: -32602 "Missing
// params" without them. Never none.
QueryRead<std::string> read_required_document(const nlohmann::json* params);
// "textDocument.uri" of a document-link request, -32602 "Missing
// textDocument.uri" when it is not a string.
QueryRead<std::string> read_link_document(const nlohmann::json* params);

// The lens to count: -32602 "Invalid parameters" when the params do not
// read as a lens; none for a lens that has its command or has no data.
QueryRead<ide::lens::CodeLens> read_code_lens_to_resolve(const nlohmann::json* params);

// The target a link's "data" asks for: -32602 without params, or when the
// data names no known type or a part is missing or malformed (the error's
// data names the part); none for a link that needs no resolving (not an
// object, a "target" already, no "data").
QueryRead<server::LinkTargetQuery> read_link_to_resolve(const nlohmann::json* params);

// "color" (red, green, blue required; alpha 1 by default), and the picked
// "range" and document when given. Never none.
QueryRead<server::ColorPresentationQuery> read_color_presentation_params(const nlohmann::json* params);

// "positions" required; each position's members 0 when unreadable.
QueryRead<server::SelectionRangeQuery> read_selection_range_params(const nlohmann::json* params);

// "ch" (a newline when absent or empty), "position", and "options":
// tabSize (at most 64) and insertSpaces when readable.
QueryRead<server::OnTypeFormattingQuery> read_on_type_formatting_params(const nlohmann::json* params);

// "range", and "context.stoppedLocation.end" when its line reads (its
// character the line's end when it does not).
QueryRead<server::InlineValueQuery> read_inline_value_params(const nlohmann::json* params);

} // namespace vandrel::lsp::protocol
