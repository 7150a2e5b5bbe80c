// The protocol forms of index records, as plain data: a symbol for the
// workspace-symbol answer and a location for definition and reference
// answers. Their JSON is written by the protocol layer.
#pragma once

#include "base/wire_location.hpp"
#include "workspace/index/workspace_index.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace vandrel::workspace {

// The protocol's symbol kind of a stored symbol-kind byte: 13 for the
// three variable kinds, 2 for a package, 5 for a class, 12 for a
// subroutine, 6 for a method, 14 for a constant, 20 for a label, 23 for a
// format (the kinds no declaration walk produces map as 5: 8, 10: 2,
// 11: 12, 14: 8). Any other byte gives 13.
std::uint32_t lsp_symbol_kind(std::uint8_t kind);

struct LspWorkspaceSymbol {
  std::string name;
  std::uint32_t kind = 13;
  base::WireLocation location; // the symbol's URI text as stored, lines and columns only
  std::optional<std::string> container_name;
  std::optional<std::string> workspace_folder_uri;

  static LspWorkspaceSymbol from(const WorkspaceSymbol& symbol);
  friend bool operator==(const LspWorkspaceSymbol&, const LspWorkspaceSymbol&) = default;
};

// An index location as the editor gets it. A URI is kept as it is when it
// is one (a scheme and valid syntax); a scheme-less text is a path, which
// becomes a `file` URI (resolved on disk when the file exists; an absolute
// path that does not exist is converted as written). None for a relative
// path that names no file, or a text that makes no URI at all.
std::optional<base::WireLocation> to_lsp_location(const Location& location);

} // namespace vandrel::workspace
