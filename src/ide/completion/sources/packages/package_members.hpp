// Members of a named package (`Foo::`, `$Foo::`): the document's own
// declarations, the workspace index's members with those inherited through
// parents and roles, and the exports of a few core modules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vandrel::workspace {
class WorkspaceIndex;
struct WorkspaceSymbol;
} // namespace vandrel::workspace

namespace vandrel::ide::completion {

// The subroutines and methods of `package` and of its ancestors (breadth
// first, parents before roles), at most one per name: a nearer package hides
// a farther one. Only each package's own members count, not those of the
// packages nested under its name.
std::vector<workspace::WorkspaceSymbol> collect_all_package_members(const workspace::WorkspaceIndex& index,
                                                                    std::string_view package);

// What a member item inserts: `$Foo::count` for a variable, the stored
// qualified name (else `Foo::name`) for everything else.
std::string qualified_member_name(std::string_view package, const workspace::WorkspaceSymbol& symbol);

} // namespace vandrel::ide::completion
