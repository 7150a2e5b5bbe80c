// Monikers: a stable name in the scheme "perl" for the symbol under the
// cursor, with how far it is unique and whether the file exports it,
// imports it or keeps it local. Pure functions of one tree and its text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::parser { class Node; }

namespace vandrel::ide::hierarchy {

struct Moniker {
  std::string identifier; // "Foo.Bar.baz", "$v"
  std::string unique;     // "global", "project" or "document"
  std::string kind;       // "export", "import" or "local"

  friend bool operator==(const Moniker&, const Moniker&) = default;
};

// The symbol's moniker, then: the exporting module's for an imported
// symbol; the bare sigil and name for an `our` variable; for a sub, one per
// parent class the file names in `use parent`/`use base`. Empty where no
// symbol is under the cursor.
std::vector<Moniker> monikers_at(std::string_view text, const parser::Node& root, std::size_t offset);

// Whether the file lists `name` in @EXPORT or @EXPORT_OK (an assignment, an
// `our` declaration or a push, anywhere in the file).
bool is_symbol_exported(const parser::Node& root, std::string_view name);

} // namespace vandrel::ide::hierarchy
