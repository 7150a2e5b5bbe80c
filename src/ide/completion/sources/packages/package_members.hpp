// Members of a named package (`Foo::`, `$Foo::`): the document's own
// declarations, the workspace index's members with those inherited through
// parents and roles, and the exports of a few core modules.
#pragma once

#include <set>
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
// The methods that declarations generate (`has` accessors, field
// accessors) come with them, as methods of their package declared at the
// declaration; their names go into `generated` when it is given.
std::vector<workspace::WorkspaceSymbol> collect_all_package_members(const workspace::WorkspaceIndex& index,
                                                                    std::string_view package,
                                                                    std::set<std::string, std::less<>>* generated = nullptr);

// The same for a lineage already walked (nearest package first): each
// package's own members, a nearer package's name hiding a farther one's.
std::vector<workspace::WorkspaceSymbol> collect_lineage_members(const workspace::WorkspaceIndex& index,
                                                                const std::vector<std::string>& lineage,
                                                                std::set<std::string, std::less<>>* generated = nullptr);

// What a member item inserts: `$Foo::count` for a variable, the stored
// qualified name (else `Foo::name`) for everything else.
std::string qualified_member_name(std::string_view package, const workspace::WorkspaceSymbol& symbol);

} // namespace vandrel::ide::completion
