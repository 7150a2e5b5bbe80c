// The declaration provider's rules. Every walk goes through
// `Node::children`, so references anywhere in a statement (assignments,
// elsif blocks, ternaries, modifiers, literals, labelled loops) are answered.
#include "semantic/declaration/declaration_provider.hpp"
#include "semantic/support/chars.hpp"
#include "semantic/support/nodes.hpp"

#include "parser/syntax/walk.hpp"

#include <algorithm>

namespace vandrel::semantic {
namespace {

using namespace parser::kinds;
using parser::Node;

// ASCII letters, digits and underscore only, so every other byte, including those of multi-byte
// characters, ends a word for `find_word` and the constant scan below.
bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
using chars::is_space;

using chars::contains;

// Attribute wrappers may nest, so this loops until it reaches something else; null goes in and
// comes out as null, which lets callers pass the result straight to `same_variable`.
const Node* unwrap_attributes(const Node* node) {
  while (node && node->kind.is<VariableWithAttributes>()) node = node->kind.get_if<VariableWithAttributes>()->variable.get();
  return node;
}

// The sigil and name a variable reference is declared under: elements and
// slices name their container, dereferences the scalar holding the reference.
std::pair<char, std::string_view> declared_form(const Node& node, const Node* parent, std::string_view source) {
  // The caller must pass a `Variable` node: the kind is read without a check.
  const auto& v = *node.kind.get_if<Variable>();
  std::string_view n = v.name;
  char s = v.sigil.empty() ? '\0' : v.sigil.front();
  // `${name}` is declared as `$name`, so the braces go; the size test leaves an empty `{}` alone.
  if (n.size() > 2 && n.front() == '{' && n.back() == '}') n = n.substr(1, n.size() - 2);
  // The last-index form names an array or a reference to one: `$#items` and `$#{items}` give
  // `@items`, while `$#$ref` and `$#{$ref}` give `$ref`.
  if (s == '$' && n.size() > 1 && n.front() == '#') {
    n.remove_prefix(1);
    if (n.size() > 2 && n.front() == '{' && n.back() == '}') n = n.substr(1, n.size() - 2);
    if (n.size() > 1 && n.front() == '$') return {'$', n.substr(1)};
    return {'@', n};
  }
  if (n.size() > 1 && n.front() == '$') return {'$', n.substr(1)};
  // The name may come without the inner `$`, so the source text decides: in `@$ref` the second
  // byte is `$`, in `@{$ref}` the third. Both give `$ref`, the scalar that was declared. The end
  // is cut to the text's size, so no read goes past it.
  const std::size_t start = node.location.start, end = std::min(node.location.end, source.size());
  if (start + 1 < end && (source[start + 1] == '$' || (source[start + 1] == '{' && start + 2 < end && source[start + 2] == '$')))
    return {'$', n};
  // The bracket kind, not the sigil, tells which container was declared: `$items[0]` is `@items`,
  // `$map{k}` and `@map{qw(a b)}` are `%map`. Only the left operand is rewritten, so the `$i` of
  // `$items[$i]` stays a scalar.
  if (parent)
    if (const auto* b = parent->kind.get_if<Binary>(); b && b->left.get() == &node) {
      if (s == '$' && b->op == "[]") return {'@', n};
      if (s == '$' && b->op == "{}") return {'%', n};
      if ((s == '@' || s == '%') && b->op == "{}") return {'%', n};
      if ((s == '@' || s == '%') && b->op == "[]") return {'@', n};
    }
  return {s, n};
}

// Both sides must already be in declared form: the sigil's first character and the whole name have
// to match exactly. A null candidate or an empty sigil matches nothing.
bool same_variable(const Node* candidate, char sigil, std::string_view name) {
  candidate = unwrap_attributes(candidate);
  if (!candidate) return false;
  const auto* v = candidate->kind.get_if<Variable>();
  return v && !v->sigil.empty() && v->sigil.front() == sigil && v->name == name;
}

// Nodes whose variables are not visible after them: a search for the
// declarations of a statement does not enter them.
bool opens_scope(const Node& node) {
  // A package counts only with a block, since variables declared after a plain `package Foo;` stay
  // visible until the enclosing scope ends.
  return node.kind.is<Block>() || node.kind.is<Subroutine>() || node.kind.is<Method>() || node.kind.is<Class>() ||
         node.kind.is<For>() || node.kind.is<Foreach>() || node.kind.is<While>() || node.kind.is<If>() ||
         node.kind.is<PhaseBlock>() || node.kind.is<Try>() || node.kind.is<Eval>() || node.kind.is<Do>() ||
         (node.kind.is<Package>() && node.kind.get_if<Package>()->block);
}

// Both pointers borrow from the tree. `declaration` becomes the link's target range and `variable`
// the narrower range selected inside it.
struct Declaration {
  const Node* declaration = nullptr;
  const Node* variable = nullptr;
};

// The first declaration of (sigil, name) in `subtree`, outside nested scopes,
// other than one that holds `reference` without declaring it.
std::optional<Declaration> declaration_in(const Node& subtree, char sigil, std::string_view name, const Node& reference) {
  std::optional<Declaration> found;
  parser::walk(subtree, [&](const Node& node) {
    if (&node != &subtree && opens_scope(node)) return parser::Walk::Skip;
    // Judged by source spans, ends included. When the declaration spans the reference, only
    // pointer identity with the declared variable counts, so a cursor on the left `$x` of `my $x =
    // $x + 1` still answers with this declaration.
    const bool holds_reference = node.location.start <= reference.location.start &&
                                 reference.location.end <= node.location.end;
    if (const auto* d = node.kind.get_if<VariableDeclaration>()) {
      const Node* declared = d->declared_and_initializer().first;
      const Node* var = unwrap_attributes(declared);
      // `my $x = $x + 1`: the right side reads the outer `$x`.
      if (same_variable(var, sigil, name) && (!holds_reference || var == &reference)) found = Declaration{&node, var};
    } else if (const auto* l = node.kind.get_if<VariableListDeclaration>()) {
      // For `my ($a, $b)` the whole list is the declaration and the matching item the variable;
      // the first match ends the search.
      for (const Node& item : l->variables) {
        const Node* var = unwrap_attributes(&item);
        if (same_variable(var, sigil, name) && (!holds_reference || var == &reference)) {
          found = Declaration{&node, var};
          break;
        }
      }
    }
    // Within one statement the first declaration in walk order wins; `variable_rule` picks among
    // statements.
    return found ? parser::Walk::Stop : parser::Walk::Continue;
  });
  return found;
}

using chars::unquoted;

// Separates class names such as `Foo` in `Foo->bar` from other bare words. Only A to Z passes, and
// an empty name does not.
bool is_upper_start(std::string_view name) {
  if (name.empty()) return false;
  const unsigned char c = static_cast<unsigned char>(name.front());
  // A multi-byte start counts as upper case only for the class-name test;
  // package names are ASCII in practice.
  return c >= 'A' && c <= 'Z';
}

} // namespace

// `content` must be the text the tree's spans were measured on, since names are cut from it by
// offset. `parent_map` may be null; otherwise it is borrowed, must outlive this object, and must
// be keyed by nodes of this same tree.
DeclarationProvider::DeclarationProvider(std::shared_ptr<const Node> ast, std::string content, std::string document_uri,
                                         std::int32_t document_version, const ParentMap* parent_map)
    : ast_(std::move(ast)), content_(std::move(content)), document_uri_(std::move(document_uri)),
      document_version_(document_version), parent_map_(parent_map) {}

// Adds to `map` without clearing it. The start node gets an entry only when `parent` is given; a
// root without one is what ends the upward walks of the other rules.
void DeclarationProvider::build_parent_map(const Node& node, ParentMap& map, const Node* parent) {
  // About one node per five bytes of Perl: sized once, the map is not
  // rehashed a dozen times on the way up.
  const std::size_t span = node.location.end > node.location.start ? node.location.end - node.location.start : 0;
  // The reservation comes on top of what the map already holds: a 10,000-byte tree asks for 2,000
  // more entries. The span was checked first because an unsigned subtraction would wrap to a huge
  // count.
  map.reserve(map.size() + span / 5);
  if (parent) map[&node] = parent;
  // Each child is mapped as the walk reaches its parent.
  const auto each_child = [&map](const Node& current, auto&& push) {
    current.for_each_child([&](const Node& child) {
      map[&child] = &current;
      push(child);
    });
  };
  // The visitor is empty because all the work happens while children are listed for the walk.
  parser::walk_through(node, each_child, [](const Node&) {});
}

// Goes down one level at a time to the deepest node holding the offset. When several children
// contain it, the first one listed is taken. Null means the offset lies outside `node` itself.
const Node* DeclarationProvider::find_node_at_offset(const Node& node, std::size_t offset) {
  if (!contains(node, offset)) return nullptr;
  const Node* current = &node;
  while (true) {
    const Node* next = nullptr;
    current->for_each_child([&](const Node& child) {
      if (!next && contains(child, offset)) next = &child;
    });
    if (!next) return current;
    current = next;
  }
}

// Gives the half-open span of the first occurrence with no word byte on either side. For `FOO` in
// `FOOBAR FOO`, the hit at 0 is refused because `B` follows, the search goes on from 3, and the
// answer is {7, 10}.
std::optional<std::pair<std::size_t, std::size_t>> DeclarationProvider::find_word(std::string_view text,
                                                                                 std::string_view word) {
  // An empty word would match at the same place again and again without moving `from`, so the loop
  // might not end.
  if (word.empty()) return std::nullopt;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(word, from);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t end = at + word.size();
    const bool before_ok = at == 0 || !is_word_byte(text[at - 1]);
    const bool after_ok = end >= text.size() || !is_word_byte(text[end]);
    if (before_ok && after_ok) return std::pair{at, end};
    from = end;
  }
}

