// The outline and the folding ranges written straight to compact JSON text:
// a 10,000-line module's hundreds of outline entries and thousands of folds
// cost more to build as a tree of maps than to find. The text is what the
// tree writers (lsp/protocol/symbols_json.hpp) give once dumped: keys in
// byte order, strings escaped as the JSON library escapes them.
#pragma once

#include <memory>
#include <vector>

#include "lsp/protocol/json_box.hpp"
#include "server/features/symbols.hpp"

namespace vandrel::lsp::symbols {

// [] for a document that is not open (null).
JsonBox document_symbols_text(const std::shared_ptr<const server::Outline>& outline);
JsonBox folding_ranges_text(const std::vector<server::FoldingRange>& ranges);

} // namespace vandrel::lsp::symbols
