// Constructs that run code or shell commands built at run time, unsafe
// two-argument opens, and process-wide exception and warning hooks. Its own
// traversal carries whether a lexical %SIG hides the global signal table.
#include "base/text.hpp"
#include "ide/diagnostics/lints/lints.hpp"
#include "ide/diagnostics/walker.hpp"

#include <optional>
#include <string_view>

namespace vandrel::ide::diagnostics {

namespace {

namespace k = parser::kinds;

// Removes whole runs of either quote character from both ends without checking that they pair up:
// `'__DIE__'` becomes `__DIE__`, and unquoted text is returned unchanged. The result is a view
// into the caller's text.
std::string_view strip_quotes(std::string_view v) {
  while (!v.empty() && (v.front() == '\'' || v.front() == '"')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == '\'' || v.back() == '"')) v.remove_suffix(1);
  return v;
}

// Plain range tests keep the answer independent of the locale and well defined for bytes above
// 127, which the <cctype> functions do not guarantee for a plain `char`.
bool is_ascii_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_perl_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The value of a string literal whose value is its text: single quotes, q(),
// or double quotes and qq() with nothing to interpolate and no escapes.
// Anything else (a backslash, a variable, a heredoc) is not known here.
std::optional<std::string_view> constant_string(const parser::Node& node) {
  // The literal's `value` is treated as source text with its delimiters still on, so they are
  // peeled off here: `'ls -l'` and `q(ls -l)` both give `ls -l`. The returned view points into the
  // node and must not outlive the tree.
  const auto* s = node.kind.get_if<k::String>();
  if (!s) return std::nullopt;
  std::string_view v = s->value;
  bool double_quoted = false;
  if (v.size() >= 2 && (v.front() == '\'' || v.front() == '"') && v.back() == v.front()) {
    double_quoted = v.front() == '"';
    v = v.substr(1, v.size() - 2);
  } else if (v.starts_with("q")) {
    // One `q` is removed for q(), and a second one marks the double-quoted form qq().
    v.remove_prefix(1);
    if (v.starts_with("q")) {
      double_quoted = true;
      v.remove_prefix(1);
    }
    while (!v.empty() && is_perl_space(v.front())) v.remove_prefix(1);
    // An opening and a closing delimiter are both needed before `front()` and `back()` can be
    // compared and cut off.
    if (v.size() < 2) return std::nullopt;
    const char open = v.front();
    // Brackets close with their partner; any other delimiter closes with itself, as in `q!ls!`.
    const char close = open == '(' ? ')' : open == '[' ? ']' : open == '{' ? '}' : open == '<' ? '>' : open;
    // Rejecting word characters as delimiters also turns away other q-operators: in `qw(a b)` the
    // `w` would be taken for the opening delimiter.
    if (v.back() != close || is_ascii_word(open)) return std::nullopt;
    v = v.substr(1, v.size() - 2);
  } else {
    return std::nullopt;
  }
  // The delimiters and the parser's own `interpolated` flag must agree; if they do not, the value
  // is treated as unknown.
  if (double_quoted != s->interpolated) return std::nullopt;
  // With a backslash present the value may differ from the text, so callers must treat it as
  // unknown.
  if (v.find('\\') != std::string_view::npos) return std::nullopt;
  if (double_quoted && v.find_first_of("$@") != std::string_view::npos) return std::nullopt;
  return v;
}

// Whether perl hands this command string to /bin/sh rather than splitting it
// into words and exec'ing them itself (perlfunc exec; perl's do_exec3):
// a leading ". " or "exec ", a leading NAME=, or one of the characters below
// anywhere, except a single newline at the end and a trailing " 2>&1", which
// perl handles itself.
bool shell_metacharacters(std::string_view command) {
  while (!command.empty() && is_perl_space(command.front())) command.remove_prefix(1);
  // Bounds-checked, so the tests below can look past the end of a short command.
  const auto space_at = [&](std::size_t i) { return i < command.size() && is_perl_space(command[i]); };
  if (command.starts_with('.') && space_at(1)) return true;
  if (command.starts_with("exec") && space_at(4)) return true;
  // Measures the leading word: for `FOO=1 ls` it stops at 3, where the `=` marks an environment
  // assignment.
  std::size_t word = 0;
  while (word < command.size() && is_ascii_word(command[word])) ++word;
  if (word < command.size() && command[word] == '=') return true;
  constexpr std::string_view kMeta = "$&*(){}[]'\";\\|?<>~`\n";
  // The first listed character found decides the result, apart from the two exceptions below,
  // which can answer false because everything before them has already been scanned.
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (kMeta.find(c) == std::string_view::npos) continue;
    if (c == '\n' && i + 1 == command.size()) return false;
    // In `ls 2>&1` the `>` is at index 4, with `2` before it and a space before that, and i + 3
    // equals the length of 7, so the answer is false. In `ls 2>&1 x` more text follows, so control
    // falls through to true. The test `i > 1` keeps `i - 2` in range.
    if (c == '>' && command.substr(i).starts_with(">&1") && i > 1 && command[i - 1] == '2' &&
        is_perl_space(command[i - 2]) && (i + 3 == command.size() || space_at(i + 3))) {
      std::size_t rest = i + 3;
      while (space_at(rest)) ++rest;
      if (rest == command.size()) return false;
    }
    return true;
  }
  return false;
}

