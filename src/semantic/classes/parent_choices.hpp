// Parents a module picks at load time by what is installed: a branch whose
// condition is `eval { require M; ... }` sets `@ISA` when M loads, later
// branches when it does not (IO::Socket::SSL: `if (eval { require
// IO::Socket::IP; ... }) { @ISA = qw(IO::Socket::IP) } elsif (eval { require
// IO::Socket::INET6; ... }) { ... } ... if (!$ip6) { @ISA =
// qw(IO::Socket::INET) }`). Read from one tree; the choice itself is made by
// whoever knows what loads (the installed-module reader, completion), and
// the class models and the package graph hold the choice perl makes when
// the first required module loads. Plain functions, any thread.
#pragma once

#include "parser/parse.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::semantic::classes {

// One `@ISA = (...)` under a condition.
struct ParentChoice {
  // The module the branch's `eval { require M; ... }` loads; none: a
  // fallback under some other condition.
  std::optional<std::string> required_module{};
  std::vector<std::string> parents{};
  bool operator==(const ParentChoice&) const = default;
};

struct PackageParentChoices {
  std::string package;
  std::vector<ParentChoice> choices; // file order
  // Parents only the choices or a sub's body (run only when called) name:
  // they leave the package's fixed parent list.
  std::vector<std::string> decided;
  // Where the first statement that makes a choice starts.
  std::size_t anchor = 0;
};

// The packages of the tree whose `@ISA` is set (outside any sub) by what
// loads, or set or pushed to inside a sub's body (which loading does not
// run: those parents are only `decided`), in the order first found;
// packages without such a setting are left out. Three forms are read:
//  - a literal list in a branch whose condition is `eval { require M; ... }`;
//  - a list holding scalars or arrays assigned before, outside any sub or
//    branch, a value known or decided that way (Net::SMTP: `my
//    $inet6_class = eval { require IO::Socket::IP; ... } && 'IO::Socket::IP'
//    || ...; our @ISA = ('Net::Cmd', $inet6_class || 'IO::Socket::INET')`),
//    with `||`, `&&`, `?:` and `||=` (a default) over such values;
//  - a list in the branches of `eval 'require M'; if ($@) { ... } else
//    { ... }`;
//  - a literal list that a loop over `@ISA` cuts to the first name that
//    loads (AnyDBM_File: `for $mod (@ISA) { if (eval "require $mod") {
//    @ISA = ($mod); ... } }`).
std::vector<PackageParentChoices> read_parent_choices(const parser::Node& root);

// The parents perl ends up with: those of the first choice (in file order)
// whose required module `loads`; when none does, the last fallback no
// module guards (`@ISA = ...` replaces); then the `fixed` parents.
std::vector<std::string> choose_parents(const std::vector<ParentChoice>& choices,
                                        const std::vector<std::string>& fixed,
                                        const std::function<bool(std::string_view module)>& loads);

// The classes a module imports NAME from through a class it computes as it
// loads (JSON::MaybeXS: `our $JSON_Class = _choose_json_module();
// $JSON_Class->import(qw(encode_json decode_json))`, the sub returning
// 'Cpanel::JSON::XS' if that loads, else 'JSON::XS', ...): the literal class
// names the sub returns, in file order; perl imports from the first that
// loads. A sub called as the file loads with a class's name that binds the
// globs of its package to that class's subs (Ref::Util:
// `_install_aliases('Ref::Util::XS')` when that loads, else
// `_install_aliases('Ref::Util::PP')`, the sub doing `*$_ =
// \&{"${package}::$_"} for @EXPORT_OK`) names a source the same way, in
// the order of the calls. So does Module::Implementation's loader
// (`build_loader_sub(implementations => ['XS', 'PP'], symbols => [...])` in
// package P: P::XS, then P::PP) for a name of its symbols. Empty when the
// file imports NAME no such way outside its subs.
std::vector<std::string> computed_import_sources(const parser::Node& root, std::string_view name);

} // namespace vandrel::semantic::classes
