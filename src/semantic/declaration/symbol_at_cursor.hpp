// The identity of the symbol under the cursor, as cross-file features look it
// up: its package (the package in effect, the module a call was imported
// from, the class of a method call's receiver, the module of a `use`), its
// name, sigil and kind. Pure functions of one tree, its text and an offset.
#pragma once

#include "parser/parse.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::semantic {

enum class SymKind : std::uint8_t { Var = 0, Sub = 1, Pack = 2 };

struct SymbolKey {
  std::shared_ptr<const std::string> pkg;  // package or module the symbol belongs to
  std::shared_ptr<const std::string> name; // without sigil or package; a package's own name for `Pack`
  std::optional<char> sigil{};              // variables only
  SymKind kind = SymKind::Var;

  SymbolKey(std::string_view package, std::string_view symbol_name, std::optional<char> symbol_sigil, SymKind symbol_kind)
      : pkg(std::make_shared<const std::string>(package)), name(std::make_shared<const std::string>(symbol_name)),
        sigil(symbol_sigil), kind(symbol_kind) {}

  friend bool operator==(const SymbolKey& a, const SymbolKey& b) {
    return *a.pkg == *b.pkg && *a.name == *b.name && a.sigil == b.sigil && a.kind == b.kind;
  }
};

// The import statements of one tree, in the order `find_import_source`
// searches them, gathered in one walk: many lookups in one tree then cost
// a pass over its imports each, not a walk of the whole tree. Points into
// the tree, so it must not outlive it; build a new one for a new tree.
// The walk happens on the first lookup, so a table handed to code that may
// not look anything up costs nothing; such a table is not for concurrent
// use. `gathered` walks at once: its table is only read, by any thread.
class ImportTable {
public:
  explicit ImportTable(const parser::Node& root) : root_(&root) {}
  static ImportTable gathered(const parser::Node& root);
  // What `find_import_source(root, symbol)` answers.
  std::optional<std::string> source_of(std::string_view symbol) const;

private:
  struct Entry {
    std::string module;
    const std::vector<std::string>* use_list = nullptr;     // a `use`
    const std::vector<parser::Node>* import_args = nullptr; // else a run-time `import`
  };
  const parser::Node* root_;
  mutable std::optional<std::vector<Entry>> entries_;
};

// The symbol at `offset` of `source`, whose tree is `root`; `current_package`
// is the package in effect there (`package_in_node(root, offset, "main")`).
// `imports`, when given, is `root`'s import table.
std::optional<SymbolKey> symbol_at_cursor_with_source(const parser::Node& root, std::size_t offset,
                                                      std::string_view current_package, std::string_view source,
                                                      const ImportTable* imports = nullptr);

// The package in effect at `offset` inside `node`, given that `current` is in
// effect where `node` begins.
std::string package_in_node(const parser::Node& node, std::size_t offset, std::string_view current);

// The module this file imports sub `symbol` from: a run-time
// `Module->import(...)` after a `require` (or Module::Runtime's loaders) at
// a block's top level first, then a `use` whose list names it (a word, a
// `qw` word or a known export tag), the first found.
std::optional<std::string> find_import_source(const parser::Node& root, std::string_view symbol);

// True when `tag` (with its leading ":") of `module` stands for `symbol`.
bool tag_imports_symbol(std::string_view module, std::string_view tag, std::string_view symbol);

} // namespace vandrel::semantic