// Tells whether a node introduces a lexical %SIG, unwrapping declarations, attributes and
// signature parameters until it reaches a variable. Only `my` and `state` count among declarators:
// `our` and `local` still refer to the package variable. A bare `%SIG` variable also answers true,
// so callers must ask this only about nodes that bind a name.
bool shadows_signal_table(const parser::Node& node) {
  if (const auto* v = node.kind.get_if<k::Variable>()) return v->sigil == "%" && v->name == "SIG";
  if (const auto* d = node.kind.get_if<k::VariableDeclaration>())
    return (d->declarator == "my" || d->declarator == "state") && d->variable && shadows_signal_table(*d->variable);
  if (const auto* l = node.kind.get_if<k::VariableListDeclaration>()) {
    if (l->declarator != "my" && l->declarator != "state") return false;
    // One match is enough, so `my ($x, %SIG)` shadows the table.
    for (const auto& v : l->variables)
      if (shadows_signal_table(v)) return true;
    return false;
  }
  const parser::Node* inner = nullptr;
  if (const auto* a = node.kind.get_if<k::VariableWithAttributes>()) inner = a->variable.get();
  else if (const auto* m = node.kind.get_if<k::MandatoryParameter>()) inner = m->variable.get();
  else if (const auto* o = node.kind.get_if<k::OptionalParameter>()) inner = o->variable.get();
  else if (const auto* s = node.kind.get_if<k::SlurpyParameter>()) inner = s->variable.get();
  else if (const auto* n = node.kind.get_if<k::NamedParameter>()) inner = n->variable.get();
  // A node of any other kind, or a wrapper with no variable, leaves `inner` null and shadows
  // nothing.
  return inner && shadows_signal_table(*inner);
}

// Builds a record whose related note shares the span of the main message.
Diagnostic security_record(base::ByteSpan span, DiagnosticSeverity severity, std::string_view code,
                           std::string message, std::string related, std::string suggestion) {
  Diagnostic d = make_diagnostic(span, severity, code, std::move(message), std::move(suggestion));
  d.related_information.push_back({std::move(related), span});
  return d;
}

// Shared by the two shapes in which a string eval can appear, a call named `eval` and an Eval
// node, so both give the same PL600 text.
Diagnostic string_eval_record(base::ByteSpan span) {
  return security_record(span, DiagnosticSeverity::Warning, "PL600",
                         "String eval is a security risk. Consider eval { } for exception handling.",
                         "String eval executes arbitrary Perl code at runtime. If the string contains user input, "
                         "this allows code injection.",
                         "Use eval { } for exception handling, or consider safer alternatives like Try::Tiny");
}