// A map handed to the constructor is preferred. Otherwise the first call builds one and keeps it,
// so this const method writes a member once; without a tree the kept map is empty.
const ParentMap& DeclarationProvider::parents() const {
  if (parent_map_) return *parent_map_;
  if (!own_parent_map_) {
    own_parent_map_ = std::make_unique<ParentMap>();
    if (ast_) build_parent_map(*ast_, *own_parent_map_);
  }
  return *own_parent_map_;
}

// Null for the root and for a node of another tree; the climbing loops take it as their end.
const Node* DeclarationProvider::parent_of(const Node& node) const {
  const ParentMap& map = parents();
  const auto it = map.find(&node);
  return it == map.end() ? nullptr : it->second;
}

std::optional<std::vector<LocationLink>> DeclarationProvider::find_declaration(std::size_t offset,
                                                                               std::int32_t current_version) const {
  // Offsets of another document version would point at the wrong text, so a mismatch is reported
  // through `warn_`, when one is set, and gives no answer.
  if (document_version_ != current_version) {
    if (warn_) warn_("DeclarationProvider used after AST refresh — returning empty result", document_version_, current_version);
    return std::nullopt;
  }
  if (!ast_) return std::nullopt;
  const Node* node = find_node_at_offset(*ast_, offset);
  if (!node) return std::nullopt;
  auto answer = resolve(*node);
  if (!answer) return std::nullopt;
  return std::vector<LocationLink>{std::move(*answer)};
}

