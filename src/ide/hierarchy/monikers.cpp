/*
 * Builds the monikers of the Perl symbol under a cursor: identifiers with "." for "::", each with
 * a uniqueness level and a kind. monikers_at finds the symbol first, then walks the syntax tree
 * again for each fact it needs: whether an export array lists the name, whether a variable is
 * declared with `our`, and which parents the file names. Those answers choose the level and kind,
 * and may add further monikers after the main one. No state is kept between calls.
 */
#include "ide/hierarchy/monikers.hpp"

#include "base/text.hpp"
#include "base/white_space.hpp"
#include "parser/syntax/node.hpp"
#include "parser/syntax/walk.hpp"
#include "semantic/classes/package_graph.hpp"
#include "semantic/declaration/symbol_at_cursor.hpp"

namespace vandrel::ide::hierarchy {

namespace {

namespace k = parser::kinds;
using parser::Node;

// Replaces each "::", so "Foo::Bar::run" becomes "Foo.Bar.run"; a name without "::" comes back as
// it is.
std::string dotted(std::string_view name) {
  return base::replace_all(name, "::", ".");
}

// Accepts null, which gives false, so callers can pass an absent left side or declared variable
// unchecked. The name must match exactly: a qualified `@Foo::EXPORT` held as one name does not
// count.
bool is_export_array(const Node* node) {
  const auto* v = node ? node->kind.get_if<k::Variable>() : nullptr;
  return v && v->sigil == "@" && (v->name == "EXPORT" || v->name == "EXPORT_OK");
}

// The words a list names: strings split at white space, bare words, `qw`.
bool lists_name(const Node& list, std::string_view name) {
  bool found = false;
  parser::walk(list, [&](const Node& n) {
    if (const auto* s = n.kind.get_if<k::String>()) {
      // The value may keep its quotes.
      std::string_view value = s->value;
      while (!value.empty() && (value.front() == '\'' || value.front() == '"')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == '\'' || value.back() == '"')) value.remove_suffix(1);
      // One string may hold several names: "run &stop" matches both `run` and `stop`, since a
      // leading "&" is allowed on a word. `found` is only ever or-ed, so a later word cannot undo
      // a match.
      base::for_each_word(value, [](char c) { return !base::is_ascii_space(c); },
                          [&](std::string_view word, std::size_t) { found = found || word == name || word == "&" + std::string(name); });
    } else if (const auto* id = n.kind.get_if<k::Identifier>()) {
      // The exact comparison comes first, so a bare word that itself starts with "qw" can still
      // match as a plain name before it is expanded as a list.
      if (id->name == name) found = true;
      else if (id->name.starts_with("qw"))
        for (const auto& w : semantic::classes::ExtractorState::expand_arg_to_names(id->name))
          if (w == name) found = true;
    }
    return found ? parser::Walk::Stop : parser::Walk::Continue;
  });
  return found;
}

// Looks through the whole tree without regard to scope or package: one `our` declaration of the
// name with this sigil, single or in a list, is enough.
bool is_our_variable(const Node& root, std::string_view name, char sigil) {
  bool found = false;
  parser::walk(root, [&](const Node& n) {
    auto check = [&](const Node& variable) {
      const auto* v = variable.kind.get_if<k::Variable>();
      if (v && v->name == name && !v->sigil.empty() && v->sigil[0] == sigil) found = true;
    };
    if (const auto* d = n.kind.get_if<k::VariableDeclaration>()) {
      if (d->declarator == "our" && d->variable) check(*d->variable);
    } else if (const auto* l = n.kind.get_if<k::VariableListDeclaration>()) {
      if (l->declarator == "our") parser::for_each_listed_variable(l->variables, check);
    }
    return found ? parser::Walk::Stop : parser::Walk::Continue;
  });
  return found;
}

// The parents the file names in `use parent`/`use base`, options skipped.
std::vector<std::string> base_parents(const Node& root) {
  std::vector<std::string> out;
  parser::walk(root, [&](const Node& n) {
    if (const auto* use = n.kind.get_if<k::Use>()) {
      if (use->module != "parent" && use->module != "base") return parser::Walk::Skip;
      for (const auto& arg : use->args) {
        const std::string_view t = base::trim(arg, base::unicode_white_space);
        // The empty test must come first, as it guards `t[0]`. An option such as `-norequire` is
        // dropped here so that it is not taken for a parent.
        if (t.empty() || t[0] == '-') continue;
        for (auto& name : semantic::classes::ExtractorState::expand_arg_to_names(t)) out.push_back(std::move(name));
      }
      return parser::Walk::Skip;
    }
    return parser::Walk::Continue;
  });
  return out;
}

} // namespace

