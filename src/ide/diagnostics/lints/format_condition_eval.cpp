// printf-style argument counts, assignments used as conditions, and reads
// of `$@` that do not directly follow the eval they test.
#include "ide/diagnostics/lints/lints.hpp"
#include "ide/diagnostics/messages.hpp"
#include "ide/diagnostics/walker.hpp"

namespace vandrel::ide::diagnostics {

namespace {

namespace k = parser::kinds;

std::string plural(std::size_t n) { return n == 1 ? "" : "s"; }

// Counts the arguments a format consumes, not its `%` signs: `%%` takes none and each `*` takes
// one more. `%-*.2f` gives 2, one for the `*` width and one for the `f`. A directive cut off by
// the end of the text ends the scan, keeping what was counted so far.
std::size_t count_format_specifiers(std::string_view f) {
  std::size_t count = 0;
  std::size_t i = 0;
  const std::size_t n = f.size();
  const auto is_flag = [](char c) { return c == ' ' || c == '#' || c == '+' || c == '-' || c == '0'; };
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < n) {
    if (f[i] != '%') {
      ++i;
      continue;
    }
    if (i + 1 >= n) break;
    if (f[i + 1] == '%') {
      i += 2;
      continue;
    }
    ++i;
    while (i < n && is_flag(f[i])) ++i;
    if (i >= n) break;
    while (i < n && is_digit(f[i])) ++i;
    if (i >= n) break;
    // A width of `*` is read from the argument list, so it uses up an argument ahead of the value
    // it formats. The precision after the dot works the same way: `%*.*f` needs 3.
    if (f[i] == '*') {
      ++count;
      ++i;
    }
    if (i < n && f[i] == '.') {
      if (i + 1 >= n) break;
      ++i;
      while (i < n && is_digit(f[i])) ++i;
      if (i >= n) break;
      if (f[i] == '*') {
        ++count;
        ++i;
      }
    }
    // The size modifier takes no argument. The second `h` or `l` of `hh` or `ll` has to be passed
    // as well, or it would be taken for the conversion letter and `%lld` would count 0.
    if (i < n && std::string_view("Lhlqtvz").find(f[i]) != std::string_view::npos) {
      ++i;
      if (i < n && (f[i] == 'h' || f[i] == 'l')) ++i;
    }
    if (i < n) {
      // A letter that is no known conversion is stepped over without being counted; the step also
      // guarantees that the loop moves on.
      if (std::string_view("csdiouxXeEfFgGbnp").find(f[i]) != std::string_view::npos) ++count;
      ++i;
    }
  }
  return count;
}

// True when an argument yields exactly one value: then it can be counted.
// Arrays, hashes, slices, calls and anything unsure may expand to a list.
bool yields_one_value(const parser::Node& node, unsigned depth = 0) {
  // Too deep to tell counts as "may be a list", which makes the caller stay silent instead of
  // reporting a wrong count.
  if (depth > 64) return false;
  // The sigil decides: `$x` is one value, while `@x` and `%x` flatten into as many as they hold.
  if (const auto* v = node.kind.get_if<k::Variable>()) return v->sigil == "$";
  if (node.kind.is<k::Number>() || node.kind.is<k::String>() || node.kind.is<k::Heredoc>() || node.kind.is<k::Undef>())
    return true;
  if (const auto* b = node.kind.get_if<k::Binary>()) {
    static constexpr std::string_view kScalarOps[] = {
        ".", "+", "-", "*", "/", "%", "**", "==", "!=", "<", ">", "<=", ">=", "<=>", "eq", "ne", "lt", "gt",
        "le", "ge", "cmp", "&&", "||", "//", "and", "or", "&", "|", "^", "<<", ">>", "=~", "!~"};
    bool scalar_op = false;
    for (auto op : kScalarOps) scalar_op = scalar_op || op == b->op;
    // An operator outside the table, such as `x` or `..`, may produce a list, so it is refused
    // whatever its operands are. Both sides must pass too: in `$x || @y` the right side could be
    // what the call receives.
    if (!scalar_op || !b->left || !b->right) return false;
    return yields_one_value(*b->left, depth + 1) && yields_one_value(*b->right, depth + 1);
  }
  if (const auto* u = node.kind.get_if<k::Unary>()) {
    if (u->op != "-" && u->op != "!" && u->op != "not" && u->op != "~" && u->op != "+") return false;
    return u->operand && yields_one_value(*u->operand, depth + 1);
  }
  // The condition is not looked at because only one of the two branches becomes the argument.
  if (const auto* t = node.kind.get_if<k::Ternary>())
    return t->then_expr && t->else_expr && yields_one_value(*t->then_expr, depth + 1) &&
           yields_one_value(*t->else_expr, depth + 1);
  return false;
}

// An interpolated string depends on variables at run time, so it is not constant even though it is
// written as a literal.
bool is_constant(const parser::Node& node) {
  if (node.kind.is<k::Number>()) return true;
  if (const auto* s = node.kind.get_if<k::String>()) return !s->interpolated;
  return false;
}

// What `inspect_node` found in a single statement. The flags are only ever set during the walk, so
// one instance must not be reused for the next statement.
struct EvalInspect {
  bool has_eval_or_try = false;
  bool reads_eval_error = false;
};

// Collects the flags from the parts that belong to the statement itself. For `if` and `while` that
// is the condition alone: their bodies are statement lists of their own, which `eval_flow_visit`
// walks with the proper state. An `eval` or `try` is noted but not entered, so a `$@` read inside
// it does not count as a read by the outer statement.
void inspect_node(const parser::Node& node, EvalInspect& r, unsigned depth = 0) {
  if (depth > kMaxLintDepth) return;
  const auto go = [&](const parser::Node* child) {
    if (child) inspect_node(*child, r, depth + 1);
  };
  if (const auto* e = node.kind.get_if<k::ExpressionStatement>()) go(e->expression.get());
  else if (const auto* g = node.kind.get_if<k::Given>()) go(g->expr.get());
  else if (const auto* vd = node.kind.get_if<k::VariableDeclaration>()) go(vd->initializer.get());
  else if (const auto* vl = node.kind.get_if<k::VariableListDeclaration>()) go(vl->initializer.get());
  else if (const auto* v = node.kind.get_if<k::Variable>()) {
    if (v->sigil == "$" && (v->name == "@" || v->name == "EVAL_ERROR")) r.reads_eval_error = true;
  } else if (const auto* a = node.kind.get_if<k::Assignment>()) {
    // A plain variable on the left is written, not read, so `$@ = ''` is no read of the error. Any
    // other left side is walked, since it may hold expressions that are evaluated.
    if (a->lhs && !a->lhs->kind.is<k::Variable>()) go(a->lhs.get());
    go(a->rhs.get());
  } else if (const auto* b = node.kind.get_if<k::Binary>()) {
    go(b->left.get());
    go(b->right.get());
  } else if (const auto* sm = node.kind.get_if<k::StatementModifier>()) {
    go(sm->statement.get());
    go(sm->condition.get());
  } else if (const auto* t = node.kind.get_if<k::Ternary>()) {
    go(t->condition.get());
    go(t->then_expr.get());
    go(t->else_expr.get());
  } else if (const auto* u = node.kind.get_if<k::Unary>()) go(u->operand.get());
  else if (const auto* l = node.kind.get_if<k::LabeledStatement>()) go(l->statement.get());
  else if (const auto* i = node.kind.get_if<k::If>()) go(i->condition.get());
  else if (const auto* w = node.kind.get_if<k::While>()) go(w->condition.get());
  else if (node.kind.is<k::Eval>() || node.kind.is<k::Try>()) r.has_eval_or_try = true;
  else if (const auto* ret = node.kind.get_if<k::Return>()) go(ret->value.get());
  else if (const auto* mc = node.kind.get_if<k::MethodCall>()) {
    for (const auto& arg : mc->args) go(&arg);
  } else if (const auto* fc = node.kind.get_if<k::FunctionCall>()) {
    for (const auto& arg : fc->args) go(&arg);
  } else if (const auto* ic = node.kind.get_if<k::IndirectCall>()) {
    go(ic->object.get());
    for (const auto& arg : ic->args) go(&arg);
  }
}

// Declared ahead because the walk is mutually recursive: a statement visits its nested blocks, and
// a block runs its statements.
void eval_flow_visit(const parser::Node& node, DiagnosticList& out, bool after_eval, bool right_after_eval,
                     unsigned depth);

// One statement of a statement list: `a` (an eval or try earlier in the
// list) and `j` (one right before it) are read and updated for the next.
void eval_flow_statement(const parser::Node& s, DiagnosticList& out, bool& a, bool& j, unsigned depth) {
  EvalInspect r;
  inspect_node(s, r);
  // A statement that holds both the eval and the read, like `eval { ... } or warn $@`, tests its
  // own eval and is left alone. In `eval { ... }; foo(); warn $@;` the call to `foo` clears `j`
  // but leaves `a` set, so the `warn` is reported with the "intervening statement" wording.
  if (r.reads_eval_error && !r.has_eval_or_try && !j) {
    Diagnostic d = make_diagnostic(
        s.location, DiagnosticSeverity::Warning, "PL407",
        a ? "Reading `$@` or `$EVAL_ERROR` after an intervening statement can see stale exception state. Check it "
            "immediately after the `eval` or `try`."
          : "Reading `$@` or `$EVAL_ERROR` without a preceding `eval` or `try` in this block may see stale "
            "exception state.",
        "Move the exception check immediately after the `eval` or `try` block.");
    d.related_information.push_back(
        {"Move the exception check immediately after the `eval { ... }` or `try { ... }` statement.", s.location});
    out.push_back(std::move(d));
  }
  // A statement that reads the error itself is not searched further, except for the kinds whose
  // nested bodies `inspect_node` did not cover. After an eval, `if ($@) { warn $@ }` enters its
  // block with `j` still set, so the first statement there may read `$@` too.
  const bool stop = r.reads_eval_error && !s.kind.is<k::If>() && !s.kind.is<k::While>() &&
                    !s.kind.is<k::LabeledStatement>();
  // `if (!eval { ...; 1 }) { warn $@ }`: an eval in the condition is the
  // one the branches test.
  if (!stop) eval_flow_visit(s, out, a || r.has_eval_or_try, j || r.has_eval_or_try, depth + 1);
  // Updated only after the visit, which needs the state from before this statement. `a` stays set
  // for the rest of the list, while `j` is overwritten, so it lasts for exactly one following
  // statement.
  a = a || r.has_eval_or_try;
  j = r.has_eval_or_try;
}

// `a` and `j` are copies that carry the state from one statement to the next; what happens inside
// a nested list never changes the flags of the list around it.
void eval_flow_statements(const std::vector<parser::Node>& statements, DiagnosticList& out, bool a, bool j,
                          unsigned depth) {
  for (const auto& s : statements) eval_flow_statement(s, out, a, j, depth);
}

void eval_flow_visit(const parser::Node& node, DiagnosticList& out, bool a, bool j, unsigned depth) {
  if (depth > kMaxLintDepth) return;
  // For bodies that must not rely on an eval outside them, such as subs and `for` loops: a read
  // there needs an eval in the same body.
  const auto fresh = [&](const parser::Node* child) {
    if (child) eval_flow_visit(*child, out, false, false, depth + 1);
  };
  // For bodies entered straight from the surrounding statement. Every branch starts from the same
  // `a` and `j`, so an eval in the `then` branch does not excuse a read in the `else` branch.
  const auto same = [&](const parser::Node* child) {
    if (child) eval_flow_visit(*child, out, a, j, depth + 1);
  };
  if (const auto* p = node.kind.get_if<k::Program>()) eval_flow_statements(p->statements, out, a, j, depth);
  else if (const auto* b = node.kind.get_if<k::Block>()) eval_flow_statements(b->statements, out, a, j, depth);
  else if (const auto* i = node.kind.get_if<k::If>()) {
    same(i->then_branch.get());
    for (const auto& [c, block] : i->elsif_branches) same(&block);
    same(i->else_branch.get());
  } else if (const auto* w = node.kind.get_if<k::While>()) {
    same(w->body.get());
    same(w->continue_block.get());
  } else if (const auto* l = node.kind.get_if<k::LabeledStatement>()) same(l->statement.get());
  else if (const auto* d = node.kind.get_if<k::Do>()) fresh(d->block.get());
  else if (const auto* df = node.kind.get_if<k::Defer>()) fresh(df->block.get());
  else if (const auto* f = node.kind.get_if<k::For>()) fresh(f->body.get());
  else if (const auto* fe = node.kind.get_if<k::Foreach>()) fresh(fe->body.get());
  else if (const auto* g = node.kind.get_if<k::Given>()) fresh(g->body.get());
  else if (const auto* wh = node.kind.get_if<k::When>()) fresh(wh->body.get());
  else if (const auto* de = node.kind.get_if<k::Default>()) fresh(de->body.get());
  else if (const auto* s = node.kind.get_if<k::Subroutine>()) fresh(s->body.get());
  else if (const auto* m = node.kind.get_if<k::Method>()) fresh(m->body.get());
  else if (const auto* c = node.kind.get_if<k::Class>()) fresh(c->body.get());
  else if (const auto* pk = node.kind.get_if<k::Package>()) fresh(pk->block.get());
  else if (const auto* pb = node.kind.get_if<k::PhaseBlock>()) fresh(pb->block.get());
}

} // namespace

