// The scope analyzer: one walk over a parsed file that models its lexical
// scopes and reports undeclared, unused and uninitialised variables,
// redeclarations and shadowing, signature parameter problems, barewords
// under strict subs and capture variables used without a match. Pure
// computation on the caller's thread: no state between calls, no locks,
// no I/O, never fails.
#pragma once

#include "parser/parse.hpp"
#include "perl/pragmas/pragma_map.hpp"
#include "semantic/scope/scope_issue.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::semantic {

// A variable named by sigil and name (`$` and `x`); both empty: none found.
struct ExtractedName {
  std::optional<std::string> sigil{};
  std::string name{};

  std::string as_string() const { return sigil ? *sigil + name : name; }
  bool found() const { return sigil || !name.empty(); }
};

// What one analysis of a file keeps for the analysis of a later version:
// per top-level named sub, its issues and everything the walk of it read
// from outside it (the file scope's answers for the names it looked up,
// whether a match was seen at file level, the package, the pragmas in
// force, the file's facts). A later analysis takes a sub's issues instead
// of walking it only when its statement key and every one of those inputs
// are the same; the issues are then exactly what a walk would give. The
// caller keeps one per document and hands it to one analysis at a time.
class ScopeMemo {
public:
  ScopeMemo();
  ~ScopeMemo();
  ScopeMemo(ScopeMemo&&) noexcept;
  ScopeMemo& operator=(ScopeMemo&&) noexcept;

  // How many subs the last analysis took from the memo instead of walking.
  std::size_t reused() const;

  // The pragma map of `root`, equal to `perl::PragmaTracker::build(root)`.
  // `keys` keys root's top-level statements in order, and
  // `holds_directive(key)` tells whether its statement holds a `use` or
  // `no` anywhere: no other statement adds an entry or changes the state,
  // so when those statements are, in order and by key, the last call's,
  // the map is the last call's with each statement's entries moved as it
  // moved. Otherwise (or keys that do not match) it is built.
  perl::PragmaMap pragma_map(const parser::Node& root, std::span<const std::uint64_t> keys,
                             bool (*holds_directive)(std::uint64_t));
  // Whether the last `pragma_map` was taken rather than built.
  bool pragmas_reused() const;

  struct State; // the analyzer's own
  std::unique_ptr<State> state;
};

class ScopeAnalyzer {
public:
  // The issues of the tree under `root`, in walk order: each scope's unused
  // variables when it closes, the file scope's last. `pragma_map` is the
  // file's map from `perl::PragmaTracker::build`; strictness is read from it
  // at each node.
  std::vector<ScopeIssue> analyze(const parser::Node& root, std::string_view source,
                                  const perl::PragmaMap& pragma_map) const;
  // The same, reusing what `memo` kept from an earlier version, then
  // keeping this run's. `statement_keys` keys the top-level statements of
  // `root` in order (equal keys: equal text and shape); any other count
  // and nothing is reused.
  std::vector<ScopeIssue> analyze(const parser::Node& root, std::string_view source, const perl::PragmaMap& pragma_map,
                                  ScopeMemo& memo, std::span<const std::uint64_t> statement_keys) const;

  // The first variable found below `node` (left operands, single-element
  // lists, parameters, first children); not found when there is none.
  static ExtractedName extract_variable_name(const parser::Node& node);
  // `$x`, `@{x}`-like texts that name a variable: sigil and the rest, when
  // the rest starts like a variable name and holds no `::`.
  static std::optional<ExtractedName> extract_name_like_variable(std::string_view text);
};

} // namespace vandrel::semantic
