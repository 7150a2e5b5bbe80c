// The package-graph walk. It keeps its own work stack, so a deep tree cannot
// exhaust the machine stack.
#include "semantic/classes/package_graph.hpp"
#include "semantic/support/chars.hpp"
#include "semantic/classes/names.hpp"
#include "semantic/classes/parent_choices.hpp"

#include "base/text.hpp"
#include "base/white_space.hpp"
#include "parser/syntax/walk.hpp"

#include <algorithm>

namespace vandrel::semantic::classes {

using parser::Node;
using namespace parser::kinds;

namespace {

// Quotes come off before white space, so `' Base '` gives Base. Text with white space outside its
// quotes would keep the quotes, which is why expand_arg_to_names trims before it calls this.
std::string clean_name(std::string_view text) {
  text = base::trim(text, '\'');
  text = base::trim(text, '"');
  return std::string(base::trim(text, base::unicode_white_space));
}

using chars::closing_for;

// A null node gives false, so callers pass optional operands unchecked. The answer depends on the
// package at that point: `@A::ISA` matches while A is current and not while B is.
bool is_isa_array(const Node* node, std::string_view package) {
  const auto* v = node ? node->kind.get_if<Variable>() : nullptr;
  return v && v->sigil == "@" && is_package_isa_name(v->name, package);
}

// One entry of the walk's stack: a node to visit, or a marker that puts the saved scope back. The
// stack is last in, first out, so a marker pushed before a node's children is popped after all of
// them and whatever they pushed in turn.
struct Work {
  const Node* node = nullptr;   // null: restore `package` (and `in_sub`)
  std::string package{};
  bool in_sub = false;
};

} // namespace

// Turns the source text of one argument into names, trying the quote forms from the most specific
// to the least: a qw list, then `q(...)` or `qq{...}`, then a quoted string or bareword. The
// result is empty when nothing is left after trimming.
std::vector<std::string> ExtractorState::expand_arg_to_names(std::string_view text) {
  const std::string_view t = base::trim(text, base::unicode_white_space);
  // Three characters go from the front and one from the back: `qw(A B)` has 7, so the 3 from index
  // 3 are taken, "A B". `qw()` yields an empty list here.
  if (t.size() > 3 && t.substr(0, 3) == "qw(" && t.back() == ')') return split_unicode_words(t.substr(3, t.size() - 4));
  // The other delimiters, ASCII ones only. In `qw/A B/` the last `/` is at index 6, which leaves
  // "A B". A closing character must lie beyond index 3: at 2 it is the opener itself, at 3 the
  // list is empty.
  if (t.size() > 3 && t.substr(0, 2) == "qw" && static_cast<unsigned char>(t[2]) < 0x80) {
    const char close = closing_for(t[2]);
    const std::size_t last = t.rfind(close);
    if (last != std::string_view::npos && last > 3) return split_unicode_words(t.substr(3, last - 3));
  }
  std::vector<std::string> out;
  // A quote that holds something other than one name comes back as an empty string. It ends the
  // search with no names, so that its raw text is not taken for a bareword below.
  if (auto quoted = quote_operator_word(t)) {
    if (!quoted->empty()) out.push_back(std::move(*quoted));
    return out;
  }
  // The test for a trailing `::` looks at the first character of the uncleaned text, because the
  // quotes are gone from the name by then: `'Exporter::'` in quotes keeps its colons, the bareword
  // loses them.
  std::string name = clean_name(t);
  // A bareword `Exporter::` is the string "Exporter" to perl.
  if (!t.empty() && t[0] != '\'' && t[0] != '"' && name.size() > 2 && name.ends_with("::")) name.resize(name.size() - 2);
  if (!name.empty()) out.push_back(std::move(name));
  return out;
}

// Gathers names from strings and identifiers, going down through array literals alone. `('A',
// ('B', 'C'))` gives A, B and C, while a variable or a call adds nothing.
std::vector<std::string> ExtractorState::collect_names_from_node(const Node& node) {
  std::vector<std::string> out;
  parser::walk(node, [&](const Node& n) {
    if (const auto* s = n.kind.get_if<String>()) {
      std::string name = clean_name(s->value);
      if (!name.empty()) out.push_back(std::move(name));
    } else if (const auto* id = n.kind.get_if<Identifier>()) {
      // A quote-word list stands in the tree as one identifier holding its whole text, so it has
      // to be split here; `qw(A B)` would otherwise become a single name.
      if (id->name.size() > 1 && id->name.substr(0, 2) == "qw") {
        for (auto& w : expand_arg_to_names(id->name)) out.push_back(std::move(w));
      } else if (id->name.size() > 2 && id->name.ends_with("::")) {
        out.push_back(id->name.substr(0, id->name.size() - 2)); // `Exporter::` is "Exporter"
      } else if (!id->name.empty()) {
        out.push_back(id->name);
      }
    }
    // Skipping the inside of other nodes matters for a call such as `f('A')`: its argument is not
    // a parent, and going on into the call would record it as one.
    return n.kind.is<ArrayLiteral>() ? parser::Walk::Continue : parser::Walk::Skip;
  });
  return out;
}

// The order is fixed: add_parent_choices corrects the edges that walk_nodes has recorded and
// relies on the names_isa flag set there.
void ExtractorState::walk(const Node& root) {
  walk_nodes(root);
  add_parent_choices(root);
}

// Visits the tree in one pass and appends what it finds to the state's lists. Each edge starts
// from current_package as it stands at that moment, so the package must be set before a node's
// edges are recorded and restored when its scope ends.
void ExtractorState::walk_nodes(const Node& root) {
  std::vector<Work> stack;
  stack.push_back(Work{&root, {}});
  // Pushed in order, then turned round, so that they are walked in source
  // order: no list of children is built for each node.
  auto push_children = [&stack](const Node& node) {
    // Marks where the new entries begin, so that the reversal leaves older siblings and restore
    // markers below in place. Children A, B, C end up as C, B, A with A on top, the next to be
    // popped.
    const std::size_t first = stack.size();
    node.for_each_child([&stack](const Node& child) { stack.push_back(Work{&child, {}}); });
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
  };

  // Inside a sub's body: an `@ISA` setting there runs only when the sub is
  // called, which loading the file never does.
  bool in_sub = false;
  // Records an edge from the current package, anchored at the start of the statement.
  auto edge = [this](const Node& statement, std::string to, PackageEdgeKind kind) {
    // `"Term::ReadLine::$which"` is decided at run time: no package name
    // holds a sigil.
    if (to.find_first_of("$@") != std::string::npos) return;
    PackageEdge e;
    e.anchor = statement.location.start;
    e.from = current_package;
    e.to = std::move(to);
    e.kind = kind;
    edges.push_back(std::move(e));
  };
  while (!stack.empty()) {
    // The entry is moved out before anything is pushed: a push may reallocate the vector and would
    // leave a reference into it dangling.
    Work w = std::move(stack.back());
    stack.pop_back();
    if (!w.node) {
      current_package = std::move(w.package);
      in_sub = w.in_sub;
      continue;
    }
    const Node& node = *w.node;
    // Any sigil and any package counts. A flag set too readily costs a second walk; a missed one
    // would leave the branch choices unread.
    if (const auto* v = node.kind.get_if<Variable>(); v && (v->name == "ISA" || v->name.ends_with("::ISA")))
      names_isa = true;
    // A `package A;` inside braces lasts to the closing brace, so the marker brings the outer
    // package back after the block.
    if (node.kind.is<Block>()) {
      stack.push_back(Work{nullptr, current_package, in_sub});
      push_children(node);
    } else if (node.kind.is<Subroutine>() || node.kind.is<Method>()) {
      // The marker keeps the old value instead of plain false: after a sub nested in another one,
      // in_sub must still be true for the rest of the outer body.
      stack.push_back(Work{nullptr, current_package, in_sub});
      in_sub = true;
      push_children(node);
    } else if (const auto* pkg = node.kind.get_if<Package>()) {
      // The block form restores the outer package after its block. The statement form pushes no
      // marker and so holds until another package statement or the end of the enclosing scope.
      if (pkg->block) {
        stack.push_back(Work{nullptr, current_package, in_sub});
        current_package = pkg->name;
        stack.push_back(Work{pkg->block.get(), {}});
      } else {
        current_package = pkg->name;
      }
    } else if (const auto* cls = node.kind.get_if<Class>()) {
      // A native class is a package: its `:isa` parents are inheritance.
      const bool block_form = cls->body && !(cls->body->location.empty());
      if (block_form) stack.push_back(Work{nullptr, current_package, in_sub});
      current_package = cls->name;
      for (const auto& parent : cls->parents)
        for (auto& name : expand_arg_to_names(parent)) edge(node, std::move(name), PackageEdgeKind::Inheritance);
      if (cls->body) stack.push_back(Work{cls->body.get(), {}});
    } else if (const auto* es = node.kind.get_if<ExpressionStatement>()) {
      if (const auto* call = es->expression ? es->expression->kind.get_if<FunctionCall>() : nullptr) {
        if (call->name == "extends" || call->name == "with") {
          const auto kind = call->name == "with" ? PackageEdgeKind::RoleComposition : PackageEdgeKind::Inheritance;
          // or_fallback comes first because collect_names_from_node does not look inside a choice:
          // `extends($X || 'A')` would otherwise give no parent.
          for (const Node& arg : call->args)
            for (auto& name : collect_names_from_node(or_fallback(arg))) edge(node, std::move(name), kind);
        } else if (call->name == "push" && !in_sub && !call->args.empty() &&
                   is_isa_array(&call->args[0], current_package)) {
          // Argument 0 is the array itself; `push @ISA, 'A', 'B'` gives two edges.
          for (std::size_t i = 1; i < call->args.size(); ++i)
            for (auto& name : collect_names_from_node(call->args[i])) edge(node, std::move(name), PackageEdgeKind::Inheritance);
        }
      }
      // The children are visited even after a match, which is also how an `@ISA = ...` under this
      // statement gets to the Assignment branch.
      push_children(node);
    } else if (const auto* decl = node.kind.get_if<VariableDeclaration>();
               decl && decl->declarator == "local" && is_isa_array(decl->declared_and_initializer().first, current_package)) {
      // `local @ISA = ...` lasts until its block ends, and a file's top
      // level ends with its `require`: no parent (Compress::Raw::Bzip2
      // bootstraps DynaLoader that way).
      names_isa = true;
      // The children stay unvisited, so nothing under this declaration can record an edge. This
      // branch must stand before the general one below, which takes every declarator but `my` and
      // `state` as the package's array.
      continue;
    } else if (const auto* decl = node.kind.get_if<VariableDeclaration>()) {
      // A lexical `@ISA` is not the package's: perl never reads it.
      const bool lexical = decl->declarator == "my" || decl->declarator == "state";
      if (decl->initializer && !lexical && !in_sub && is_isa_array(decl->variable.get(), current_package))
        for (auto& name : collect_names_from_node(*decl->initializer)) edge(node, std::move(name), PackageEdgeKind::Inheritance);
      push_children(node);
    } else if (const auto* list = node.kind.get_if<VariableListDeclaration>()) {
      // `our ($VERSION, @ISA) = ('1.0', 'Base')`: @ISA takes its share.
      if (list->initializer && !in_sub) {
        const bool lexical = list->declarator == "my" || list->declarator == "state";
        for (const Node* value : list_assignment_values(list->variables, *list->initializer, "ISA", lexical))
          for (auto& name : collect_names_from_node(*value)) edge(node, std::move(name), PackageEdgeKind::Inheritance);
      }
      push_children(node);
    } else if (const auto* assign = node.kind.get_if<Assignment>()) {
      if (!in_sub && is_isa_array(assign->lhs.get(), current_package) && assign->rhs)
        for (auto& name : collect_names_from_node(*assign->rhs)) edge(node, std::move(name), PackageEdgeKind::Inheritance);
      // The left side is either a single variable or a list, so this and the test above cannot
      // both match one assignment. A bare list carries no declarator, hence false for lexical.
      if (const auto* targets = assign->lhs ? assign->lhs->kind.get_if<ArrayLiteral>() : nullptr;
          targets && assign->rhs && !in_sub)
        for (const Node* value : list_assignment_values(targets->elements, *assign->rhs, "ISA", false))
          for (auto& name : collect_names_from_node(*value)) edge(node, std::move(name), PackageEdgeKind::Inheritance);
      push_children(node);
    } else if (const auto* no = node.kind.get_if<No>()) {
      // False stands for depth first, the order a package returns to without mro.
      if (no->module == "mro") mro_choices.emplace_back(current_package, false);
      push_children(node);
    } else if (const auto* use = node.kind.get_if<Use>()) {
      if (use->module == "mro") {
        // `use mro;` alone is depth first; an unknown order changes nothing.
        std::optional<bool> c3;
        for (const auto& arg : use->args) {
          const std::string name = clean_name(arg);
          if (name == "c3" || name == "dfs") {
            c3 = name == "c3";
            break;
          }
        }
        if (use->args.empty()) c3 = false;
        if (c3) mro_choices.emplace_back(current_package, *c3);
      }
      // With the version cut off, `use Moo 2;` and `use parent 0.221 qw(A)` match the plain names
      // compared below.
      const std::string_view module = use_module_name(use->module);
      // This is a candidate and not yet an edge, since an `extends` may still follow;
      // add_framework_bases decides after the walk. The test for an imported role below reads the
      // same list, so it sees only frameworks used earlier in the source.
      if (module == "Moo" || module == "Moose" || module == "Mouse")
        framework_bases.push_back({current_package, std::string(module) + "::Object", node.location.start});
      else if (module == "Moo::Role" || module == "Moose::Role" || module == "Mouse::Role" || module == "Role::Tiny")
        role_packages.push_back(current_package);
      // CLI::Osprey composes its role into the Moo or Moose class using it.
      if (const auto imported = imported_role(module);
          imported && std::any_of(framework_bases.begin(), framework_bases.end(),
                                  [&](const FrameworkBase& used) { return used.package == current_package; }))
        edge(node, std::string(imported->role), PackageEdgeKind::RoleComposition);
      if (module == "Mojo::Base") {
        if (auto parent = read_mojo_base_import(use->args).parent)
          edge(node, std::move(*parent), PackageEdgeKind::Inheritance);
      }
      if (module == "Exception::Class")
        for (auto& made : read_exception_class_import(use->args))
          for (auto& parent : made.parents) {
            // Built by hand because the edge starts at the class being made, not at the current
            // package: `use Exception::Class ('My::Error')` links My::Error to
            // Exception::Class::Base.
            PackageEdge e;
            e.anchor = node.location.start;
            e.from = made.name;
            e.to = std::move(parent);
            e.kind = PackageEdgeKind::Inheritance;
            edges.push_back(std::move(e));
          }
      if (module == "parent" || module == "base") {
        // Kept beside the edges because base_skipped needs the names grouped by statement, in
        // order, and needs to know whether `parent` or `base` listed them.
        BaseList listed{current_package, {}, module == "parent"};
        for (const auto& arg : use->args) {
          const std::string_view t = base::trim(arg, base::unicode_white_space);
          if (t.empty() || t[0] == '-') continue;
          for (auto& name : expand_arg_to_names(t)) {
            // The name is copied here before the next line moves it away; the two lines cannot
            // change places.
            listed.names.push_back(name);
            edge(node, std::move(name), PackageEdgeKind::Inheritance);
          }
        }
        // A class `-norequire` names may not be loaded yet: its parents do
        // not count for later lists.
        const bool unloaded = std::any_of(use->args.begin(), use->args.end(), [](const std::string& arg) {
          return base::trim(arg, base::unicode_white_space).starts_with("-norequire");
        });
        // Only the list is held back for `-norequire`; the edges recorded above stand.
        if (!listed.names.empty() && !unloaded) base_lists.push_back(std::move(listed));
      }
      push_children(node);
    } else {
      push_children(node);
    }
  }
}

// Replaces what the plain walk recorded for branch-dependent parents, which is every alternative
// it met, with the one chosen.
void ExtractorState::add_parent_choices(const Node& root) {
  // Parents a branch picks by what loads: the one perl takes when the first
  // required module loads, as the class models hold it.
  // A chosen parent the list names through a scalar is no edge yet.
  // Every choice sets, pushes or loops over an `@ISA`: without one that
  // second walk of the whole tree finds nothing.
  if (!names_isa) return;
  for (const auto& package : read_parent_choices(root)) {
    const auto chosen = choose_parents(package.choices, {}, [](std::string_view) { return true; });
    // Drops inheritance edges to names the branches decide on but did not choose. With A and B
    // decided and A chosen, the edge to B goes, while a parent outside the choice and all role
    // edges stay.
    std::erase_if(edges, [&](const PackageEdge& e) {
      return e.kind == PackageEdgeKind::Inheritance && e.from == package.package &&
             std::find(package.decided.begin(), package.decided.end(), e.to) != package.decided.end() &&
             std::find(chosen.begin(), chosen.end(), e.to) == chosen.end();
    });
    for (const auto& parent : chosen) {
      // The search includes edges added in this loop, so a parent that the walk found already, or
      // that is chosen twice, gets no second edge.
      const bool held = std::any_of(edges.begin(), edges.end(), [&](const PackageEdge& e) {
        return e.kind == PackageEdgeKind::Inheritance && e.from == package.package && e.to == parent;
      });
      if (held) continue;
      PackageEdge e;
      e.anchor = package.anchor;
      e.from = package.package;
      e.to = parent;
      e.kind = PackageEdgeKind::Inheritance;
      edges.push_back(std::move(e));
    }
  }
}

// Framework bases wait until the whole tree is read, because an `extends` or a role import further
// down takes the default base away.
std::vector<PackageEdge> extract_package_edges(const Node& root) {
  ExtractorState state;
  state.walk(root);
  state.add_framework_bases();
  return std::move(state.edges);
}

PackageRelationsRead read_package_relations(const Node& root) {
  ExtractorState state;
  state.walk(root);
  state.add_framework_bases();
  return {std::move(state.edges), std::move(state.base_lists)};
}

// Finds the names `use base` leaves out because the package inherits them already. The lists must
// be in source order, as each is judged against the bases added before it. If B inherits from A,
// `use parent 'B'` followed by `use base 'A'` reports A.
std::vector<std::string> base_skipped(const std::vector<BaseList>& lists, std::string_view package,
                                      const std::function<std::vector<std::string>(std::string_view)>& ancestors) {
  std::vector<std::string> skipped, added;
  for (const auto& list : lists) {
    if (list.package != package) continue;
    for (const auto& name : list.names) {
      // `next if grep $_->isa($base), ($inheritor, @bases)`: the package's
      // bases so far and their ancestors.
      const bool inherited = std::any_of(added.begin(), added.end(), [&](const std::string& a) {
        if (a == name) return true;
        // The result is searched but not followed further, so the callback has to return indirect
        // ancestors too.
        const auto up = ancestors(a);
        return std::find(up.begin(), up.end(), name) != up.end();
      });
      // `use parent` adds its names without any check; they matter here for what a later `use
      // base` finds.
      if (list.parent) {
        added.push_back(name);
      } else if (inherited) {
        // A name that is itself among the added bases is a plain repeat, and its edge is real, so
        // it is not reported; only one reached through an ancestor is.
        if (std::find(added.begin(), added.end(), name) == added.end()) skipped.push_back(name);
      } else {
        added.push_back(name);
      }
    }
  }
  return skipped;
}

// Gives a package its framework's default base when nothing else is its parent: `use Moo;` alone
// links to Moo::Object, and with `extends 'A'` only A remains. Role packages get none.
void ExtractorState::add_framework_bases() {
  for (auto& used : framework_bases) {
    if (std::find(role_packages.begin(), role_packages.end(), used.package) != role_packages.end()) continue;
    // An inheritance edge from any source counts, `@ISA` and `use parent` included, but composing
    // a role does not. Edges added in earlier rounds count too, so a package listed twice gets one
    // base.
    const bool extends = std::any_of(edges.begin(), edges.end(), [&](const PackageEdge& e) {
      return e.from == used.package && e.kind == PackageEdgeKind::Inheritance;
    });
    if (extends) continue;
    PackageEdge e;
    e.anchor = used.anchor;
    e.from = used.package;
    e.to = std::move(used.base);
    e.kind = PackageEdgeKind::Inheritance;
    edges.push_back(std::move(e));
  }
  // The base names have been moved out, so the entries are spent and must not be read again.
  framework_bases.clear();
}

} // namespace vandrel::semantic::classes