std::optional<LocationLink> DeclarationProvider::resolve(const Node& node) const {
  if (node.kind.is<Variable>()) return variable_rule(node);
  if (const auto* call = node.kind.get_if<FunctionCall>()) return find_subroutine_declaration(node, call->name);
  if (const auto* call = node.kind.get_if<MethodCall>()) return find_method_declaration(node, call->method, *call->object);
  if (const auto* call = node.kind.get_if<IndirectCall>()) return find_method_declaration(node, call->method, *call->object);
  if (const auto* method = node.kind.get_if<Method>()) {
    const auto candidates = collect_subroutine_declarations(method->name);
    if (candidates.empty()) return std::nullopt;
    return subroutine_link(node.location, *candidates.front());
  }
  if (const auto* g = node.kind.get_if<Goto>()) {
    const auto* target = g->target->kind.get_if<Identifier>();
    if (!target) return std::nullopt;
    // Labels are tried before subs, so a bare name after `goto` leads to a sub only when the file
    // has no such label.
    if (auto label = find_label_declaration(node.location, target->name)) return label;
    return find_subroutine_declaration(node, target->name);
  }
  if (const auto* id = node.kind.get_if<Identifier>()) {
    // The label of `goto LABEL` answers for its statement.
    if (const Node* parent = parent_of(node); parent && parent->kind.is<Goto>()) return resolve(*parent);
    return identifier_rule(node, id->name);
  }
  if (const auto* s = node.kind.get_if<String>()) {
    const std::string_view name = unquoted(s->value);
    if (name.empty()) return std::nullopt;
    const Node* parent = parent_of(node);
    const auto* call = parent ? parent->kind.get_if<FunctionCall>() : nullptr;
    // A string is a sub's name only as the first argument of one of four modifier calls: in
    // `around 'save' => sub { ... }` the string leads to `save`, while a later string argument
    // gives nothing.
    if (!call || call->args.empty() || &call->args.front() != &node) return std::nullopt;
    if (call->name != "before" && call->name != "after" && call->name != "around" && call->name != "override")
      return std::nullopt;
    return find_subroutine_declaration(node, name);
  }
  return std::nullopt;
}

