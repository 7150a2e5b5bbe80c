// Find references: every use of the symbol under the cursor and nothing
// else. Lexicals come from the file's own scopes; subroutines and methods
// from the sites that resolve to the same package and name (in this file
// by its tree, in other files through the workspace index's reference
// lists). Plain records out; no locks; the cancel flag is polled per site.
#pragma once

#include "base/wire_location.hpp"
#include "ide/navigation/definition.hpp"
#include "ide/navigation/live_cutover.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::navigation { class PackageLinesCache; }
namespace vandrel::parser { class Node; }

namespace vandrel::ide::references {

struct ReferenceQuery {
  bool include_declaration = false;
  std::size_t cap = 500;
  // When other files stop being searched: the file in hand is finished,
  // the rest are left out. None: no time limit.
  std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt;
  // The caller's cache of other files' package lines; none: each is read.
  navigation::PackageLinesCache* package_lines = nullptr;
};

// What was searched for: the symbol's key text (`$x` for a lexical,
// `Pkg::name` for a sub), empty when the cursor is on nothing.
struct ReferenceAnswer {
  std::vector<base::WireLocation> locations; // each (uri, range) once, in file then position order
  std::string key;
  bool lexical = false;
  // The semantic facts' occurrences of the entity agreed with every site
  // they name (and were merged in): the answer is source-backed.
  bool live = false;
  // The live-fact cut-over, when it was asked, for the caller to log.
  std::optional<navigation::references_shadow::ReferencesCutoverDecision> cutover{};
  bool deadline_exceeded = false; // the search of other files stopped at the deadline
};

// Where a `use` or `no` statement's arguments, which the tree keeps as
// text, take a reference to sub `name` of `pkg` (`use overload 'bool' =>
// \&bool`): `&name` where `pkg` is in effect, or `&pkg::name`; or call it
// as `pkg::name` in a sub written there. The offsets of the name, ascending.
std::vector<std::size_t> use_code_reference_sites(std::string_view text, const parser::Node& root,
                                                  std::string_view pkg, std::string_view name);

// The unqualified words of the tree spelled `name` that perl may compile
// as a call without parentheses (`my $x = WSA;`), whether it does hanging
// on what it knows of the sub there: not a hash subscript's key
// (`$h{name}`), a class before `->`, a handle before a `print` list, a
// `goto` label or `require`'s module. The offsets of the words, ascending.
std::vector<std::size_t> bare_word_sites(const parser::Node& root, std::string_view name);

ReferenceAnswer find_reference_locations(const navigation::NavigationDocument& document, std::size_t offset,
                                         const navigation::NavigationServices& services, const ReferenceQuery& query);

} // namespace vandrel::ide::references
