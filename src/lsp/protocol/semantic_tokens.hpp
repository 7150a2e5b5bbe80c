// The semantic-token answers on the wire: the flat "data" array (five
// numbers a token) and the provider-decision record of a full request.
// Pure functions; safe from any thread.
#pragma once

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ide/tokens/legend.hpp"
#include "ide/tokens/traces.hpp"
#include "lsp/protocol/json_box.hpp"

namespace vandrel::lsp::protocol {

// {"data": [...]}, written as text: a large file holds many numbers.
JsonBox semantic_tokens_result(const std::vector<ide::tokens::EncodedToken>& tokens);

// The "semantic_tokens" decision record: the matched class's live-slice
// record, or the fallback record.
nlohmann::json semantic_tokens_trace_record(const ide::tokens::TokenTrace& trace);

} // namespace vandrel::lsp::protocol