std::optional<LocationLink> DeclarationProvider::variable_rule(const Node& reference) const {
  const auto form = declared_form(reference, parent_of(reference), content_);
  const char sigil = form.first;
  const std::string_view name = form.second;
  if (name.empty() || sigil == '\0') return std::nullopt;
  const Node* current = &reference;
  // Climbs one ancestor at a time and returns at the first hit, so a nearer declaration hides one
  // further out. At each level the parameters of a sub or method are tried before its children.
  while (const Node* ancestor = parent_of(*current)) {
    const Node* signature = nullptr;
    if (const auto* sub = ancestor->kind.get_if<Subroutine>()) signature = sub->signature.get();
    else if (const auto* method = ancestor->kind.get_if<Method>()) signature = method->signature.get();
    if (signature)
      if (const auto* sig = signature->kind.get_if<Signature>())
        for (const Node& param : sig->parameters) {
          const Node* var = parameter_variable(param);
          if (same_variable(var, sigil, name)) return link(reference.location, param.location, var->location);
        }
    // The nearest declaration before the reference: the last statement
    // before it that declares the name (a later `my $x` hides an earlier).
    std::optional<Declaration> found;
    ancestor->for_each_child([&](const Node& child) {
      // A declaration that starts after the reference is not visible to it.
      if (child.location.start > reference.location.start) return;
      // The child just climbed from has had its own children searched already, so it is skipped.
      // Declarations and expression statements are the exception, because the reference may be the
      // very variable they declare.
      if (&child == current && !child.kind.is<VariableDeclaration>() && !child.kind.is<VariableListDeclaration>() &&
          !child.kind.is<ExpressionStatement>())
        return;
      if (auto d = declaration_in(child, sigil, name, reference)) found = d;
    });
    if (found) return link(reference.location, found->declaration->location, found->variable->location);
    current = ancestor;
  }
  return std::nullopt;
}

// Compares names as written: `sub Foo::bar` is found under `Foo::bar`, not under `bar`. Results
// are in walk order and point into the tree; anonymous subs are passed over.
std::vector<const Node*> DeclarationProvider::collect_subroutine_declarations(std::string_view name) const {
  std::vector<const Node*> found;
  if (!ast_) return found;
  parser::walk(*ast_, [&](const Node& node) {
    if (const auto* sub = node.kind.get_if<Subroutine>(); sub && sub->name) {
      std::string_view n = *sub->name;
      if (n == name) found.push_back(&node);
    } else if (const auto* method = node.kind.get_if<Method>(); method && method->name == name) {
      found.push_back(&node);
    }
  });
  return found;
}

// Tells whether some sub is declared as `Package::short_name`. For `bar`, `Foo::bar` qualifies: 8
// characters are more than 3 + 2, and the two before `bar` are `::`. `::bar` does not, as nothing
// precedes the colons.
bool DeclarationProvider::declares_qualified_sub(std::string_view short_name) const {
  bool found = false;
  if (!ast_) return found;
  parser::walk(*ast_, [&](const Node& node) {
    std::string_view n;
    if (const auto* sub = node.kind.get_if<Subroutine>(); sub && sub->name) n = *sub->name;
    else if (const auto* method = node.kind.get_if<Method>()) n = method->name;
    // `found` is overwritten at each node, which works only because the walk stops at the first
    // true.
    found = n.size() > short_name.size() + 2 && n.ends_with(short_name) &&
            n.substr(n.size() - short_name.size() - 2, 2) == "::";
    return found ? parser::Walk::Stop : parser::Walk::Continue;
  });
  return found;
}