// Judges by node kind alone: a variable, a string literal or a `.` concatenation is taken as code
// held in a string. Other expressions, such as a call returning code, are not.
bool is_string_code(const parser::Node& node) {
  if (node.kind.is<k::Variable>() || node.kind.is<k::String>()) return true;
  const auto* b = node.kind.get_if<k::Binary>();
  return b && b->op == ".";
}

// Recognizes an assignment whose left side is itself a `{}` subscript on SIG, with `__DIE__` or
// `__WARN__` as the key. Other signals such as `INT` are ignored.
void check_signal_handler(const parser::Node& node, const k::Assignment& a, bool shadowed, DiagnosticList& out) {
  if (!a.lhs) return;
  const auto* access = a.lhs->kind.get_if<k::Binary>();
  if (!access || access->op != "{}" || !access->left || !access->right) return;
  const auto* var = access->left->kind.get_if<k::Variable>();
  if (!var || (var->sigil != "$" && var->sigil != "%")) return;
  if (var->name != "SIG" && var->name != "::SIG" && var->name != "main::SIG") return;
  std::string key;
  // The key may be a bareword or a quoted string, so `$SIG{__DIE__}` and `$SIG{'__DIE__'}` are
  // treated alike. Any other expression leaves `key` empty, which fails the next test.
  if (const auto* id = access->right->kind.get_if<k::Identifier>()) key = id->name;
  else if (const auto* s = access->right->kind.get_if<k::String>()) key = std::string(strip_quotes(s->value));
  if (key != "__DIE__" && key != "__WARN__") return;
  // A lexical %SIG hides just the unqualified name; `$main::SIG` and `$::SIG` still reach the
  // global table and are reported regardless.
  if (var->name == "SIG" && shadowed) return;
  const std::string prefix = var->name == "SIG" ? "$SIG" : "$main::SIG";
  out.push_back(security_record(
      node.location, DiagnosticSeverity::Warning, "PL602",
      "Global assignment to " + prefix + "{" + key + "} changes process-wide behavior. Use local $SIG{...} to scope the handler.",
      "Localized signal handlers avoid leaking exception or warning hooks across unrelated code.",
      "Use `local $SIG{" + key + "} = ...` if the handler should be scoped"));
}

bool pipe_open(const k::FunctionCall& call) {
  // The arguments may arrive directly or wrapped in a single list node; unwrapping lets the same
  // test serve both shapes.
  if (call.args.size() == 1) {
    const auto* list = call.args[0].kind.get_if<k::ArrayLiteral>();
    return list && pipe_open_runs_command_string(list->elements);
  }
  return pipe_open_runs_command_string(call.args);
}

// The tests are independent rather than exclusive: a two-argument `open` with the mode `"cat $f
// |"` gets both PL401 and PL605.
void call_checks(const parser::Node& node, const k::FunctionCall& call, DiagnosticList& out) {
  const auto W = DiagnosticSeverity::Warning;
  if (call.name == "open" && call.args.size() == 2)
    out.push_back(security_record(node.location, W, "PL401", "Use 3-argument open for safety: open(my $fh, '>', 'file')",
                                  "Two-argument open combines mode and filename, which can allow shell injection if the "
                                  "filename is derived from user input",
                                  "Replace with 3-arg form: open(my $fh, '>', $file)"));
  // Without an argument, `eval` runs the contents of `$_` as code, so the empty call counts as a
  // string eval.
  if (call.name == "eval" && (call.args.empty() || is_string_code(call.args[0])))
    out.push_back(string_eval_record(node.location));
  if (call.name == "exec" && command_may_reach_shell(call.args))
    out.push_back(security_record(node.location, W, "PL604",
                                  "exec() replaces the current process with a shell command. Ensure input is sanitized.",
                                  "Use the list form exec($cmd, @args) to avoid shell injection when arguments come from "
                                  "user input",
                                  "Use the list form: exec($cmd, @args) instead of exec(\"$cmd @args\") to avoid shell "
                                  "injection"));
  if (call.name == "open" && pipe_open(call))
    out.push_back(security_record(node.location, W, "PL605",
                                  "Pipe-open executes a shell command. Ensure input is sanitized.",
                                  "Use the list form open(my $fh, '-|', $cmd, @args) to avoid shell injection when "
                                  "arguments come from user input",
                                  "Use the list form: open(my $fh, '-|', $cmd, @args) for safer command execution"));
  if (call.name == "system" && command_may_reach_shell(call.args))
    out.push_back(security_record(node.location, W, "PL603", "system() executes a shell command. Ensure input is sanitized.",
                                  "Use the list form system($cmd, @args) to avoid shell injection when arguments come "
                                  "from user input",
                                  "Use the list form: system($cmd, @args) instead of system(\"$cmd @args\") to avoid "
                                  "shell injection"));
  // Reported whatever the arguments are, unlike `exec` and `system`, which are first tested for
  // whether a shell may be involved.
  if (call.name == "readpipe")
    out.push_back(security_record(node.location, W, "PL606",
                                  "readpipe() executes a shell command (equivalent to qx//). Ensure input is sanitized.",
                                  "Use open(my $fh, '-|', $cmd, @args) or IPC::Run for safer command execution with "
                                  "proper input validation",
                                  "Use open(my $fh, '-|', @cmd) or IPC::Run for safer command execution"));
}