// Compares the specifiers in a literal format, which must be the first argument, with the
// arguments after it. Whenever either number is uncertain it returns without a report.
// `printf("%s: %d\n", $name)` has 2 specifiers and 1 argument and is reported; a surplus of
// arguments is reported as well.
void check_format_args(std::string_view name, const std::vector<parser::Node>& args, base::ByteSpan call_span,
                       DiagnosticList& out) {
  if (args.empty()) return;
  const auto* format = args[0].kind.get_if<k::String>();
  if (!format) return;
  std::string_view text = format->value;
  if (text.size() >= 2 && ((text.front() == '"' && text.back() == '"') || (text.front() == '\'' && text.back() == '\'')))
    text = text.substr(1, text.size() - 2);
  else if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'' || text.starts_with("q")))
    return; // another quoting form: the delimiters are not known here
  // A `$` is either an interpolated variable, whose text could hold more specifiers, or an
  // explicit index as in `%2$s`, which does not consume arguments in order. Counting works for
  // neither.
  if (text.find('$') != std::string_view::npos) return;
  // An argument that may expand to a list makes the count unknowable.
  for (std::size_t i = 1; i < args.size(); ++i)
    if (!yields_one_value(args[i])) return;
  const std::size_t supplied = args.size() - 1;
  const std::size_t specifiers = count_format_specifiers(text);
  if (specifiers == supplied) return;
  const std::string s = plural(specifiers);
  Diagnostic d = make_diagnostic(call_span, DiagnosticSeverity::Warning, "PL405",
                                 "`" + std::string(name) + "` format string has " + std::to_string(specifiers) +
                                     " specifier" + s + " but " + std::to_string(supplied) + " argument" +
                                     plural(supplied) + " supplied",
                                 "Add " + std::to_string(specifiers) + " argument" + s + " to match " +
                                     std::to_string(specifiers) + " format specifier" + s +
                                     ", or adjust the format string");
  d.related_information.push_back(
      {"Format string contains " + std::to_string(specifiers) + " specifier" + s, args[0].location});
  out.push_back(std::move(d));
}