// Climbs from the node and, at each level, takes the last package that starts before it: after
// `package A; package B;` a sub belongs to `B`. The nearest level with an answer wins; no value
// means no package was found, which some callers read as `main`.
std::optional<std::string> DeclarationProvider::find_current_package(const Node& node) const {
  const Node* current = &node;
  while (const Node* ancestor = parent_of(*current)) {
    std::optional<std::string> package;
    bool stop = false;
    ancestor->for_each_child([&](const Node& child) {
      if (stop || child.location.start >= node.location.start) {
        // A package block that holds the node counts: it starts before it.
        if (!stop && &child == current)
          if (const auto* p = child.kind.get_if<Package>(); p && child.location.start < node.location.start) package = p->name;
        stop = true;
        return;
      }
      // A `Class` counts only when it holds the node, whereas a `package` statement reaches the
      // siblings after it.
      if (const auto* p = child.kind.get_if<Package>()) package = p->name;
      else if (const auto* c = child.kind.get_if<Class>(); c && &child == current) package = c->name;
    });
    if (package) return package;
    current = ancestor;
  }
  return std::nullopt;
}

// Each link stays within this document. `selection` should lie inside `target`, as the language
// server protocol requires.
LocationLink DeclarationProvider::link(base::ByteSpan origin, base::ByteSpan target, base::ByteSpan selection) const {
  return LocationLink{.target_uri = document_uri_, .origin_selection_range = origin, .target_range = target,
                      .target_selection_range = selection};
}

// Selects the sub's name when its span is known; a method, or a sub without that span, is selected
// whole.
LocationLink DeclarationProvider::subroutine_link(base::ByteSpan origin, const Node& candidate) const {
  base::ByteSpan selection = candidate.location;
  if (const auto* sub = candidate.kind.get_if<Subroutine>(); sub && sub->name_span) selection = *sub->name_span;
  return link(origin, candidate.location, selection);
}

// Tries three answers in turn: a sub declared under its full name, one with the short name inside
// the wanted package, then the first with the short name anywhere in the file. The last split
// counts, so `A::B::c` means `c` in `A::B`.
std::optional<LocationLink> DeclarationProvider::find_subroutine_declaration(const Node& origin, std::string_view name) const {
  std::optional<std::string> package;
  std::string_view short_name = name;
  if (const std::size_t at = name.rfind("::"); at != std::string_view::npos) {
    package = std::string(name.substr(0, at));
    short_name = name.substr(at + 2);
  }
  auto candidates = collect_subroutine_declarations(short_name);
  if (!package) {
    // The package in effect is a walk up from the node over a parent map of
    // the whole tree: asked only when some sub of the file can answer.
    if (candidates.empty() && !declares_qualified_sub(short_name)) return std::nullopt;
    package = find_current_package(origin);
  }
  // `sub Foo::bar {}` declares `bar` of `Foo` under its whole name.
  if (package) {
    // A call to `bar` under `package Foo;` therefore also finds `sub Foo::bar {}`, whichever
    // package that sub is written in.
    const std::string full = *package + "::" + std::string(short_name);
    const auto qualified = collect_subroutine_declarations(full);
    if (!qualified.empty()) return subroutine_link(origin.location, *qualified.front());
  }
  if (candidates.empty()) return std::nullopt;
  // A sub with no package above it belongs to `main`, so `main::run` finds a `run` written before
  // the first package statement.
  if (package)
    for (const Node* candidate : candidates)
      if (find_current_package(*candidate).value_or("main") == *package) return subroutine_link(origin.location, *candidate);
  return subroutine_link(origin.location, *candidates.front());
}

