// The receipt of what a request actually answered, for the providers that
// record none of their own (hover, pulled diagnostics, document symbols,
// range semantic tokens, and full semantic tokens when they fail): the
// answer's shape and size, or its error, never a claim about its facts.
// The router calls the recorder after every routed request; it only reads
// the outcome (a box written as text is parsed from a copy), so the answer
// sent is never changed.
#pragma once

#include "lsp/dispatch/handler.hpp"
#include "lsp/protocol/json_box.hpp"

#include <string_view>

namespace vandrel::lsp {

class ProviderDecisions;

// The receipt for `method`'s outcome; empty for a method that is not traced
// (and for a full-document semantic-token answer that is not an error).
JsonBox live_provider_decision_receipt(std::string_view method, const HandlerOutcome& outcome);

// Stores that receipt under its provider's name, when there is one.
void record_live_provider_decision_trace(ProviderDecisions& store, std::string_view method,
                                         const HandlerOutcome& outcome);

} // namespace vandrel::lsp