// Only a constant right side, as perl's own "Found = in conditional"
// warning: `while ($line = <$fh>)` is the idiom, not a mistake.
void check_assignment_in_condition(const parser::Node& condition, DiagnosticList& out) {
  const parser::Node* rhs = nullptr;
  // An assignment may reach this check as either node kind, so both are tried. Comparing with
  // plain `=` keeps out compound forms such as `+=` and `||=`.
  if (const auto* a = condition.kind.get_if<k::Assignment>(); a && a->op == "=") rhs = a->rhs.get();
  else if (const auto* b = condition.kind.get_if<k::Binary>(); b && b->op == "=") rhs = b->right.get();
  // So `if ($x = 5)` is reported and `if ($x = $y)` is not. Only the condition's top node is
  // examined, not assignments nested deeper in it.
  if (!rhs || !is_constant(*rhs)) return;
  Diagnostic d = make_diagnostic(condition.location, DiagnosticSeverity::Warning, "PL403",
                                 "Assignment in condition - did you mean '=='?",
                                 "Replace '=' with '==' for numeric comparison or 'eq' for string comparison");
  d.related_information.push_back(
      {std::string(kHintPrefix) + "Use '==' for comparison or 'eq' for string comparison", condition.location});
  d.related_information.push_back(
      {std::string(kInfoPrefix) +
           "Assignment in conditions is usually a mistake. If intentional, wrap in parentheses: if (($x = value))",
       condition.location});
  out.push_back(std::move(d));
}

void check_eval_error_flow(const parser::Node& root, DiagnosticList& out) { eval_flow_visit(root, out, false, false, 0); }

// Checks one top-level statement at a time, with `flow` holding the state between calls, so
// statements must come in source order. A false result means the statement neither followed an
// eval directly, nor contains one, nor was reported: its outcome would then be the same after any
// other statement.
bool check_eval_error_flow_statement(const parser::Node& statement, EvalFlow& flow, DiagnosticList& out) {
  // Right after an eval a read is not reported: what was clean there may
  // not be elsewhere. An earlier eval only changes the words of a report.
  const bool carried = flow.right_after_eval;
  // `out` may already hold earlier diagnostics, so growth is what shows that this statement added
  // one.
  const std::size_t before = out.size();
  // A program's statements are a statement list at depth 0.
  eval_flow_statement(statement, out, flow.after_eval, flow.right_after_eval, 0);
  return carried || flow.right_after_eval || out.size() != before;
}

} // namespace vandrel::ide::diagnostics
