// The protocol forms of the outline, folding, workspace-symbol and
// hierarchy records (ide/symbols, ide/folding, ide/hierarchy): writers, and
// the lenient readers of the items editors send back. Pure functions.
#pragma once

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/wire_location.hpp"
#include "ide/folding/folding_ranges.hpp"
#include "ide/symbols/document_symbols.hpp"

namespace vandrel::lsp::protocol {

nlohmann::json range_json(const base::WireRange& range);
// Each entry with the keys its shape carries; children recursively.
nlohmann::json document_symbols_json(const std::vector<ide::symbols::DocumentSymbol>& entries);
// {"startLine", "endLine", "kind" unless plain}.
nlohmann::json folding_ranges_json(const std::vector<ide::folding::FoldingRange>& ranges);

} // namespace vandrel::lsp::protocol
