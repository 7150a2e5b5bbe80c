// The card of a method found across the workspace: the class itself, then
// its ancestors in Perl's method order (depth first, or C3 when the class
// asks for it), a class's composed roles before its parents, and AUTOLOAD
// only when no class in the whole order has the method. Packages, members
// and parents come through the caller's functions (the workspace index and
// cached models); nothing here reads or parses a file.
#pragma once

#include "ide/receivers/method_order.hpp"
#include "semantic/classes/class_model.hpp"

#include "base/cancel_token.hpp"
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::hover {

struct InheritanceLookup {
  // The class model of a package (parents, roles, C3 flag), or nothing.
  std::function<std::optional<semantic::classes::ClassModel>(std::string_view package)> class_model;
  // Whether the package declares a member of that name.
  std::function<bool(std::string_view package, std::string_view name)> has_member;
  // Parents, roles and C3 flag as recorded without a model built (the
  // index's); when unset or none, the class model's.
  receivers::ClassFacts relations;
  // False when the file that declares the package cannot spell the member
  // (`may_generate` over its text): no model of it is built to look for a
  // generated one. Unset: the model is built.
  std::function<bool(std::string_view package, std::string_view member)> may_generate;
};

// Whether `text` may declare an attribute or accessor that generates
// `member`: it holds the name, or the name without the prefix a framework
// adds for a predicate, clearer, builder or writer (`has_`, `clear_`,
// `_build_`, `set_`, ...). A cheap, conservative test: true whenever a model
// of the text could list the member.
bool may_generate(std::string_view text, std::string_view member);

// Whether `text` may load a framework whose declarations generate members
// (Moose, Moo, Mouse, Class::Tiny, Mojo::Base, Class::Accessor): a text
// that names none of them generates nothing, whatever it spells, so no
// model of it is built to look. Conservative: a word in a comment counts.
bool may_use_generating_framework(std::string_view text);

// Method resolution order of `package`, the package first (the shared
// order of ide/receivers, its relations read through `class_model`).
std::vector<std::string> method_resolution_order(std::string_view package, const InheritanceLookup& lookup,
                                                 const base::CancelToken& cancel = {});

// `super`: the call is `SUPER::method` compiled in `package`.
std::optional<std::string> build_inherited_method_hover(std::string_view package, std::string_view method,
                                                        const InheritanceLookup& lookup,
                                                        const base::CancelToken& cancel = {}, bool super = false);

// The card of the sub perl calls for `package->method`, once chosen.
std::string method_owner_card(std::string_view package, std::string_view method, const receivers::MethodOwner& owner);

} // namespace vandrel::ide::hover
