// The workspace-symbol engine: whether a name matches a query and how
// matching names order, the search over the open documents (their symbol
// tables, or a line scan of those without a tree), and the completion of a
// symbol the editor sends back. Plain records; the request side chooses the
// source (the ready index, a partial index, the open documents).
// Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/wire_location.hpp"
#include "semantic/symbols/symbol_table.hpp"
#include "workspace/index/lsp_records.hpp"

namespace vandrel::parser { class Node; }

namespace vandrel::ide::symbols {

// The query as matching reads it: white space trimmed, lower-cased.
std::string normalize_query(std::string_view query);

// An empty query matches everything; otherwise the lower-cased name holds
// the query's characters in order (equality, prefix and substring are
// special cases).
bool matches_query(std::string_view name, std::string_view query);
// 0 equal, 1 prefix, 2 substring, 3 otherwise (of the lower-cased name
// against the normalised query `q`).
int match_class(std::string_view name, std::string_view normalized_query);
// By match class, then byte length, then bytes: negative when `a` comes first.
int compare_names_by_query(std::string_view a, std::string_view b, std::string_view query);

// The protocol kind of a symbol in a workspace answer: a variable 13, a
// `has` attribute 7 and its accessors 6, as the outline gives them.
std::uint32_t workspace_symbol_kind(const semantic::Symbol& symbol);

struct OpenDocument {
  std::string uri;
  std::string text;
  const parser::Node* tree = nullptr; // none: the line scan answers
  const semantic::SymbolTable* table = nullptr; // built from `tree` when null
};

// The matches among the open documents: the parsed documents' symbols
// sorted by `compare_names_by_query`, then the line-scan matches (a
// case-insensitive substring) of the unparsed ones in document order.
std::vector<workspace::LspWorkspaceSymbol> search_open_documents(const std::vector<OpenDocument>& documents,
                                                                 std::string_view query);

// What a resolve adds to a symbol the editor sent back.
struct ResolvedSymbol {
  std::string detail; // "sub foo", "$x", "package Foo", ...
  std::optional<std::string> documentation;
  base::WireRange range;
  std::optional<std::string> container_name;
};

// The first declaration named `name` in the table (in source order), or none.
std::optional<ResolvedSymbol> resolve_workspace_symbol(const semantic::SymbolTable& table, std::string_view text,
                                                       std::string_view name);

} // namespace vandrel::ide::symbols
