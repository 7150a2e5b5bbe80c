// The facts of a replayed module lookup: which include roots were in force,
// the candidate files each yields for the module (probed, each confined to
// the root that yields it), and what the lookup answered. Plain records;
// the protocol layer writes them as the explanation document.
#pragma once

#include "config/inc/inc_context.hpp"
#include "perl/modules/include_path_resolution.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::reports {

// `Word(::Word)*`, a word being letters, digits, `_` or non-ASCII UTF-8 and
// the name not starting with a digit: the only names whose file is looked
// for, so no name reaches outside an include root.
bool is_lookup_module_name(std::string_view name);

// Foo::Bar -> Foo/Bar.pm.
std::string expected_relative_path(std::string_view module);

struct LookupCandidate {
  std::string path;
  bool exists = false;
  bool inside_workspace = false;
};

struct LookupRoot {
  std::string path;   // as configured or written
  std::string source; // the origin's label
  std::string kind;   // the root kind's wire name
  std::uint64_t precedence = 0;
  std::vector<LookupCandidate> candidates;
};

// Each root of `context` in search order with its candidates for
// `relative_path`: a relative root under every workspace root, any other on
// its own. A candidate outside the root that yields it is listed, not probed.
std::vector<LookupRoot> lookup_roots(const config::EffectiveIncContext& context, std::string_view relative_path,
                                     std::span<const std::filesystem::path> workspace_roots);

// Whether some root is `.` or the workspace root itself.
bool dot_or_workspace_root_caveat(const config::EffectiveIncContext& context);

} // namespace vandrel::ide::reports
