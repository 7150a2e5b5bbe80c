// Method return facts: the few method bodies whose return value is, without
// running anything, an object of a known package.
#include "parser/syntax/walk.hpp"
#include "semantic/classes/names.hpp"
#include "semantic/support/nodes.hpp"
#include "semantic/types/inference_engine.hpp"

namespace vandrel::semantic::types {

using parser::Node;
using namespace parser::kinds;

namespace {

// Walks a syntax tree and records, under package and method name, the package of the object that a
// named sub or method returns when its body makes this plain. A body qualifies when its result is
// a constructor call, an accessor called directly on a constructor call, or a local variable whose
// last accepted value was one of these. Attribute facts are only read, so they must be complete
// before collection starts. Return facts already collected are not consulted, so a body that ends
// in a call to another collected method gains nothing from that method's fact.
constexpr int kMaxReturnDepth = 512;

const Node& unwrap_return(const Node& node) {
  const Node& n = statement_expression(node);
  // A return without a value has nothing to unwrap: the Return node itself comes back and then
  // matches neither a constructor call nor a variable.
  if (const auto* r = n.kind.get_if<Return>(); r && r->value) return *r->value;
  return n;
}

// The class of `Class->new` or `"Class"->new`.
std::optional<std::string> constructor_class(const Node& node) {
  const auto* mc = node.kind.get_if<MethodCall>();
  if (!mc || mc->method != "new" || !mc->object) return std::nullopt;
  if (const auto* id = mc->object->kind.get_if<Identifier>()) return id->name;
  // Only a bareword or a quoted class name is accepted as receiver; with a variable, the class
  // would depend on its value at run time.
  if (const auto* s = mc->object->kind.get_if<String>()) return classes::normalize_symbol_name(s->value);
  return std::nullopt;
}

// Statements of these kinds may leave the body early or run their contents conditionally. The
// straight-line scan in static_method_body_return_fact therefore gives up on them, even when they
// do not name the returned variable.
bool is_control_flow(const Node& n) {
  return n.kind.is<Block>() || n.kind.is<Eval>() || n.kind.is<Do>() || n.kind.is<Defer>() || n.kind.is<Try>() ||
         n.kind.is<If>() || n.kind.is<While>() || n.kind.is<For>() || n.kind.is<Foreach>() || n.kind.is<Given>() ||
         n.kind.is<When>() || n.kind.is<Default>() || n.kind.is<StatementModifier>() || n.kind.is<Return>() ||
         n.kind.is<LoopControl>() || n.kind.is<Goto>();
}

void walk(const Node& node, const std::optional<std::string>& package, const MethodFactMap& attrs, MethodFactMap& out,
          int depth);

void walk_statements(const std::vector<Node>& statements, const std::optional<std::string>& package,
                     const MethodFactMap& attrs, MethodFactMap& out, int depth) {
  // A package statement without a block holds until the end of its enclosing statement list. The
  // local copy gives that scope: when a nested block ends, the caller's package is still in force.
  std::optional<std::string> current = package;
  for (const Node& s : statements) {
    if (const auto* pkg = s.kind.get_if<Package>()) {
      // The block form names the package for its own block only, so `current` stays as it was for
      // the statements after it.
      if (pkg->block) walk(*pkg->block, pkg->name, attrs, out, depth + 1);
      else current = pkg->name;
      continue;
    }
    walk(s, current, attrs, out, depth + 1);
  }
}

void walk(const Node& node, const std::optional<std::string>& package, const MethodFactMap& attrs, MethodFactMap& out,
          int depth) {
  // Bounds recursion on deeply nested trees; whatever lies deeper than 512 levels yields no facts.
  if (depth > kMaxReturnDepth) return;
  if (const auto* pkg = node.kind.get_if<Package>(); pkg && pkg->block) {
    walk(*pkg->block, pkg->name, attrs, out, depth + 1);
    return;
  }
  const std::string* name = nullptr;
  const Node* body = nullptr;
  if (const auto* sub = node.kind.get_if<Subroutine>(); sub && sub->name) {
    name = &*sub->name;
    body = sub->body.get();
  } else if (const auto* m = node.kind.get_if<Method>()) {
    name = &m->name;
    body = m->body.get();
  }
  if (name) {
    // Without a package there is no key to store under. A later fact for the same package and name
    // replaces the earlier one.
    if (package && body)
      if (auto fact = static_method_body_return_fact(*name, *body, attrs))
        out.insert_or_assign(MethodKey{*package, *name}, std::move(*fact));
    // The body of a named sub is not searched further, so subs nested inside it are not collected.
    return;
  }
  if (const auto* p = node.kind.get_if<Program>()) return walk_statements(p->statements, package, attrs, out, depth);
  if (const auto* b = node.kind.get_if<Block>()) return walk_statements(b->statements, package, attrs, out, depth);
  // Operator chains hold no subs worth the stack: only statement-like
  // children are followed past a modest depth.
  node.for_each_child([&](const Node& child) { walk(child, package, attrs, out, depth + 1); });
}

} // namespace

TypeFact method_return_fact_with_evidence(std::string_view method, std::string package, std::vector<TypeEvidence> evidence) {
  TypeFact f;
  f.ty = PerlType::any();
  f.confidence = FactConfidence::Medium;
  // The package is copied here because the shape takes the string itself two steps later. The type
  // stays Any, so a reader of this fact must look at the object shape to learn the package.
  f.evidence.push_back(TypeEvidence::method_return(std::string(method), package));
  for (auto& e : evidence) f.evidence.push_back(std::move(e));
  f.shape = Box<ShapeFact>(ShapeFact::of(ObjectShape{std::move(package), {}}));
  return f;
}

std::optional<LocalReturnFact> accessor_chain_return_package(const Node& expr, const MethodFactMap& attrs) {
  const auto* mc = expr.kind.get_if<MethodCall>();
  // `new` is left to constructor_class. For `Foo->new->ua` the receiver gives Foo, and the lookup
  // key becomes Foo with ua.
  if (!mc || mc->method == "new" || !mc->object) return std::nullopt;
  const auto cls = constructor_class(statement_expression(*mc->object));
  if (!cls) return std::nullopt;
  const auto it = attrs.find(MethodKey{*cls, mc->method});
  if (it == attrs.end()) return std::nullopt;
  auto package = package_from_type(it->second.ty);
  // A fact may name its package only in the shape while its type is Any, as those built by
  // method_return_fact_with_evidence do; the type is asked first.
  if (!package && it->second.shape && it->second.shape->as_object()) package = it->second.shape->object.package;
  if (!package) return std::nullopt;
  LocalReturnFact out{std::move(*package), {TypeEvidence::constructor(*cls)}};
  for (const auto& e : it->second.evidence) out.evidence.push_back(e);
  return out;
}

std::optional<LocalReturnFact> static_local_return_source_fact(const Node& expr, const MethodFactMap& attrs) {
  const Node& n = statement_expression(expr);
  if (const auto cls = constructor_class(n)) return LocalReturnFact{*cls, {TypeEvidence::constructor(*cls)}};
  return accessor_chain_return_package(n, attrs);
}

std::optional<TypeFact> static_method_body_return_fact(std::string_view method, const Node& body,
                                                       const MethodFactMap& attrs) {
  const auto* block = body.kind.get_if<Block>();
  if (!block || block->statements.empty()) return std::nullopt;
  // A single statement is its own result, with or without `return`, because a Perl sub returns the
  // value of its last statement.
  if (block->statements.size() == 1) {
    const Node& value = unwrap_return(block->statements[0]);
    if (const auto cls = constructor_class(value))
      return method_return_fact_with_evidence(method, *cls, {TypeEvidence::constructor(*cls)});
    if (auto local = accessor_chain_return_package(value, attrs))
      return method_return_fact_with_evidence(method, std::move(local->package), std::move(local->evidence));
    return std::nullopt;
  }
  // With several statements the last must yield a plain variable, whose history is then traced
  // from the top. For `my $ua = Foo->new; $ua = Bar->new; return $ua;` the source goes from
  // Declared with Foo to Assigned with Bar, and the result is Bar.
  const std::string* v = variable_name_ref(unwrap_return(block->statements.back()));
  if (!v) return std::nullopt;
  const auto names_v = [v](const Node& n) {
    const std::string* name = variable_name_ref(n);
    return name && *name == *v;
  };
  enum class Source { None, Declared, Assigned };
  Source source = Source::None;
  std::optional<LocalReturnFact> fact;
  bool declared = false;
  for (std::size_t i = 0; i + 1 < block->statements.size(); ++i) {
    const Node& s = statement_expression(block->statements[i]);
    if (const auto* decl = s.kind.get_if<VariableDeclaration>(); decl && decl->variable && names_v(*decl->variable)) {
      // Other declarators, such as `our`, name variables that code outside this body can change.
      if (decl->declarator != "my" && decl->declarator != "state") return std::nullopt;
      declared = true;
      // A new declaration discards what was known before. One without a usable initializer leaves
      // the source at None, which a later assignment can still fill.
      fact = decl->initializer ? static_local_return_source_fact(*decl->initializer, attrs) : std::nullopt;
      source = fact ? Source::Declared : Source::None;
      continue;
    }
    const Node* lhs = nullptr;
    const Node* rhs = nullptr;
    std::string_view op;
    if (const auto* a = s.kind.get_if<Assignment>()) {
      lhs = a->lhs.get();
      rhs = a->rhs.get();
      op = a->op;
    } else if (const auto* b = s.kind.get_if<Binary>()) {
      lhs = b->left.get();
      rhs = b->right.get();
      op = b->op;
    }
    if (lhs && rhs && names_v(*lhs)) {
      // An operator such as `||=` or `.=` makes the result depend on the old value, so only plain
      // assignment is followed.
      if (op != "=") return std::nullopt;
      auto found = static_local_return_source_fact(*rhs, attrs);
      // An assignment of unknown origin ends the analysis instead of keeping the older fact, which
      // would no longer describe the variable.
      if (!declared || !found) return std::nullopt;
      fact = std::move(found);
      source = Source::Assigned;
      continue;
    }
    if (is_control_flow(s)) return std::nullopt;
    // Any other statement that names the variable might change it, for example by passing it to a
    // call, so the fact is given up. Unrelated statements are skipped.
    if (node_mentions_variable(s, *v)) return std::nullopt;
  }
  if (source == Source::None || !fact) return std::nullopt;
  // The variable step is added last, after the constructor and any accessor evidence, and tells
  // which kind of statement set the final value.
  fact->evidence.push_back(source == Source::Declared ? TypeEvidence::declaration(*v) : TypeEvidence::assignment(*v));
  return method_return_fact_with_evidence(method, std::move(fact->package), std::move(fact->evidence));
}

bool node_mentions_variable(const Node& node, std::string_view name) {
  // Called for every statement of many subs: the walk's storage is kept.
  thread_local std::vector<const Node*> kept;
  // The visitor stops at the first match, and a stopped walk means the name was found, hence the
  // negation. Names are compared without regard to the variable's sigil.
  return !parser::walk(
      node,
      [name](const Node& n) {
        // `variable_name` without building the text.
        const Node* inner = &n;
        while (const auto* w = inner->kind.get_if<VariableWithAttributes>()) {
          if (!w->variable) break;
          inner = w->variable.get();
        }
        const auto* v = inner->kind.get_if<Variable>();
        return v && v->name == name ? parser::Walk::Stop : parser::Walk::Continue;
      },
      kept);
}

void collect_method_return_facts(const Node& node, const std::optional<std::string>& package,
                                 const MethodFactMap& attribute_facts, MethodFactMap& method_return_facts) {
  walk(node, package, attribute_facts, method_return_facts, 0);
}

} // namespace vandrel::semantic::types
