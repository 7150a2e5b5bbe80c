// The pragma walk. It visits statement-level and body nodes only, never
// expressions, and keeps its own stack of pending work so that deeply nested
// trees cannot exhaust the machine stack.
#include "perl/pragmas/pragma_tracker.hpp"

#include "parser/syntax/node.hpp"
#include "perl/pragmas/pragma_directives.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace vandrel::perl {
namespace {

namespace k = parser::kinds;
using parser::Node;

// One step of pending work. Scopes nest, so the states saved on entering
// them form a stack of their own.
struct Task {
  enum class Op { Visit, EnterScope, LeaveScope };
  Op op;
  const Node* node; // Visit, EnterScope
  std::size_t end;  // LeaveScope: where the restored state takes over again
};

class Walker {
public:
  std::vector<PragmaEntry> run(const Node& root) {
    push_visit(&root);
    while (!tasks_.empty()) {
      const Task task = tasks_.back();
      tasks_.pop_back();
      switch (task.op) {
      case Task::Op::Visit: visit(*task.node); break;
      case Task::Op::EnterScope: enter_scope(*task.node); break;
      case Task::Op::LeaveScope: leave_scope(task.end); break;
      }
    }
    return std::move(entries_);
  }

private:
  // Tasks run last-in first-out, so work is pushed in reverse order.
  void push_visit(const Node* node) {
    if (node) tasks_.push_back({Task::Op::Visit, node, 0});
  }
  void push_scoped(const Node* node) {
    if (node) tasks_.push_back({Task::Op::EnterScope, node, 0});
  }
  template <class List>
  void push_visits_reversed(const List& nodes) {
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) push_visit(&*it);
  }

  // Saves the live state; the matching LeaveScope restores it at `end`.
  // The copy is taken only once a directive is about to change the live
  // state: a scope none changes leaves it as it found it.
  void open_scope(std::size_t end) {
    saved_.emplace_back();
    tasks_.push_back({Task::Op::LeaveScope, nullptr, end});
  }

  // The scopes opened since the last directive are the innermost ones.
  void save_before_change() {
    for (auto it = saved_.rbegin(); it != saved_.rend() && !*it; ++it) *it = live_;
  }

  void enter_scope(const Node& node) {
    open_scope(node.location.end);
    push_visit(&node);
  }

  // A scope no directive changed added no entry: the last entry before it
  // already holds the state it leaves, so it adds none at its end either
  // (most blocks of a file; each entry is a copy of the whole state).
  void leave_scope(std::size_t end) {
    const bool changed = saved_.back().has_value();
    if (changed) live_ = std::move(*saved_.back());
    saved_.pop_back();
    if (changed) push_state({end, end}, live_, entries_);
  }

  void visit(const Node& node) {
    const auto& kind = node.kind;
    if (const auto* program = kind.get_if<k::Program>()) {
      push_visits_reversed(program->statements);
    } else if (const auto* block = kind.get_if<k::Block>()) {
      open_scope(node.location.end);
      push_visits_reversed(block->statements);
    } else if (const auto* use = kind.get_if<k::Use>()) {
      save_before_change();
      apply_use_directive(node.location, use->module, use->args, live_, entries_);
    } else if (const auto* no = kind.get_if<k::No>()) {
      save_before_change();
      apply_no_directive(node.location, no->module, no->args, live_, entries_);
    } else if (const auto* statement = kind.get_if<k::ExpressionStatement>()) {
      // Only the statement's own expression: `eval {...};`, `do {...};` and
      // `sub {...};` open scopes there. Nothing deeper is visited.
      push_visit(statement->expression.get());
    } else if (const auto* labeled = kind.get_if<k::LabeledStatement>()) {
      push_visit(labeled->statement.get());
    } else if (const auto* modified = kind.get_if<k::StatementModifier>()) {
      push_visit(modified->condition.get());
      push_visit(modified->statement.get());
    } else {
      visit_bodies(kind);
    }
  }

  // Kinds whose bodies are scopes of their own; the heads (conditions, loop
  // lists) are expressions and are not walked.
  void visit_bodies(const parser::NodeKind& kind) {
    if (const auto* eval = kind.get_if<k::Eval>()) {
      if (eval->block && eval->block->kind.is<k::Block>()) push_scoped(eval->block.get());
    } else if (const auto* d = kind.get_if<k::Do>()) {
      push_scoped(d->block.get());
    } else if (const auto* defer = kind.get_if<k::Defer>()) {
      push_scoped(defer->block.get());
    } else if (const auto* def = kind.get_if<k::Default>()) {
      push_scoped(def->body.get());
    } else if (const auto* t = kind.get_if<k::Try>()) {
      push_scoped(t->finally_block.get());
      for (auto it = t->catch_blocks.rbegin(); it != t->catch_blocks.rend(); ++it) push_scoped(&it->second);
      push_scoped(t->body.get());
    } else if (const auto* i = kind.get_if<k::If>()) {
      push_scoped(i->else_branch.get());
      for (auto it = i->elsif_branches.rbegin(); it != i->elsif_branches.rend(); ++it) push_scoped(&it->second);
      push_scoped(i->then_branch.get());
    } else if (const auto* w = kind.get_if<k::While>()) {
      push_scoped(w->continue_block.get());
      push_scoped(w->body.get());
    } else if (const auto* f = kind.get_if<k::For>()) {
      push_scoped(f->continue_block.get());
      push_scoped(f->body.get());
    } else if (const auto* fe = kind.get_if<k::Foreach>()) {
      push_scoped(fe->continue_block.get());
      push_scoped(fe->body.get());
    } else if (const auto* g = kind.get_if<k::Given>()) {
      push_scoped(g->body.get());
    } else if (const auto* wh = kind.get_if<k::When>()) {
      push_scoped(wh->body.get());
    } else if (const auto* sub = kind.get_if<k::Subroutine>()) {
      push_scoped(sub->body.get());
    } else if (const auto* method = kind.get_if<k::Method>()) {
      push_scoped(method->body.get());
    } else if (const auto* cls = kind.get_if<k::Class>()) {
      push_scoped(cls->body.get());
    } else if (const auto* package = kind.get_if<k::Package>()) {
      push_scoped(package->block.get());
    } else if (const auto* phase = kind.get_if<k::PhaseBlock>()) {
      push_scoped(phase->block.get());
    }
  }

  PragmaState live_;
  std::vector<PragmaEntry> entries_;
  std::vector<Task> tasks_;
  // Absent: not copied yet, the live state has not changed since.
  std::vector<std::optional<PragmaState>> saved_;
};

} // namespace

PragmaMap PragmaTracker::build(const parser::Node& root) {
  std::vector<PragmaEntry> entries = Walker().run(root);
  const auto by_start = [](const PragmaEntry& a, const PragmaEntry& b) { return a.range.start < b.range.start; };
  // The walk mostly yields them in order already; a stable sort would move
  // every state through its buffer regardless.
  if (!std::is_sorted(entries.begin(), entries.end(), by_start))
    std::stable_sort(entries.begin(), entries.end(), by_start);
  return entries;
}

} // namespace vandrel::perl
