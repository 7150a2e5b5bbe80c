// The one writer of protocol records: each record to its JSON form, members
// in the order the protocol's examples give them. Pure functions.
#pragma once

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "lsp/protocol/json_box.hpp"
#include "lsp/protocol/types.hpp"

namespace vandrel::lsp::protocol {

nlohmann::json to_json(const Position& position);
nlohmann::json to_json(const Range& range);
nlohmann::json to_json(const Location& location);
nlohmann::json to_json(const TextEdit& edit);
// An array in list order; an empty list is the empty array.
nlohmann::json to_json(const std::vector<TextEdit>& edits);
// A text, or null when there is none.
nlohmann::json to_json(const std::optional<std::string>& text);
// "code" only when the diagnostic has one.
nlohmann::json to_json(const Diagnostic& diagnostic);
// "version" only when the publication carries one.
nlohmann::json to_json(const PublishDiagnosticsParams& params);

// A record's JSON in a box, for callers that only pass it on (to the
// outbound channel) and need not include the JSON library.
template <class Record>
JsonBox boxed(const Record& record);

} // namespace vandrel::lsp::protocol
