// The outline of one document: what its symbol table declares (packages,
// subs, methods, variables, constants, labels, formats, generated members),
// or, without a tree, what a line scan finds; then its POD headings. Plain
// records with protocol ranges; the protocol layer writes them.
// Pure functions of their arguments; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_starts_cache.hpp"
#include "base/wire_location.hpp"
#include "semantic/symbols/symbol_table.hpp"

namespace vandrel::parser { class Node; }

namespace vandrel::ide::symbols {

// Which keys an entry carries on the wire.
enum class OutlineShape : std::uint8_t {
  Structured, // from the symbol table: detail and children always written
  TextScan,   // from the line scan: no detail, no children
  PodHeading, // detail (empty), no children
};

struct DocumentSymbol {
  std::string name;
  std::string detail;
  std::uint32_t kind = 0; // the protocol's symbol-kind number
  base::WireRange range;
  base::WireRange selection_range;
  std::vector<DocumentSymbol> children;
  OutlineShape shape = OutlineShape::Structured;

  friend bool operator==(const DocumentSymbol&, const DocumentSymbol&) = default;
};

inline constexpr std::size_t kDocumentSymbolCap = 500;

// The protocol kind of a declaration kind.
std::uint32_t symbol_kind_code(semantic::SymbolKind kind);
// The protocol kind of a symbol (a `has` attribute is a property).
std::uint32_t document_symbol_kind(const semantic::Symbol& symbol);
// "$x" for a variable, the bare name otherwise and for a `has` attribute.
std::string document_symbol_name(const semantic::Symbol& symbol);
// The declarator ("my", "our"); for a `has` attribute its options, else its
// documentation.
std::string document_symbol_detail(const semantic::Symbol& symbol);

// The entries the table declares at file level, in source order, each with
// its children: a sub's signature parameters, a block package's or class
// body's declarations. Symbols inside any other block are left out. Only
// the first `limit` entries are built; `total` (when given) counts them all.
// `lines`, when given, are the line starts of `text` (the open document's).
std::vector<DocumentSymbol> outline_from_table(const semantic::SymbolTable& table, std::string_view text,
                                               const base::LineStartsCache* lines = nullptr,
                                               std::size_t limit = SIZE_MAX, std::size_t* total = nullptr);
// The line scan of a text without a tree: `sub` and `package` lines.
std::vector<DocumentSymbol> outline_from_text(std::string_view text);
// `=head1` to `=head4` lines, up to a line that is exactly `__END__` or
// `__DATA__`; a heading without text is skipped.
std::vector<DocumentSymbol> pod_section_symbols(std::string_view text);

struct Outline {
  std::vector<DocumentSymbol> entries;
  std::size_t uncapped = 0; // top-level entries before the cap
};

// The whole answer: the table's outline when there is a tree (`table` is
// built from it when null), else the line scan; then the POD headings; cut
// to `cap` top-level entries.
Outline document_outline(std::string_view text, const parser::Node* tree, const semantic::SymbolTable* table,
                         std::size_t cap = kDocumentSymbolCap);
// The same, converting positions with the open document's line starts.
Outline document_outline(std::string_view text, const parser::Node* tree, const semantic::SymbolTable* table,
                         const base::LineStartsCache& lines, std::size_t cap = kDocumentSymbolCap);

} // namespace vandrel::ide::symbols