// The class is known only when the invocant is a bare capitalised name, as in `Foo->new`. For
// `$obj->save` or a lower-case word the method is looked up by name, like a plain call.
std::optional<LocationLink> DeclarationProvider::find_method_declaration(const Node& call, std::string_view method,
                                                                         const Node& invocant) const {
  const auto* id = invocant.kind.get_if<Identifier>();
  if (!id) return find_subroutine_declaration(call, method);
  if (id->name.empty()) return std::nullopt;
  if (!is_upper_start(id->name)) return find_subroutine_declaration(call, method);
  const auto candidates = collect_subroutine_declarations(method);
  // No `main` default here: a candidate without a package has no value to compare and matches no
  // class name.
  for (const Node* candidate : candidates)
    if (find_current_package(*candidate) == id->name) return subroutine_link(call.location, *candidate);
  // Perl classes all inherit these four from `UNIVERSAL`, so a file that defines them in that
  // package answers for `Foo->can` too.
  if (method == "VERSION" || method == "DOES" || method == "can" || method == "isa")
    for (const Node* candidate : candidates)
      if (find_current_package(*candidate) == "UNIVERSAL") return subroutine_link(call.location, *candidate);
  return find_subroutine_declaration(call, method);
}

// Takes the first statement in walk order that carries the label, then finds the label's text in
// it for the selection. With `OUTER: for ...` starting at 120, the selection is {120, 125}.
std::optional<LocationLink> DeclarationProvider::find_label_declaration(base::ByteSpan origin, std::string_view label) const {
  const Node* found = nullptr;
  if (ast_)
    parser::walk(*ast_, [&](const Node& node) {
      if (const auto* l = node.kind.get_if<LabeledStatement>(); !found && l && l->label == label) found = &node;
    });
  if (!found) return std::nullopt;
  const std::size_t start = std::min(found->location.start, content_.size());
  const std::size_t end = std::min(found->location.end, content_.size());
  // The span has no text in `content_`, so there is nothing to search and the whole statement is
  // selected.
  if (start >= end) return link(origin, found->location, found->location);
  const std::string_view window = std::string_view(content_).substr(start, end - start);
  std::size_t p = window.find(label);
  if (p == std::string_view::npos) p = 0;
  const std::size_t selection_end = std::min(start + p + label.size(), end);
  return link(origin, found->location, {start + p, selection_end});
}

// The order matters when names coincide: a sub wins over a package or class, and these win over a
// constant.
std::optional<LocationLink> DeclarationProvider::identifier_rule(const Node& identifier, std::string_view name) const {
  if (auto sub = find_subroutine_declaration(identifier, name)) return sub;
  const Node* package = nullptr;
  if (ast_)
    parser::walk(*ast_, [&](const Node& node) {
      if (package) return;
      if (const auto* p = node.kind.get_if<Package>(); p && p->name == name) package = &node;
      else if (const auto* c = node.kind.get_if<Class>(); c && c->name == name) package = &node;
    });
  if (package) {
    const auto* p = package->kind.get_if<Package>();
    return link(identifier.location, package->location, p ? p->name_span : package->location);
  }
  return constant_rule(identifier, name);
}

namespace {

// The brace groups and word lists of a `use constant` argument text.
struct ConstantScan {
  bool in_group = false;
  bool in_list = false;
  std::optional<std::pair<std::size_t, std::size_t>> in_lists_at;  // name inside a word list
  std::optional<std::pair<std::size_t, std::size_t>> in_groups_at; // name inside a brace group
};

// Looks for `name` in the first brace group that has it as a word, then in `qw` lists. Spans are
// relative to `text`, so the caller must add the offset where that text begins.
ConstantScan scan_constant_text(std::string_view text, std::string_view name) {
  ConstantScan scan;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '{') continue;
    int depth = 0;
    std::size_t j = i;
    for (; j < text.size(); ++j) {
      if (text[j] == '{') ++depth;
      else if (text[j] == '}' && --depth == 0) break;
    }
    // The brace at `i` is never closed; the scan moves on by one character, so a closed group
    // further in can still be found.
    if (j >= text.size()) continue;
    if (const auto w = DeclarationProvider::find_word(text.substr(i + 1, j - i - 1), name)) {
      scan.in_group = true;
      // The extra 1 steps over the opening brace: in `{ PI => 3 }` the word sits at {1, 3} of the
      // inner text, hence {2, 4} of the whole.
      scan.in_groups_at = std::pair{i + 1 + w->first, i + 1 + w->second};
      break;
    }
    i = j;
  }
  if (text.size() >= 2)
    for (std::size_t at = text.find("qw"); at != std::string_view::npos; at = text.find("qw", at + 2)) {
      std::size_t k = at + 2;
      while (k < text.size() && is_space(text[k])) ++k;
      // A word byte here means no delimiter follows, as in `qword`, so this is not a list.
      if (k >= text.size() || is_word_byte(text[k])) continue;
      const char open = text[k];
      const char close = open == '(' ? ')' : open == '[' ? ']' : open == '{' ? '}' : open == '<' ? '>' : open;
      // Without a closing delimiter the list runs to the end of the text.
      const std::size_t end = std::min(text.find(close, k + 1), text.size());
      const std::string_view list = text.substr(k + 1, end - (k + 1));
      std::size_t i = 0;
      while (i < list.size()) {
        while (i < list.size() && is_space(list[i])) ++i;
        const std::size_t s = i;
        while (i < list.size() && !is_space(list[i])) ++i;
        // Whole words are compared. In `qw(RED BLUE)` the list begins at 3 and `BLUE` at 4 within
        // it, which gives {7, 11}.
        if (i > s && list.substr(s, i - s) == name) {
          scan.in_list = true;
          if (!scan.in_lists_at) scan.in_lists_at = std::pair{k + 1 + s, k + 1 + i};
        }
      }
      at = end;
      if (at >= text.size()) break;
    }
  return scan;
}

} // namespace

