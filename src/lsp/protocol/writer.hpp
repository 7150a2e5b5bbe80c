// The one writer of protocol records: each record to its JSON form, members
// in the order the protocol's examples give them. Pure functions.
#pragma once

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "lsp/protocol/types.hpp"

namespace vandrel::lsp::protocol {

nlohmann::json to_json(const Position& position);
nlohmann::json to_json(const Range& range);
nlohmann::json to_json(const Location& location);
nlohmann::json to_json(const TextEdit& edit);
// An array in list order; an empty list is the empty array.
nlohmann::json to_json(const std::vector<TextEdit>& edits);

} // namespace vandrel::lsp::protocol
