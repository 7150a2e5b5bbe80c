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
#include <vector>

namespace vandrel::ide::navigation { class PackageLinesCache; }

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

ReferenceAnswer find_reference_locations(const navigation::NavigationDocument& document, std::size_t offset,
                                         const navigation::NavigationServices& services, const ReferenceQuery& query);

} // namespace vandrel::ide::references