bool walk_security_node(const parser::Node& node, DiagnosticList& out, bool f, unsigned depth);

// Passes the shadowing flag from each statement to the next, so a `my %SIG` affects the statements
// after it but not those before.
bool walk_statements(const std::vector<parser::Node>& statements, DiagnosticList& out, bool f, unsigned depth) {
  for (const auto& s : statements) f = walk_security_node(s, out, f, depth + 1);
  return f;
}

// Visits a node with `f` telling whether a lexical %SIG is in force, and returns the flag that
// holds for whatever follows the node in the same scope. Declarations and parameters can turn it
// on; most other branches ignore what their children return and hand back `f` unchanged.
bool walk_security_node(const parser::Node& node, DiagnosticList& out, bool f, unsigned depth) {
  // Past the depth limit the subtree is skipped and the flag passes through untouched.
  if (depth > kMaxLintDepth) return f;
  // Optional children may be null; a missing one returns the given flag, so callers need no check
  // of their own.
  const auto go = [&](const parser::Node* child, bool flag) {
    return child ? walk_security_node(*child, out, flag, depth + 1) : flag;
  };
  if (const auto* p = node.kind.get_if<k::Program>()) return walk_statements(p->statements, out, f, depth);
  if (const auto* b = node.kind.get_if<k::Block>()) {
    // The result is discarded because a lexical declared inside the block ends with it.
    walk_statements(b->statements, out, f, depth);
    return f;
  }
  if (const auto* e = node.kind.get_if<k::ExpressionStatement>()) go(e->expression.get(), f);
  else if (const auto* d = node.kind.get_if<k::Defer>()) go(d->block.get(), f);
  else if (const auto* df = node.kind.get_if<k::Default>()) go(df->body.get(), f);
  else if (const auto* doo = node.kind.get_if<k::Do>()) go(doo->block.get(), f);
  else if (const auto* vd = node.kind.get_if<k::VariableDeclaration>()) {
    // The initializer is walked with the old flag, since a `my` variable is not visible until the
    // statement after its declaration. The new flag is seen only through the return value.
    go(vd->initializer.get(), f);
    if (vd->declarator != "local") go(vd->variable.get(), f);
    if (vd->declarator == "my" || vd->declarator == "state") return f || (vd->variable && shadows_signal_table(*vd->variable));
  } else if (const auto* vl = node.kind.get_if<k::VariableListDeclaration>()) {
    go(vl->initializer.get(), f);
    // Variables under `local` are not walked, as in the single-variable branch above.
    if (vl->declarator != "local")
      for (const auto& v : vl->variables) go(&v, f);
    if (vl->declarator == "my" || vl->declarator == "state") return f || shadows_signal_table(node);
  } else if (const auto* nv = node.kind.get_if<k::NestedVariableList>()) {
    for (const auto& i : nv->items) go(&i, f);
  } else if (const auto* va = node.kind.get_if<k::VariableWithAttributes>()) go(va->variable.get(), f);
  else if (const auto* u = node.kind.get_if<k::Unary>()) go(u->operand.get(), f);
  else if (const auto* l = node.kind.get_if<k::LabeledStatement>()) go(l->statement.get(), f);
  else if (const auto* a = node.kind.get_if<k::Assignment>()) {
    // Runs before the children are walked, so a handler record precedes any found inside the
    // handler's own code.
    check_signal_handler(node, *a, f, out);
    go(a->lhs.get(), f);
    go(a->rhs.get(), f);
  } else if (const auto* bin = node.kind.get_if<k::Binary>()) {
    go(bin->left.get(), f);
    go(bin->right.get(), f);
  } else if (const auto* w = node.kind.get_if<k::While>()) {
    go(w->condition.get(), f);
    go(w->body.get(), f);
    go(w->continue_block.get(), f);
  } else if (const auto* sm = node.kind.get_if<k::StatementModifier>()) {
    go(sm->statement.get(), f);
    go(sm->condition.get(), f);
  } else if (const auto* t = node.kind.get_if<k::Ternary>()) {
    go(t->condition.get(), f);
    go(t->then_expr.get(), f);
    go(t->else_expr.get(), f);
  } else if (const auto* s = node.kind.get_if<k::String>()) {
    // Detects backtick commands by their delimiters, which are still part of the value. The size
    // check keeps a lone backtick from serving as both ends.
    if (s->interpolated && s->value.size() >= 2 && s->value.front() == '`' && s->value.back() == '`')
      out.push_back(security_record(node.location, DiagnosticSeverity::Information, "PL601",
                                    "Command execution detected. Ensure input is sanitized.",
                                    "Consider using open() with a pipe, or IPC::Run for safer command execution with "
                                    "proper input validation",
                                    "Use open(my $fh, '-|', @cmd) or IPC::Run for safer command execution"));
  } else if (const auto* ev = node.kind.get_if<k::Eval>()) {
    // `block` can hold a plain expression instead of a block; when it is a string-like one, this
    // is a string eval. It is walked in either case, so constructs nested in the expression are
    // still found.
    if (ev->block && is_string_code(*ev->block)) out.push_back(string_eval_record(node.location));
    go(ev->block.get(), f);
  } else if (const auto* tr = node.kind.get_if<k::Try>()) {
    go(tr->body.get(), f);
    for (const auto& [name, block] : tr->catch_blocks) go(&block, f);
    go(tr->finally_block.get(), f);
  } else if (const auto* i = node.kind.get_if<k::If>()) {
    go(i->condition.get(), f);
    go(i->then_branch.get(), f);
    for (const auto& [c, block] : i->elsif_branches) {
      go(&c, f);
      go(&block, f);
    }
    go(i->else_branch.get(), f);
  } else if (const auto* fo = node.kind.get_if<k::For>()) {
    // A %SIG declared in the loop header covers the condition, update, body and continue block.
    // `g` is not returned, so the shadowing ends with the loop.
    const bool g = go(fo->init.get(), f);
    go(fo->condition.get(), g);
    go(fo->update.get(), g);
    go(fo->body.get(), g);
    go(fo->continue_block.get(), g);
  } else if (const auto* fe = node.kind.get_if<k::Foreach>()) {
    // The list is walked with the outer flag because the loop variable is not visible there,
    // whereas the body and continue block see it. The extra test also covers a bare loop variable,
    // for which the walk itself returns the flag unchanged.
    bool v = go(fe->variable.get(), f);
    go(fe->list.get(), f);
    v = v || (fe->variable && shadows_signal_table(*fe->variable));
    go(fe->body.get(), v);
    go(fe->continue_block.get(), v);
  } else if (const auto* g = node.kind.get_if<k::Given>()) {
    go(g->expr.get(), f);
    go(g->body.get(), f);
  } else if (const auto* wh = node.kind.get_if<k::When>()) {
    go(wh->condition.get(), f);
    go(wh->body.get(), f);
  } else if (const auto* sub = node.kind.get_if<k::Subroutine>()) {
    // The signature is walked first and its resulting flag goes to the body, so a `%SIG` parameter
    // hides the global table inside this subroutine and nowhere else.
    go(sub->body.get(), go(sub->signature.get(), f));
  } else if (const auto* me = node.kind.get_if<k::Method>()) {
    go(me->body.get(), go(me->signature.get(), f));
  } else if (const auto* sig = node.kind.get_if<k::Signature>()) {
    // Unlike a block, a signature returns the final flag, because its parameters stay in scope for
    // the body that follows.
    return walk_statements(sig->parameters, out, f, depth);
  } else if (const auto* mp = node.kind.get_if<k::MandatoryParameter>()) {
    go(mp->variable.get(), f);
    return f || shadows_signal_table(node);
  } else if (const auto* sp = node.kind.get_if<k::SlurpyParameter>()) {
    go(sp->variable.get(), f);
    return f || shadows_signal_table(node);
  } else if (const auto* np = node.kind.get_if<k::NamedParameter>()) {
    go(np->variable.get(), f);
    return f || shadows_signal_table(node);
  } else if (const auto* op = node.kind.get_if<k::OptionalParameter>()) {
    // The default value is walked with the incoming flag: it sees earlier parameters but not the
    // one it belongs to.
    go(op->default_value.get(), f);
    go(op->variable.get(), f);
    return f || shadows_signal_table(node);
  } else if (const auto* r = node.kind.get_if<k::Return>()) go(r->value.get(), f);
  else if (const auto* mc = node.kind.get_if<k::MethodCall>()) {
    go(mc->object.get(), f);
    for (const auto& arg : mc->args) go(&arg, f);
  } else if (const auto* ic = node.kind.get_if<k::IndirectCall>()) {
    go(ic->object.get(), f);
    for (const auto& arg : ic->args) go(&arg, f);
  } else if (const auto* fc = node.kind.get_if<k::FunctionCall>()) {
    // The call itself is judged before its arguments, so an outer call is recorded ahead of calls
    // nested in it.
    call_checks(node, *fc, out);
    for (const auto& arg : fc->args) go(&arg, f);
  } else if (const auto* pk = node.kind.get_if<k::Package>()) go(pk->block.get(), f);
  else if (const auto* pb = node.kind.get_if<k::PhaseBlock>()) go(pb->block.get(), f);
  else if (const auto* c = node.kind.get_if<k::Class>()) go(c->body.get(), f);
  else if (const auto* er = node.kind.get_if<k::Error>()) go(er->partial.get(), f);
  else if (const auto* al = node.kind.get_if<k::ArrayLiteral>()) {
    for (const auto& e : al->elements) go(&e, f);
  } else if (const auto* hl = node.kind.get_if<k::HashLiteral>()) {
    for (const auto& [key, value] : hl->pairs) {
      go(&key, f);
      go(&value, f);
    }
  }
  // A node kind with no branch above is not descended into, so a new kind with children needs its
  // own branch for constructs inside it to be found.
  return f;
}

} // namespace

