/*
 * Collects the spans in one parsed document that stand for the same symbol as the one at a byte
 * offset, and marks each as read or write. If the offset resolves to a `my` or `state` variable,
 * the symbol table supplies its uses; otherwise the tree around the offset yields a name, sigil
 * and kind, and by_name matches these over the whole tree. Both routes take the writes from
 * write_spans and fill one map keyed by span, which removes duplicates and gives the result its
 * order.
 */
#include "ide/editing/highlights.hpp"

#include <algorithm>
#include <cstdint>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "ide/references/variable_at.hpp"
#include "parser/syntax/node.hpp"
#include "parser/syntax/walk.hpp"
#include "semantic/support/chars.hpp"
#include "semantic/symbols/symbol_extractor.hpp"

namespace vandrel::ide::editing {

namespace highlight_scan {

namespace kinds = parser::kinds;
using parser::Node;
using semantic::SymbolKind;
using Span = std::pair<std::size_t, std::size_t>;

// Half-open: an offset at a node's end belongs to what follows it, and a node of zero length holds
// no offset.
bool contains(const Node& n, std::size_t o) { return n.location.start <= o && o < n.location.end; }
Span span_of(const Node& n) { return {n.location.start, n.location.end}; }

// Every node with its parent (null for the root), pre-order, on a heap
// stack; below the root, only nodes that overlap [from, to].
template <class Visit>
void walk_with_parent(const Node& root, Visit&& visit, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  std::vector<std::pair<const Node*, const Node*>> stack{{&root, nullptr}};
  while (!stack.empty()) {
    const Node* node = stack.back().first;
    const Node* parent = stack.back().second;
    stack.pop_back();
    // A node outside the window is dropped with its whole subtree, so the pruning counts on
    // children lying inside their parent's span. Both comparisons are strict, so a node that only
    // touches a bound is still visited. The root has no parent and is never dropped.
    if (parent && (node->location.end < from || node->location.start > to)) continue;
    visit(*node, parent);
    // The stack hands out its last entry first, so the children just pushed are reversed to be
    // visited in source order.
    const std::size_t first = stack.size();
    node->for_each_child([&](const Node& child) { stack.emplace_back(&child, node); });
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
  }
}

// The spans of the variables a statement writes: declared, assigned to,
// incremented, bound by a loop or a signature.
std::set<Span> write_spans(const Node& root, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  std::set<Span> out;
  // Only a bare variable counts as written: in `$h{k} = 1` the left side is an element access, not
  // a Variable, so nothing is recorded for it. Null operands are ignored.
  const auto add = [&](const Node* n) {
    if (n && n->kind.is<kinds::Variable>()) out.insert(span_of(*n));
  };
  walk_with_parent(root, [&](const Node& n, const Node*) {
    if (const auto* d = n.kind.get_if<kinds::VariableDeclaration>()) add(d->variable.get());
    else if (const auto* l = n.kind.get_if<kinds::VariableListDeclaration>()) {
      for (const Node& v : l->variables) add(&v);
    } else if (const auto* a = n.kind.get_if<kinds::Assignment>()) add(a->lhs.get());
    else if (const auto* u = n.kind.get_if<kinds::Unary>()) {
      if (u->op == "++" || u->op == "--") add(u->operand.get());
    } else if (const auto* f = n.kind.get_if<kinds::Foreach>()) add(f->variable.get());
    else if (const auto* p = n.kind.get_if<kinds::MandatoryParameter>()) add(p->variable.get());
    else if (const auto* p2 = n.kind.get_if<kinds::OptionalParameter>()) add(p2->variable.get());
    else if (const auto* p3 = n.kind.get_if<kinds::SlurpyParameter>()) add(p3->variable.get());
    else if (const auto* p4 = n.kind.get_if<kinds::NamedParameter>()) add(p4->variable.get());
  }, from, to);
  return out;
}

// The declared variable's own span inside a declaration's (`my $x` → `$x`).
Span variable_span(std::string_view text, const semantic::Symbol& s) {
  const char sigil = s.kind == SymbolKind::ArrayVariable ? '@' : s.kind == SymbolKind::HashVariable ? '%' : '$';
  const std::string written = std::string(1, sigil) + s.name;
  const std::size_t end = std::min(s.location.end, text.size());
  const std::size_t start = std::min(s.location.start, end);
  // For `my $x = 1` starting at 0, the search finds `$x` at 3 and the result is {3, 5}. The
  // clamping above keeps substr from throwing when the location runs past the text; if the name is
  // not written there, the whole clamped location is returned.
  const std::size_t at = text.substr(start, end - start).find(written);
  if (at == std::string_view::npos) return {start, end};
  return {start + at, start + at + written.size()};
}

// What by_name looks for. A non-empty sigil means a variable; with an empty one, `method` or
// `function` picks the kind of call, and when both are false only bare identifiers match. It is
// filled by position, so the field order matters.
struct Symbol {
  std::string name;
  std::string sigil; // variables only
  bool method = false;
  bool function = false;
};

const Node* node_at(const Node& root, std::size_t o) {
  const Node* best = nullptr;
  parser::walk(root, [&](const Node& n) {
    if (!contains(n, o) && !n.kind.is<kinds::Program>()) return parser::Walk::Skip;
    if (contains(n, o) && (n.kind.is<kinds::Variable>() || n.kind.is<kinds::MethodCall>() ||
                           n.kind.is<kinds::FunctionCall>() || n.kind.is<kinds::Identifier>()))
      best = &n; // pre-order: a deeper node comes later
    return parser::Walk::Continue;
  });
  return best;
}

// A sub's name under the cursor (both ends inclusive), or a catch variable.
std::optional<Symbol> declared_symbol_at(std::string_view text, const Node& root, std::size_t o) {
  std::optional<Symbol> out;
  parser::walk(root, [&](const Node& n) {
    if (out) return parser::Walk::Stop;
    if (!(n.location.start <= o && o <= n.location.end) && !n.kind.is<kinds::Program>()) return parser::Walk::Skip;
    if (const auto* s = n.kind.get_if<kinds::Subroutine>(); s && s->name && s->name_span &&
                                                            s->name_span->start <= o && o <= s->name_span->end) {
      out = Symbol{*s->name, "", false, true};
      return parser::Walk::Stop;
    }
    // A catch variable is kept as plain text without a position, so the text of the whole try
    // statement is searched for it. Occurrences are tested until one covers the offset, so a use
    // inside a block can match as well as the header; `$e` then becomes name `e` with sigil `$`.
    if (const auto* t = n.kind.get_if<kinds::Try>(); t && n.location.start <= n.location.end &&
                                                     n.location.end <= text.size()) {
      const std::string_view body = text.substr(n.location.start, n.location.end - n.location.start);
      for (const auto& [var, block] : t->catch_blocks) {
        if (!var || var->empty()) continue;
        for (std::size_t at = body.find(*var); at != std::string_view::npos; at = body.find(*var, at + 1)) {
          const std::size_t s = n.location.start + at;
          if (s <= o && o < s + var->size() && std::string_view("$%@").find(var->front()) != std::string_view::npos) {
            out = Symbol{var->substr(1), var->substr(0, 1), false, false};
            return parser::Walk::Stop;
          }
        }
      }
    }
    return parser::Walk::Continue;
  });
  return out;
}

// The element access `$x[...]`/`$x{...}` whose scalar operand holds `o`.
std::optional<std::string> subscript_op_at(const Node& root, std::size_t o) {
  std::optional<std::string> out;
  parser::walk(root, [&](const Node& n) {
    if (out) return parser::Walk::Stop;
    if (!contains(n, o) && !n.kind.is<kinds::Program>()) return parser::Walk::Skip;
    if (const auto* b = n.kind.get_if<kinds::Binary>(); b && (b->op == "[]" || b->op == "{}") && b->left)
      if (const auto* v = b->left->kind.get_if<kinds::Variable>(); v && v->sigil == "$" && contains(*b->left, o)) {
        out = b->op;
        return parser::Walk::Stop;
      }
    return parser::Walk::Continue;
  });
  return out;
}

// The name of a call as written inside the call's span: the call is marked
// there, not over its arguments.
Span name_span(std::string_view text, const Node& call, std::string_view name, std::size_t from) {
  const std::size_t end = std::min(call.location.end, text.size());
  // The search start is clamped into the call, so substr stays in range. For a method call `from`
  // is the object's end: in `$foo->foo(1)` at 0 the search starts at 4 and yields {6, 9}, not the
  // `foo` of the object. A name that is empty or not found falls back to the whole call.
  from = std::min(std::max(from, call.location.start), end);
  const std::size_t at = text.substr(from, end - from).find(name);
  if (at == std::string_view::npos || name.empty()) return span_of(call);
  return {from + at, from + at + name.size()};
}

bool word_byte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

void by_name(std::string_view text, const Node& root, const Symbol& sym, const std::set<Span>& writes,
             std::map<Span, HighlightKind>& out) {
  const auto add = [&](Span s, HighlightKind k) {
    auto [it, fresh] = out.emplace(s, k);
    if (!fresh && k == HighlightKind::Write) it->second = k;
  };
  const auto variable_kind = [&](const Node& n) {
    return writes.contains(span_of(n)) ? HighlightKind::Write : HighlightKind::Read;
  };
  const std::string written = sym.sigil + sym.name;
  walk_with_parent(root, [&](const Node& n, const Node* parent) {
    if (const auto* v = n.kind.get_if<kinds::Variable>()) {
      if (sym.sigil.empty()) return;
      if (v->sigil == sym.sigil && v->name == sym.name) {
        add(span_of(n), variable_kind(n));
      } else if (sym.sigil == "@" && v->sigil == "$" && v->name == "#" + sym.name) {
        // The tree holds `$#list` as a `$` variable named `#list`; it gives the array's last
        // index, so it counts as a read of `@list`.
        add(span_of(n), HighlightKind::Read);
      } else if (v->name == sym.name && parent) {
        // An element takes another sigil than its container: `$h{k}` and the slice `@h{...}`
        // belong to `%h`, `$list[0]` to `@list`. The variable must be the left operand, otherwise
        // a scalar `$h` used as an index would be taken for `%h`.
        const auto* b = parent->kind.get_if<kinds::Binary>();
        if (b && b->left.get() == &n &&
            ((sym.sigil == "%" && (v->sigil == "$" || v->sigil == "@") && b->op == "{}") ||
             (sym.sigil == "@" && v->sigil == "$" && b->op == "[]")))
          add(span_of(n), HighlightKind::Read);
      }
    } else if (const auto* m = n.kind.get_if<kinds::MethodCall>()) {
      if (sym.method && m->method == sym.name)
        add(name_span(text, n, m->method, m->object ? m->object->location.end : n.location.start), HighlightKind::Read);
    } else if (const auto* f = n.kind.get_if<kinds::FunctionCall>()) {
      if (sym.function && f->name == sym.name) add(name_span(text, n, f->name, n.location.start), HighlightKind::Read);
    } else if (const auto* id = n.kind.get_if<kinds::Identifier>()) {
      if (sym.sigil.empty() && !sym.method && id->name == sym.name) add(span_of(n), HighlightKind::Read);
    } else if (const auto* s = n.kind.get_if<kinds::Subroutine>()) {
      if (sym.function && s->name && s->name_span && *s->name == sym.name)
        add({s->name_span->start, s->name_span->end}, HighlightKind::Write);
    } else if (const auto* str = n.kind.get_if<kinds::String>()) {
      if (sym.sigil.empty() || !str->interpolated) return;
      const std::size_t end = std::min(n.location.end, text.size());
      if (n.location.start > end) return;
      const std::string_view body = text.substr(n.location.start, end - n.location.start);
      // Variables in an interpolating string are looked up in its raw text. With the node at 10
      // and the text `"a $x"`, the match is at 3 and the span {13, 15}. A name that runs on, as in
      // `$xy`, is another variable and is passed over.
      for (std::size_t at = body.find(written); at != std::string_view::npos; at = body.find(written, at + 1)) {
        const std::size_t after = at + written.size();
        if (after < body.size() && (word_byte(body[after]) || semantic::chars::package_separator_at(body, after)))
          continue;
        if (at == 0 && after == body.size()) continue;
        add({n.location.start + at, n.location.start + after}, HighlightKind::Read);
      }
    }
  });
}


bool is_lexical(const semantic::Symbol& s) {
  // `our` variables and `$_` do not count as lexicals here, so they go through matching by name.
  return s.declaration && (*s.declaration == "my" || *s.declaration == "state") && s.name != "_";
}

// The variable at `offset`; at a `my` or `state` declaration, that lexical,
// though a symbol the table generates (an attribute Moo's `has` declares,
// of the same name) spans the statement around it.
const semantic::Symbol* lexical_or_variable_at(const semantic::SymbolTable& table, std::string_view text,
                                               std::size_t offset) {
  const semantic::Symbol* found = references::variable_symbol_at(table, text, offset);
  if (found && is_lexical(*found)) return found;
  for (const auto& [name, list] : table.symbols)
    for (const auto& s : list)
      if (semantic::is_variable(s.kind) && is_lexical(s) && s.location.start <= offset && offset < s.location.end)
        return &s;
  return found;
}

std::vector<Highlight> document_highlights(std::string_view text, const parser::Node& root, std::size_t offset,
                                           const semantic::SymbolTable* symbols) {
  // Declared at function level because the symbol pointer found below can point into this table,
  // which must outlive its use.
  std::optional<semantic::SymbolTable> own;
  if (!symbols) symbols = &own.emplace(semantic::extract_symbols(text, root));
  std::map<Span, HighlightKind> found;

  // A lexical: its declaration and the uses its scopes bind to it, all
  // inside the scope that declares it.
  const semantic::Symbol* lexical = lexical_or_variable_at(*symbols, text, offset);
  if (lexical && is_lexical(*lexical)) {
    std::size_t from = 0, to = SIZE_MAX;
    if (const auto scope = symbols->scopes.find(lexical->scope_id);
        scope != symbols->scopes.end() && scope->second.location.end > scope->second.location.start) {
      from = scope->second.location.start;
      to = scope->second.location.end;
    }
    const std::set<Span> writes = write_spans(root, from, to);
    // The declaration is entered first and as a write, even without an initial value. The uses are
    // added with emplace, so one with the same span cannot turn it into a read.
    found[variable_span(text, *lexical)] = HighlightKind::Write;
    for (const semantic::SymbolReference* r : references::uses_of_variable(*symbols, text, *lexical)) {
      const Span s{r->location.start, r->location.end};
      auto [at, fresh] = found.emplace(s, writes.contains(s) ? HighlightKind::Write : HighlightKind::Read);
      if (!fresh && writes.contains(s)) at->second = HighlightKind::Write;
    }
  } else {
    std::optional<Symbol> sym;
    if (const Node* n = node_at(root, offset)) {
      if (const auto* v = n->kind.get_if<kinds::Variable>()) {
        sym = Symbol{v->name, v->sigil, false, false};
        // An offset on `$#list` looks for `@list`, and one on `$x` looks for `@x` in `$x[0]` or
        // `%x` in `$x{k}`, so the container's other uses are found too. A lone `$#` stays a
        // scalar.
        if (v->sigil == "$" && v->name.size() > 1 && v->name.front() == '#') sym = Symbol{v->name.substr(1), "@", false, false};
        else if (v->sigil == "$")
          if (const auto op = subscript_op_at(root, offset)) sym->sigil = *op == "[]" ? "@" : "%";
      } else if (const auto* m = n->kind.get_if<kinds::MethodCall>()) {
        sym = Symbol{m->method, "", true, false};
      } else if (const auto* f = n->kind.get_if<kinds::FunctionCall>()) {
        sym = Symbol{f->name, "", false, true};
      } else if (const auto* id = n->kind.get_if<kinds::Identifier>()) {
        sym = Symbol{id->name, "", false, false};
      }
    }
    // Sub names and catch variables come last, since node_at does not pick the nodes that hold
    // them. If this finds nothing either, the result is empty.
    if (!sym) sym = declared_symbol_at(text, root, offset);
    if (!sym) return {};
    by_name(text, root, *sym, write_spans(root), found);
  }
  std::vector<Highlight> out;
  out.reserve(found.size());
  for (const auto& [span, kind] : found) out.push_back({span.first, span.second, kind});
  return out;
}

} // namespace highlight_scan

std::vector<Highlight> document_highlights(std::string_view text, const parser::Node& root, std::size_t offset,
                                           const semantic::SymbolTable* symbols) {
  return highlight_scan::document_highlights(text, root, offset, symbols);
}

} // namespace vandrel::ide::editing
