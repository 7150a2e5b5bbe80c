// Statements that follow an unconditional exit in the same statement list.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "ide/diagnostics/lints/lints.hpp"
#include "ide/diagnostics/node_index.hpp"
#include "ide/diagnostics/statement_reuse.hpp"
#include "ide/diagnostics/walker.hpp"
#include "parser/syntax/walk.hpp"

namespace vandrel::ide::diagnostics {

namespace {

namespace k = parser::kinds;

// The labels a `goto` may jump to: perl runs a labelled statement after an
// exit when some `goto LABEL` names it, and a computed `goto EXPR` may name
// any label.
struct GotoTargets {
  // Kept sorted, so the pass name that the statement-keyed check builds from these labels is the
  // same in whatever order the gotos appear.
  std::set<std::string, std::less<>> names;
  // Set by a target that is neither a bare label nor a call, such as `goto $where`; from then on
  // each labelled statement counts as reachable.
  bool any = false;

  // Looks only at a label written directly on the statement itself. A label deeper inside, say
  // within a block that follows `return`, does not make the outer statement reachable.
  bool reaches(const parser::Node& statement) const {
    const auto* labelled = statement.kind.get_if<k::LabeledStatement>();
    return labelled && (any || names.contains(labelled->label));
  }
};

// Takes gotos from the whole index, whatever sub or block they stand in, and does not ask whether
// the goto itself can run. That errs towards silence: one `goto DONE` anywhere makes each
// statement labelled DONE reachable.
GotoTargets collect_goto_targets(const NodeIndex& nodes) {
  GotoTargets targets;
  nodes.for_each<k::Goto>([&](const parser::Node& node) {
    const auto* go = node.kind.get_if<k::Goto>();
    if (!go || !go->target) return;
    if (const auto* id = go->target->kind.get_if<k::Identifier>()) targets.names.insert(id->name);
    // `goto &sub` calls a sub; it jumps to no label.
    else if (!go->target->kind.is<k::FunctionCall>()) targets.any = true;
  });
  return targets;
}

// Carried by reference through the mutually recursive visitors. Both members are references, so
// the targets and the output list must outlive the walk.
struct Walk {
  const GotoTargets& targets;
  DiagnosticList& out;
};

// Declared ahead because expressions and statements nest in each other: a sub's body leads from
// visit_expr back into visit_node.
void visit_node(const parser::Node& node, Walk& w, unsigned depth);

// Reports nothing itself. It goes through operands, elements and arguments to reach anonymous
// subs, whose bodies hold statement lists of their own, as in `my $f = sub { return 1; print 2
// };`.
void visit_expr(const parser::Node& node, Walk& w, unsigned depth) {
  // The depth is handed on between both visitors, so this bounds the recursion over mixed nesting;
  // anything deeper is left unvisited and gets no hint.
  if (depth > kMaxLintDepth) return;
  const auto go = [&](const parser::Node* child) {
    if (child) visit_expr(*child, w, depth + 1);
  };
  if (const auto* a = node.kind.get_if<k::Assignment>()) {
    go(a->lhs.get());
    go(a->rhs.get());
  } else if (const auto* b = node.kind.get_if<k::Binary>()) {
    go(b->left.get());
    go(b->right.get());
  } else if (const auto* t = node.kind.get_if<k::Ternary>()) {
    go(t->condition.get());
    go(t->then_expr.get());
    go(t->else_expr.get());
  } else if (const auto* u = node.kind.get_if<k::Unary>()) go(u->operand.get());
  else if (const auto* al = node.kind.get_if<k::ArrayLiteral>()) {
    for (const auto& e : al->elements) go(&e);
  } else if (const auto* hl = node.kind.get_if<k::HashLiteral>()) {
    for (const auto& [key, value] : hl->pairs) {
      go(&key);
      go(&value);
    }
  } else if (const auto* s = node.kind.get_if<k::Subroutine>()) {
    // The body is judged as a list of its own, so a `return` inside the sub says nothing about the
    // statements after the expression that holds it.
    if (s->body) visit_node(*s->body, w, depth + 1);
  } else if (const auto* mc = node.kind.get_if<k::MethodCall>()) {
    for (const auto& arg : mc->args) go(&arg);
  } else if (const auto* fc = node.kind.get_if<k::FunctionCall>()) {
    for (const auto& arg : fc->args) go(&arg);
  }
}

// True only when the statement as a whole leaves the list. `open(...) or die` is a binary
// expression, and an `if` whose branches both return is an If node; neither matches, so what
// follows them is not hinted.
bool is_exit(const parser::Node& statement, bool continue_block) {
  const parser::Node* n = &statement;
  // Expression statements may wrap one another, so peel them until the real expression shows; an
  // empty one does nothing and is no exit.
  while (const auto* e = n->kind.get_if<k::ExpressionStatement>()) {
    if (!e->expression) return false;
    n = e->expression.get();
  }
  if (n->kind.is<k::Return>()) return true;
  // Only the operator is read, not the label, so `last OUTER` counts like `last`. In a `continue`
  // block `last` alone is taken as an exit.
  if (const auto* lc = n->kind.get_if<k::LoopControl>())
    return continue_block ? lc->op == "last" : (lc->op == "last" || lc->op == "next" || lc->op == "redo");
  if (const auto* fc = n->kind.get_if<k::FunctionCall>()) return is_exit_function(fc->name);
  return false;
}

// What perl does at compile time runs whatever comes before it: a named
// sub after `exit` is still defined, a `use` still loaded.
bool is_compile_time(const parser::Node& s) {
  // Only a named sub is set up at compile time; an anonymous one is a run-time expression and is
  // as unreachable as any other after an exit.
  if (const auto* sub = s.kind.get_if<k::Subroutine>()) return sub->name.has_value();
  // A block that opens a package section holds that package's subs.
  if (const auto* block = s.kind.get_if<k::Block>())
    return !block->statements.empty() && block->statements.front().kind.is<k::Package>();
  return s.kind.is<k::Package>() || s.kind.is<k::Use>() || s.kind.is<k::No>() || s.kind.is<k::PhaseBlock>() ||
         s.kind.is<k::Format>() || s.kind.is<k::DataSection>() || s.kind.is<k::Class>() || s.kind.is<k::Method>();
}

// Walks one list in order, with `exited` telling whether an earlier statement left it. Each
// statement is still visited for the lists nested in it, whether or not it gets a hint.
void check_statement_list(const std::vector<parser::Node>& statements, Walk& w, bool continue_block,
                          unsigned depth) {
  bool exited = false;
  for (const auto& s : statements) {
    // Must come before the test below: a label that a goto can reach makes this statement and
    // those after it live again, until the next exit.
    if (exited && w.targets.reaches(s)) exited = false;
    if (exited) {
      if (is_compile_time(s)) {
        // No hint for the declaration, but its body is still checked. `exited` stays true, so in
        // `return; a(); sub f {} b();` both `a()` and `b()` are hinted.
        visit_node(s, w, depth + 1);
        continue;
      }
      Diagnostic d = make_diagnostic(s.location, DiagnosticSeverity::Hint, "PL406",
                                     "Unreachable code: this statement cannot be executed", "Remove unreachable code");
      d.tags.push_back(DiagnosticTag::Unnecessary);
      w.out.push_back(std::move(d));
      // A dead statement can hold lists with exits of their own, so hints may also appear inside
      // one that is already hinted.
      visit_node(s, w, depth + 1);
      continue;
    }
    visit_node(s, w, depth + 1);
    // Reached only while the list is still live, so a later ordinary statement cannot clear an
    // exit already seen.
    exited = is_exit(s, continue_block);
  }
}

// Handles the `continue` block of while, for and foreach loops; a loop without one passes null.
void visit_loop_tail(const parser::Node* continue_block, Walk& w, unsigned depth) {
  if (!continue_block) return;
  // Goes straight to the list, because visit_node would treat the block as an ordinary one and
  // lose the `continue` rule for loop control.
  if (const auto* b = continue_block->kind.get_if<k::Block>()) check_statement_list(b->statements, w, true, depth);
  else visit_node(*continue_block, w, depth + 1);
}

// Dispatches on the node's kind to the parts that can hold statements or subs. A kind not named
// here ends the walk on that branch, so a new block-bearing kind needs a case of its own.
void visit_node(const parser::Node& node, Walk& w, unsigned depth) {
  if (depth > kMaxLintDepth) return;
  const auto go = [&](const parser::Node* child) {
    if (child) visit_node(*child, w, depth + 1);
  };
  // Programs and blocks are where lists begin; each starts with no exit seen, so an exit in an
  // inner block does not carry over to the outer list.
  if (const auto* p = node.kind.get_if<k::Program>()) check_statement_list(p->statements, w, false, depth);
  else if (const auto* b = node.kind.get_if<k::Block>()) check_statement_list(b->statements, w, false, depth);
  else if (const auto* e = node.kind.get_if<k::ExpressionStatement>()) {
    if (e->expression) visit_expr(*e->expression, w, depth + 1);
  } else if (const auto* vd = node.kind.get_if<k::VariableDeclaration>()) {
    if (vd->initializer) visit_expr(*vd->initializer, w, depth + 1);
  } else if (const auto* vl = node.kind.get_if<k::VariableListDeclaration>()) {
    if (vl->initializer) visit_expr(*vl->initializer, w, depth + 1);
  } else if (const auto* d = node.kind.get_if<k::Do>()) go(d->block.get());
  else if (const auto* df = node.kind.get_if<k::Defer>()) go(df->block.get());
  else if (const auto* de = node.kind.get_if<k::Default>()) go(de->body.get());
  else if (const auto* t = node.kind.get_if<k::Try>()) {
    go(t->body.get());
    for (const auto& [name, block] : t->catch_blocks) go(&block);
    go(t->finally_block.get());
  } else if (const auto* i = node.kind.get_if<k::If>()) {
    go(i->then_branch.get());
    for (const auto& [c, block] : i->elsif_branches) go(&block);
    go(i->else_branch.get());
  } else if (const auto* l = node.kind.get_if<k::LabeledStatement>()) go(l->statement.get());
  else if (const auto* wl = node.kind.get_if<k::While>()) {
    go(wl->body.get());
    visit_loop_tail(wl->continue_block.get(), w, depth);
  } else if (const auto* f = node.kind.get_if<k::For>()) {
    go(f->body.get());
    visit_loop_tail(f->continue_block.get(), w, depth);
  } else if (const auto* fe = node.kind.get_if<k::Foreach>()) {
    go(fe->body.get());
    visit_loop_tail(fe->continue_block.get(), w, depth);
  } else if (const auto* g = node.kind.get_if<k::Given>()) go(g->body.get());
  else if (const auto* wh = node.kind.get_if<k::When>()) go(wh->body.get());
  else if (const auto* s = node.kind.get_if<k::Subroutine>()) go(s->body.get());
  else if (const auto* m = node.kind.get_if<k::Method>()) go(m->body.get());
  else if (const auto* c = node.kind.get_if<k::Class>()) go(c->body.get());
  else if (const auto* pb = node.kind.get_if<k::PhaseBlock>()) go(pb->block.get());
  else if (const auto* pk = node.kind.get_if<k::Package>()) go(pk->block.get());
}

} // namespace

// Compares the exact spelling, without looking up imports, so `croak` counts whether or not Carp
// is loaded.
bool is_exit_function(std::string_view name) {
  return name == "die" || name == "exit" || name == "croak" || name == "confess" || name == "Carp::croak" ||
         name == "Carp::confess";
}

// Walks the whole tree. The goto targets are gathered first because a goto further down can revive
// a label met earlier in the walk.
void check_unreachable_code(const NodeIndex& nodes, DiagnosticList& out) {
  const GotoTargets targets = collect_goto_targets(nodes);
  Walk w{targets, out};
  visit_node(nodes.root(), w, 0);
}

// Builds an index just for this call; the temporary lives until the inner call returns.
void check_unreachable_code(const parser::Node& root, DiagnosticList& out) { check_unreachable_code(NodeIndex(root), out); }

// Gives the same hints as the full check but skips the inner walk of top-level statements whose
// key is already known to hold nothing. The caller passes the same `clean` set from run to run.
void check_unreachable_code(const NodeIndex& nodes, const std::vector<StatementKey>& statements,
                            CleanStatements& clean, DiagnosticList& out) {
  const auto* program = nodes.root().kind.get_if<k::Program>();
  if (!program || program->statements.size() != statements.size()) {
    // The keys do not line up with the program's statements, so what was remembered is dropped and
    // the full walk is done.
    clean = {};
    check_unreachable_code(nodes, out);
    return;
  }
  const GotoTargets targets = collect_goto_targets(nodes);
  // What a statement's inner walk finds depends on its subtree and on the
  // file's goto labels: a label named or no longer named anywhere else
  // makes other statements reachable, so the labels name the pass.
  std::string passes = "PL406";
  // With gotos to B and A and a computed one the name becomes `PL406 * A B`. The star cannot be
  // mistaken for a label, and spaces keep the names apart.
  if (targets.any) passes += " *";
  for (const std::string& name : targets.names) passes += " " + name;
  // When the labels differ from the last run, no remembered key is trusted and each statement is
  // walked again.
  const bool known = clean.passes == passes;
  std::vector<std::uint64_t> now;
  now.reserve(statements.size());
  // `now` gathers each clean key of this run, while `added` holds only those found clean by
  // walking.
  std::vector<std::uint64_t> added;
  Walk w{targets, out};
  // The program's own statement list as `check_statement_list` reads it.
  bool exited = false;
  for (const StatementKey& statement : statements) {
    const parser::Node& s = *statement.node;
    if (exited && targets.reaches(s)) exited = false;
    if (exited && !is_compile_time(s)) {
      Diagnostic d = make_diagnostic(s.location, DiagnosticSeverity::Hint, "PL406",
                                     "Unreachable code: this statement cannot be executed", "Remove unreachable code");
      d.tags.push_back(DiagnosticTag::Unnecessary);
      out.push_back(std::move(d));
    }
    // The hint above depends on earlier statements, not on this one's content, so it is given
    // before this shortcut and never cached.
    if (known && clean.keys.contains(statement.key)) {
      now.push_back(statement.key);
    } else {
      // Measured after the statement's own hint was pushed, so only findings inside the statement
      // keep its key out of the set.
      const std::size_t before = out.size();
      // Depth 1 is what the full walk gives a top-level statement, so the depth limit cuts off at
      // the same place in both.
      visit_node(s, w, 1);
      if (out.size() == before) {
        now.push_back(statement.key);
        added.push_back(statement.key);
      }
    }
    // Once set, the flag stays until a reachable label clears it; a dead statement must not reset
    // it.
    if (!exited) exited = is_exit(s, false);
  }
  // Only statements the set did not hold are walked: none it held is
  // found unclean.
  renew_clean(clean, passes, std::move(now), added, false);
}

} // namespace vandrel::ide::diagnostics