// `@a`, `@$r`, `@{...}` and `$r->@*`: a whole array given as the list.
bool whole_array(const parser::Node& node) {
  // The `@` sigil covers a named array and the two Unary operators cover dereferences. An element
  // such as `$a[0]` is a single value and does not qualify.
  if (const auto* v = node.kind.get_if<k::Variable>()) return v->sigil == "@";
  if (const auto* u = node.kind.get_if<k::Unary>()) return u->op == "@{}" || u->op == "->@*";
  return false;
}

// perl's rules (perlfunc open, perlipc "Safe Pipe Opens"): the command "-"
// ("-|" or "|-" with no command, or "-" as the command) forks and runs
// nothing; a command with arguments after it (the list form) is run
// directly, never through a shell; a command given as one string reaches
// /bin/sh only when it holds shell metacharacters. An array as the whole
// command is taken as the list form.
bool pipe_open_runs_command_string(const std::vector<parser::Node>& args) {
  // The list holds the handle, then the mode, then an optional command and its arguments.
  if (args.size() < 2) return false;
  const auto* s = args[1].kind.get_if<k::String>();
  // A mode that is not a string literal can't be recognized as a pipe, so the call is not
  // reported.
  if (!s) return false;
  if (args.size() == 2) {
    // "| cmd" writes to a command, "cmd |" reads from one. The mode is
    // read from the raw text; the command only from a constant.
    const std::string_view mode = base::trim(strip_quotes(s->value));
    // For `"ls -l |"` the command is `ls -l`, a constant without metacharacters, so the result is
    // false. For `"cat $f |"` the text is not constant, and the result is true.
    std::string_view command;
    if (!mode.empty() && mode.front() == '|') command = mode.substr(1);
    else if (!mode.empty() && mode.back() == '|') command = mode.substr(0, mode.size() - 1);
    else return false;
    command = base::trim(command);
    // This check must come before the constant is examined, because a bare `-` forks even though
    // it looks like an ordinary command.
    if (command.empty() || command == "-") return false;
    const auto text = constant_string(args[1]);
    if (!text) return true;
    std::string_view constant = base::trim(*text);
    // The pipe that selects the mode has to come off first: `|` is itself in the metacharacter
    // list and would make each such command count as needing a shell.
    if (constant.starts_with('|')) constant.remove_prefix(1);
    else if (constant.ends_with('|')) constant.remove_suffix(1);
    return shell_metacharacters(constant);
  }
  const std::string_view mode = base::trim(strip_quotes(s->value));
  if (mode != "|-" && mode != "-|") return false;
  // Four or more arguments mean that the command has arguments of its own, which is the list form.
  if (args.size() > 3) return false;
  const parser::Node& command = args[2];
  if (whole_array(command)) return false;
  if (command.kind.is<k::Variable>()) return true;
  // A constant can be settled exactly: `-` forks, and plain words such as `ls -l` are run without
  // a shell.
  if (const auto text = constant_string(command)) return *text != "-" && shell_metacharacters(*text);
  // For any other expression the text is unknown, so it is assumed that a shell may be reached.
  return true;
}

