// The reference walk: per node kind, what it records and which parts it
// visits, in source order. Iterative (deep expression chains are common in
// generated code).
#include "workspace/extract/symbol_refs.hpp"

#include "lexer/builtins.hpp"

#include <type_traits>

namespace vandrel::workspace {
namespace {

using namespace parser::kinds;
using parser::Node;

// Walks with its own stack of node pointers. visit() sends a node's own reference to the sink
// before its children are scheduled, so `foo($x)` reports `foo` and then `$x`.
class RefWalk {
public:
  explicit RefWalk(const std::function<void(SymbolRef&&)>& out) : out_(out) {}

  void run(const Node& root) {
    work_.push_back(&root);
    while (!work_.empty()) {
      // The pointer is copied and popped before the visit, because visit() pushes onto the same
      // vector and may reallocate it.
      const Node* n = work_.back();
      work_.pop_back();
      visit(*n);
    }
  }

private:
  // Parts are pushed in reverse so they pop in source order.
  struct Later {
    // The pointers refer into the tree's own nodes and lists, so the tree must stay unchanged
    // while the walk runs.
    std::vector<const Node*> parts;
    void add(const Node* n) {
      // Optional parts, such as a missing else branch, arrive as null and are dropped here. That
      // lets visit() take a reference without checking.
      if (n) parts.push_back(n);
    }
    void add(const std::unique_ptr<Node>& n) { add(n.get()); }
    template <class L> void each(const L& list) {
      for (const Node& n : list) parts.push_back(&n);
    }
  };

  void schedule(const Later& later) {
    // Parts a, b, c go onto the stack as c, b, a. Popping then yields a, and all of its subtree is
    // finished before b is reached.
    for (auto it = later.parts.rbegin(); it != later.parts.rend(); ++it) work_.push_back(*it);
  }

  // Builds a reference from a name as written: `Foo::bar` gives the name `bar`, the package `Foo`
  // and the qualified name `Foo::bar`. The span covers the whole use and name_span the part with
  // the name, so they differ for `\&foo`. Method calls fill their record elsewhere, since their
  // package comes from the object.
  void record(std::string_view full, std::optional<std::string> sigil, base::ByteSpan span,
              std::optional<base::ByteSpan> name_span, SymbolRefKind kind) {
    SymbolRef r;
    auto [name, package] = split_qualified_name(full);
    r.name = std::move(name);
    r.package = std::move(package);
    r.qualified_name = std::string(full);
    r.sigil = std::move(sigil);
    r.span = span;
    r.name_span = name_span;
    r.kind = kind;
    out_(std::move(r));
  }

  // \&name, \&$x-free forms and goto &name: true when recorded.
  bool coderef_target(const Node& target, base::ByteSpan holder) {
    if (const auto* call = target.kind.get_if<FunctionCall>()) {
      // The length test accepts a call whose text is its name plus one character, the `&`: `&foo`
      // is 4 long and `foo` is 3. A form with parentheses, such as `foo()` at 5, fails and is
      // visited as an ordinary call.
      if (call->args.empty() && target.location.len() == call->name.size() + 1) {
        record(call->name, std::string("&"), holder, target.location, SymbolRefKind::CodeReference);
        return true;
      }
    } else if (const auto* var = target.kind.get_if<Variable>()) {
      if (var->sigil == "&") {
        record(var->name, std::string("&"), holder, target.location, SymbolRefKind::CodeReference);
        return true;
      }
    }
    // On false nothing was recorded and the caller has to schedule the target. On true it must
    // not, or the same name would be reported twice.
    return false;
  }