// Works in two steps: the first `use constant` whose arguments declare the name is chosen from the
// tree, then the name is located in that statement's source text.
std::optional<LocationLink> DeclarationProvider::constant_rule(const Node& origin, std::string_view name) const {
  const Node* found = nullptr;
  if (ast_)
    parser::walk(*ast_, [&](const Node& node) {
      if (found) return;
      const auto* use = node.kind.get_if<Use>();
      if (!use || use->module != "constant") return;
      // Leading arguments that begin with `-`, and one comma after them, are passed over, so that
      // `i` stands at the first constant name or group.
      std::size_t i = 0;
      while (i < use->args.size() && !use->args[i].empty() && use->args[i].front() == '-') ++i;
      if (i < use->args.size() && use->args[i] == ",") ++i;
      if (i < use->args.size() && use->args[i] == name) {
        found = &node;
        return;
      }
      // Groups and lists may be spread over several arguments, so they are joined before scanning.
      // Only the yes or no of this scan is used: offsets in the joined text do not fit the source.
      std::string joined;
      for (std::size_t j = i; j < use->args.size(); ++j) {
        if (!joined.empty()) joined += ' ';
        joined += use->args[j];
      }
      const ConstantScan scan = scan_constant_text(joined, name);
      if (scan.in_group || scan.in_list) found = &node;
    });
  if (!found) return std::nullopt;
  const std::size_t start = std::min(found->location.start, content_.size());
  const std::size_t end = std::min(found->location.end, content_.size());
  const std::string_view text = std::string_view(content_).substr(start, end - start);
  // Turns offsets within the statement into document offsets: for `use constant PI => 3;` at 200,
  // `PI` at {13, 15} becomes {213, 215}.
  const auto shifted = [&](std::pair<std::size_t, std::size_t> at) {
    return link(origin.location, found->location, {start + at.first, start + at.second});
  };
  // From here on the selection falls back step by step: the name as a word, its place in a list,
  // its place in a group, the first argument, the first word without lower-case letters, and last
  // the whole statement.
  if (const auto w = find_word(text, name)) return shifted(*w);
  const ConstantScan scan = scan_constant_text(text, name);
  if (scan.in_lists_at) return shifted(*scan.in_lists_at);
  if (scan.in_groups_at) return shifted(*scan.in_groups_at);
  const auto& args = found->kind.get_if<Use>()->args;
  if (!args.empty())
    if (const auto w = find_word(text, args.front())) return shifted(*w);
  for (std::size_t i = 0; i < text.size();) {
    if (!is_word_byte(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    // Digits and underscores do not clear the flag: in `use constant MAX_2`, the first two words
    // fail on their lower-case letters and `MAX_2` is taken.
    bool upper = true;
    while (j < text.size() && is_word_byte(text[j])) {
      if (text[j] >= 'a' && text[j] <= 'z') upper = false;
      ++j;
    }
    if (upper) return shifted({i, j});
    i = j;
  }
  return link(origin.location, found->location, found->location);
}

} // namespace vandrel::semantic