// Shared test for `exec` and `system`. It answers true when the command is one string that holds
// shell metacharacters or whose text can't be known here.
bool command_may_reach_shell(const std::vector<parser::Node>& args) {
  const std::vector<parser::Node>* list = &args;
  // A parenthesized argument list may be wrapped in one list node; looking inside keeps
  // `system("ls", "-l")` from being mistaken for a single command string.
  if (args.size() == 1)
    if (const auto* inner = args[0].kind.get_if<k::ArrayLiteral>()) list = &inner->elements;
  // More than one argument, or an array taken as the whole list, is
  // exec'd as given.
  if (list->size() != 1) return false;
  const parser::Node& command = (*list)[0];
  if (whole_array(command)) return false;
  if (const auto text = constant_string(command)) return shell_metacharacters(*text);
  // With one argument that is neither an array nor a constant, such as `"ls $dir"`, the
  // possibility of a shell can't be ruled out.
  return true;
}

// Starts with no lexical %SIG in force; the final flag is of no use after the whole tree has been
// walked.
void check_security(const parser::Node& root, DiagnosticList& out) { walk_security_node(root, out, false, 0); }

// A program's statements are walked at depth 1.
void check_security_statement(const parser::Node& statement, bool& shadowed, DiagnosticList& out) {
  // Lets a caller drive the walk one statement at a time. `shadowed` must start false and be
  // carried through the statements in source order, as the Program branch does; otherwise a
  // top-level `my %SIG` would be missed or applied too early. Starting at depth 1 keeps the depth
  // limit at the same place as in a full walk.
  shadowed = walk_security_node(statement, out, shadowed, 1);
}

} // namespace vandrel::ide::diagnostics