  void variable(const Variable& v, base::ByteSpan span) {
    // The last index of an array arrives as "$" with "#name".
    if (v.sigil == "$" && v.name.size() > 1 && v.name.front() == '#') {
      record(std::string_view(v.name).substr(1), std::string("$#"), span, span, SymbolRefKind::Scalar);
      return;
    }
    // Every path that reaches record() has set the kind; an unknown sigil returns without a
    // reference.
    SymbolRefKind kind;
    if (v.sigil == "$" || v.sigil == "$#") kind = SymbolRefKind::Scalar;
    else if (v.sigil == "@") kind = SymbolRefKind::Array;
    else if (v.sigil == "%") kind = SymbolRefKind::Hash;
    else if (v.sigil == "&") kind = SymbolRefKind::CodeReference;
    else if (v.sigil == "*") kind = SymbolRefKind::Typeglob;
    else return;
    record(v.name, v.sigil, span, span, kind);
  }

  void visit(const Node& node) {
    const base::ByteSpan span = node.location;
    Later later;
    // Each branch lists the parts of one node kind. A kind without a branch records nothing and
    // its children are not visited, so a new kind that holds expressions needs a branch here.
    node.kind.visit([&](const auto& k) {
      using K = std::decay_t<decltype(k)>;
      if constexpr (std::is_same_v<K, Program> || std::is_same_v<K, Block>) {
        later.each(k.statements);
      } else if constexpr (std::is_same_v<K, ExpressionStatement>) {
        later.add(k.expression);
      } else if constexpr (std::is_same_v<K, Eval> || std::is_same_v<K, Do> || std::is_same_v<K, Defer>) {
        later.add(k.block);
      } else if constexpr (std::is_same_v<K, Untie>) {
        later.add(k.variable);
      } else if constexpr (std::is_same_v<K, Default>) {
        later.add(k.body);
      } else if constexpr (std::is_same_v<K, VariableDeclaration>) {
        // What a `local` names (`local $x`, `local $x{k}`) is the package
        // variable itself, used as anywhere else.
        const auto [declared, initializer] = k.declared_and_initializer();
        // Names declared by the other declarators are not uses: `my $x = $y` reports `$y` alone.
        if (k.declarator == "local") later.add(declared);
        later.add(initializer);
      } else if constexpr (std::is_same_v<K, VariableListDeclaration>) {
        if (k.declarator == "local") later.each(k.variables);
        later.add(k.initializer);
      } else if constexpr (std::is_same_v<K, NestedVariableList>) {
        later.each(k.items);
      } else if constexpr (std::is_same_v<K, Variable>) {
        variable(k, span);
      } else if constexpr (std::is_same_v<K, VariableWithAttributes>) {
        later.add(k.variable);
      } else if constexpr (std::is_same_v<K, Assignment>) {
        later.add(k.lhs);
        later.add(k.rhs);
      } else if constexpr (std::is_same_v<K, Binary>) {
        // `$h{k}`, `@h{...}`, `%h{...}` name the hash `%h`; `$a[0]`,
        // `@a[...]`, `%a[...]` the array `@a` (`$Foo::h{k}` too).
        const auto* v = k.left ? k.left->kind.template get_if<Variable>() : nullptr;
        // The sigil in front of an element does not name the container, so the operator decides:
        // `$h{k}` is recorded as `%h` and `$a[0]` as `@a`. Names beginning with `#` or `{` are
        // excluded and take the ordinary path through the left side.
        const bool element = v && (k.op == "{}" || k.op == "[]") && (v->sigil == "$" || v->sigil == "@" || v->sigil == "%") &&
                             !v->name.empty() && v->name.front() != '#' && v->name.front() != '{';
        if (element) {
          const bool hash = k.op == "{}";
          // The span covers the variable without its subscript. The left side is not scheduled in
          // this case, since visiting it would also report a scalar of the same name.
          record(v->name, std::string(hash ? "%" : "@"), k.left->location, k.left->location,
                 hash ? SymbolRefKind::Hash : SymbolRefKind::Array);
        } else {
          later.add(k.left);
        }
        // The subscript is walked in either case, so `$h{$k}` reports `%h` followed by `$k`.
        later.add(k.right);
      } else if constexpr (std::is_same_v<K, StatementModifier>) {
        later.add(k.statement);
        later.add(k.condition);
      } else if constexpr (std::is_same_v<K, Ternary>) {
        later.add(k.condition);
        later.add(k.then_expr);
        later.add(k.else_expr);
      } else if constexpr (std::is_same_v<K, Unary>) {
        // Only a backslash is tried as a code reference, and the span passed on includes it. When
        // that attempt fails, as for `\$x`, the operand is visited like that of another operator.
        if (!(k.op == "\\" && k.operand && coderef_target(*k.operand, span))) later.add(k.operand);
      } else if constexpr (std::is_same_v<K, Typeglob>) {
        record(k.name, std::string("*"), span, span, SymbolRefKind::Typeglob);
      } else if constexpr (std::is_same_v<K, ArrayLiteral>) {
        later.each(k.elements);
      } else if constexpr (std::is_same_v<K, HashLiteral>) {
        for (const auto& [key, value] : k.pairs) {
          later.add(&key);
          later.add(&value);
        }
      } else if constexpr (std::is_same_v<K, Try>) {
        later.add(k.body);
        // The block is the second half of each catch entry; the first half is not walked.
        for (const auto& c : k.catch_blocks) later.add(&c.second);
        later.add(k.finally_block);
      } else if constexpr (std::is_same_v<K, If>) {
        later.add(k.condition);
        later.add(k.then_branch);
        for (const auto& [cond, block] : k.elsif_branches) {
          later.add(&cond);
          later.add(&block);
        }
        later.add(k.else_branch);
      } else if constexpr (std::is_same_v<K, LabeledStatement>) {
        later.add(k.statement);
      } else if constexpr (std::is_same_v<K, While>) {
        later.add(k.condition);
        later.add(k.body);
        later.add(k.continue_block);
      } else if constexpr (std::is_same_v<K, Tie>) {
        later.add(k.variable);
        later.add(k.package);
        later.each(k.args);
      } else if constexpr (std::is_same_v<K, For>) {
        later.add(k.init);
        later.add(k.condition);
        later.add(k.update);
        later.add(k.body);
        later.add(k.continue_block);
      } else if constexpr (std::is_same_v<K, Foreach>) {
        // The loop variable is visited like another part: a plain variable counts as a use, while
        // a VariableDeclaration made with `my` records no declared name.
        later.add(k.variable);
        later.add(k.list);
        later.add(k.body);
        later.add(k.continue_block);
      } else if constexpr (std::is_same_v<K, Given>) {
        later.add(k.expr);
        later.add(k.body);
      } else if constexpr (std::is_same_v<K, When>) {
        later.add(k.condition);
        later.add(k.body);
      } else if constexpr (std::is_same_v<K, Subroutine>) {
        // The subroutine's own name is a definition and is not reported; references come from its
        // prototype, signature and body.
        later.add(k.prototype);
        later.add(k.signature);
        later.add(k.body);
      } else if constexpr (std::is_same_v<K, Method>) {
        later.add(k.signature);
        later.add(k.body);
      } else if constexpr (std::is_same_v<K, Signature>) {
        later.each(k.parameters);
      } else if constexpr (std::is_same_v<K, OptionalParameter>) {
        // The parameter itself is a declaration, so the default value is the one part that can
        // hold references.
        later.add(k.default_value);
      } else if constexpr (std::is_same_v<K, Return>) {
        later.add(k.value);
      } else if constexpr (std::is_same_v<K, Goto>) {
        // For `goto &foo` the span is the whole goto and name_span the `&foo`. Other targets are
        // visited as ordinary expressions.
        if (!(k.target && coderef_target(*k.target, span))) later.add(k.target);
      } else if constexpr (std::is_same_v<K, FunctionCall>) {
        // Calls with these three names leave no reference of their own, but their arguments are
        // still walked below, so variables inside them are not lost.
        if (k.name != "&{}" && k.name != "->()" && k.name != "field")
          record(k.name, std::nullopt, span, span, SymbolRefKind::FunctionCall);
        later.each(k.args);
      } else if constexpr (std::is_same_v<K, MethodCall>) {
        const auto* cls = k.object ? k.object->kind.template get_if<Identifier>() : nullptr;
        SymbolRef r;
        // `Foo->bar` becomes a ClassMethodCall with the package `Foo` and the qualified name
        // `Foo::bar`. With `$obj->bar` the class is unknown from syntax, so the package stays
        // unset and the qualified name is just `bar`.
        if (cls && !cls->name.empty() && !k.method.empty()) {
          r.name = k.method;
          r.qualified_name = cls->name + "::" + k.method;
          r.package = cls->name;
          r.kind = SymbolRefKind::ClassMethodCall;
        } else {
          r.name = k.method;
          r.qualified_name = k.method;
          r.kind = SymbolRefKind::MethodCall;
        }
        r.span = span;
        out_(std::move(r));
        // An object such as `$obj` is reported by its own visit. A class name is an Identifier,
        // which has no branch here, so it adds no second reference.
        later.add(k.object);
        later.each(k.args);
      } else if constexpr (std::is_same_v<K, IndirectCall>) {
        // `close STDOUT`: one of perl's functions with its handle first, a
        // plain call of a sub imported over it (`use subs qw(close)`).
        // Another word (`new Foo`) is a method call.
        if (lexer::is_builtin(k.method)) {
          record(k.method, std::nullopt, span, span, SymbolRefKind::FunctionCall);
        } else if (const auto* cls = k.object ? k.object->kind.template get_if<Identifier>() : nullptr;
                   cls && !cls->name.empty() && !k.method.empty()) {
          // `new Foo(...)` is `Foo->new(...)`.
          SymbolRef r;
          r.name = k.method;
          r.qualified_name = cls->name + "::" + k.method;
          r.package = cls->name;
          r.kind = SymbolRefKind::ClassMethodCall;
          r.span = span;
          out_(std::move(r));
        }
        // Reached in all cases. A form such as `new $class` leaves no method reference, yet its
        // object and arguments are still walked.
        later.add(k.object);
        later.each(k.args);
      } else if constexpr (std::is_same_v<K, Match> || std::is_same_v<K, Substitution> ||
                           std::is_same_v<K, Transliteration>) {
        // The matched expression is walked; the pattern and replacement are not.
        later.add(k.expr);
      } else if constexpr (std::is_same_v<K, Package>) {
        later.add(k.block);
      } else if constexpr (std::is_same_v<K, PhaseBlock>) {
        later.add(k.block);
      } else if constexpr (std::is_same_v<K, Class>) {
        later.add(k.body);
      } else if constexpr (std::is_same_v<K, Error>) {
        // Whatever the parser salvaged before the error is still searched for references.
        later.add(k.partial);
      }
    });
    schedule(later);
  }

  // Held by reference, so the caller's function object must live until run() returns.
  const std::function<void(SymbolRef&&)>& out_;
  std::vector<const Node*> work_;
};

} // namespace

// Splits at the last separator: `A::B::c` gives `c` and `A::B`. Both sides must be non-empty, so
// `::foo` and `Foo::` come back whole and without a package.
std::pair<std::string, std::optional<std::string>> split_qualified_name(std::string_view text) {
  const auto at = text.rfind("::");
  if (at != std::string_view::npos && at > 0 && at + 2 < text.size())
    return {std::string(text.substr(at + 2)), std::string(text.substr(0, at))};
  return {std::string(text), std::nullopt};
}

void walk_symbol_refs(const Node& node, const std::function<void(SymbolRef&&)>& sink) { RefWalk(sink).run(node); }

void walk_symbol_refs(const Node& node, std::vector<SymbolRef>& out) {
  // The lambda is converted to a temporary std::function that lives until this call ends, which is
  // long enough for the walker's reference to it. Entries already in the vector are kept.
  walk_symbol_refs(node, [&](SymbolRef&& r) { out.push_back(std::move(r)); });
}

} // namespace vandrel::workspace
