// What the core keeps of each open document's latest accepted parse beside
// the document store: its symbol table, imports and type inference.
// Immutable once built; shared by the readers.
#pragma once

#include <memory>
#include <optional>

#include "semantic/declaration/declaration_provider.hpp"
#include "semantic/declaration/symbol_at_cursor.hpp"
#include "semantic/symbols/symbol_extractor.hpp"
#include "semantic/types/inference_cache.hpp"

namespace vandrel::parser { class Node; }

namespace vandrel::server {

// One open document's symbol table, imports and whole-file type
// inference, for the tree they were built from. No request reads a parent
// map of the whole tree (a provider builds its own when it needs one), so
// none is built per keystroke. Built off the request threads after each
// accepted parse, so a hover on the latest tree finds its types ready; a
// reader whose snapshot holds another tree, or whose document is too large
// for inference on every keystroke (no `inference`), computes its own.
struct DocumentSemantics {
  std::shared_ptr<const parser::Node> tree;
  semantic::SymbolTable table;
  std::shared_ptr<const semantic::types::FileInference> inference;
  // Gathered here so that each definition and references request need not
  // walk the whole tree for them.
  std::optional<semantic::ImportTable> imports;
};

} // namespace vandrel::server