// An export list counts when it is assigned to the array, with or without a declaration, given as
// a declaration's initializer, or pushed onto it. The walk stops at the first match.
bool is_symbol_exported(const Node& root, std::string_view name) {
  bool found = false;
  parser::walk(root, [&](const Node& n) {
    const Node* list = nullptr;
    if (const auto* a = n.kind.get_if<k::Assignment>()) {
      if (is_export_array(a->lhs.get())) list = a->rhs.get();
      else if (const auto* d = a->lhs ? a->lhs->kind.get_if<k::VariableDeclaration>() : nullptr;
               d && is_export_array(d->variable.get()))
        list = a->rhs.get();
    } else if (const auto* d = n.kind.get_if<k::VariableDeclaration>()) {
      const auto [variable, initializer] = d->declared_and_initializer();
      if (is_export_array(variable)) list = initializer;
    } else if (const auto* c = n.kind.get_if<k::FunctionCall>()) {
      // Argument 0 is the array itself, so the names start at index 1; the emptiness test guards
      // `args[0]`.
      if (c->name == "push" && !c->args.empty() && is_export_array(&c->args[0]))
        for (std::size_t i = 1; i < c->args.size(); ++i) found = found || lists_name(c->args[i], name);
    }
    if (list && lists_name(*list, name)) found = true;
    return found ? parser::Walk::Stop : parser::Walk::Continue;
  });
  return found;
}

std::vector<Moniker> monikers_at(std::string_view text, const Node& root, std::size_t offset) {
  const std::string package = semantic::package_in_node(root, offset, "main");
  const auto symbol = semantic::symbol_at_cursor_with_source(root, offset, package, text);
  if (!symbol) return {};
  const std::string& name = *symbol->name;
  const std::string& pkg = *symbol->pkg;
  // Packages are never looked up in the export arrays, so they keep the level "global" and the
  // kind "local".
  const bool exported = symbol->kind != semantic::SymKind::Pack && is_symbol_exported(root, name);
  const auto source = symbol->kind == semantic::SymKind::Sub ? semantic::find_import_source(root, name) : std::nullopt;
  std::string unique = "global";
  if (symbol->kind == semantic::SymKind::Var)
    unique = symbol->sigil && is_our_variable(root, name, *symbol->sigil) ? "project" : "document";
  else if (symbol->kind == semantic::SymKind::Sub && !exported)
    unique = pkg == "main" ? "document" : "project";
  // Export wins over import: a sub that is both listed and imported is an "export" and gets no
  // moniker for its source module.
  const std::string kind = exported ? "export" : source ? "import" : "local";
  std::vector<Moniker> out;
  const std::string identifier = symbol->kind == semantic::SymKind::Pack ? dotted(name) : dotted(pkg + "::" + name);
  out.push_back({identifier, unique, kind});
  // Ties an imported sub to the module it came from: `max` imported from `List::Util` adds
  // "List.Util.max" as that module's export.
  if (kind == "import") out.push_back({dotted(*source) + "." + name, "global", "export"});
  if (symbol->sigil && unique != "document") out.push_back({std::string(1, *symbol->sigil) + name, "document", "local"});
  // Gives a sub one more moniker per parent, so a `run` in a file with `use parent 'Base::Task'`
  // also carries "Base.Task.run". Whether the parent really defines `run` is not checked.
  if (symbol->kind == semantic::SymKind::Sub)
    for (const auto& parent : base_parents(root)) out.push_back({dotted(parent) + "." + name, "global", "local"});
  return out;
}

} // namespace vandrel::ide::hierarchy
