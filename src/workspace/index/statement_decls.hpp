// The declarations of an open document kept by top-level statement between
// its indexings, so that a keystroke walks the statements it changed and not
// the whole file. A statement is taken over only when its text, its place
// in the text's unchanged head or tail, and the package in effect before it
// are all as they were: the declaration walk reads nothing else of it. Files
// whose walk carries other state from one statement to the next (a
// `Const::Fast` or `Readonly` import, a labelled package line) are walked
// whole every time. Not thread-safe: one indexing uses a memo at a time.
#pragma once

#include "workspace/walk/symbol_decls.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::workspace::detail {

class StatementDecls {
 public:
  // One statement's declarations: their spans plus `shift` are where they
  // are in the text last given to `update`.
  struct Statement {
    std::size_t start = 0, end = 0;
    std::size_t package = 0; // into `packages_`: the package in effect before it
    std::ptrdiff_t shift = 0;
    std::vector<SymbolDecl> decls;
  };

  // Brings the declarations up to `root`, the tree of `text`, as
  // `extract_symbol_decls(root, "main")` lists them; false (the memo then
  // empty) for a tree it does not split by statement, which the caller
  // walks whole.
  bool update(const parser::Node& root, std::string_view text);

  const std::vector<Statement>& statements() const { return statements_; }
  // The declarations walked afresh by the last `update`, for tests.
  std::size_t statements_walked() const { return walked_; }

 private:
  std::string text_;
  std::vector<std::string> packages_;
  std::vector<Statement> statements_;
  std::size_t walked_ = 0;
};

} // namespace vandrel::workspace::detail
