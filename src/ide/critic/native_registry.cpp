// The native rules, the registry and the suppression comments.
#include "ide/critic/native_registry.hpp"

#include "base/text.hpp"
#include "ide/code_actions/text_scan.hpp"
#include "ide/critic/scope_rules.hpp"

#include "ide/diagnostics/lints/lints.hpp"
#include "parser/syntax/node.hpp"
#include "parser/syntax/walk.hpp"
#include "perl/pragmas/pragma_tracker.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace vandrel::ide::critic {

namespace {

namespace k = parser::kinds;
using parser::Node;

// A fixed ASCII set, whatever the locale is. Bytes of 0x80 and above are not space, and the cast
// to unsigned char that `std::isspace` needs is not needed here.
bool native_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The node's source text, when its span is a slice of the text.
std::optional<std::string_view> source_of(std::string_view text, const Node& node) {
  const auto [s, e] = std::pair{node.location.start, node.location.end};
  // Without a usable slice, the callers that build a fix leave the fix out, and `unchecked_walk`
  // treats the call as unchecked.
  if (s > e || e > text.size()) return std::nullopt;
  return text.substr(s, e - s);
}

// Unlike `source_of`, this still gives a range for a span outside the text, as `critic_span_range`
// clamps it.
CriticRange node_range(std::string_view text, const Node& node) {
  return critic_span_range(text, node.location.start, node.location.end);
}

// A call's arguments: a single list literal stands for its elements.
const std::vector<Node>& call_args(const k::FunctionCall& call) {
  // Only a sole argument is unwrapped: a lone list of two elements gives two arguments, while a
  // list beside another argument stays one argument. The reference points into the tree and lives
  // as long as the node.
  if (call.args.size() == 1)
    if (const auto* list = call.args[0].kind.get_if<k::ArrayLiteral>()) return list->elements;
  return call.args;
}

// The id fills both `rule_id` and `code`, the two fields a suppression comment is compared with.
// The fix and the related notes stay unset for the rule to fill in, so a rule that has no edit to
// offer can pass the finding on as it is.
CriticFinding make_finding(std::string_view id, CriticCategory category, std::uint8_t severity, std::string title,
                           std::string explanation, CriticRange range) {
  CriticFinding f;
  f.rule_id = std::string(id);
  f.code = std::string(id);
  f.title = std::move(title);
  f.explanation = std::move(explanation);
  f.range = range;
  f.severity = severity;
  f.category = category;
  return f;
}

// A security finding over node `n` whose one related note points at the
// same place.
void push_node_security_finding(const CriticContext& c, const Node& n, std::string_view id, std::string title,
                                std::string explanation, std::string note, std::vector<CriticFinding>& out) {
  // Severity is fixed at 3, so a `min_severity` of 4 drops these findings. The table rows of the
  // rules that use this helper must say 3 as well, or `severity_of` would disagree with what is
  // reported.
  CriticFinding f = make_finding(id, CriticCategory::Security, 3, std::move(title), std::move(explanation),
                                 node_range(c.text, n));
  f.related_information = {{std::move(note), f.range}};
  out.push_back(std::move(f));
}

// --- pragmas: decided as the provider's PL100 and PL101 decide -------------

void pragma_rule(const CriticContext& c, CriticScopeAnalysis& analysis, std::vector<CriticFinding>& out,
                 std::string_view provider_code, std::string_view id, std::string_view pragma) {
  // The shared analysis answers whether the provider's lint fires; nothing is searched for here.
  // The finding carries an empty range at the start of the text, as a missing line has no place of
  // its own.
  if (!analysis.pragma_lint_reports(provider_code)) return;
  const std::string word(pragma);
  CriticFinding f = make_finding(id, CriticCategory::Syntax, 3, "Code does not use " + word,
                                 pragma == "strict" ? "Always use strict to catch common mistakes"
                                                    : "Always use warnings to catch potential issues",
                                 {});
  // Where every pragma fix puts its line: after a leading `#!` line, which
  // must stay first, and after the file's first `package NAME;`.
  const code_actions::PragmaPlace place = code_actions::pragma_place(c.text, &c.root);
  // The empty range at `place.offset` makes the edit a pure insertion. For strict it inserts `use
  // strict;` and a newline, with one more newline in front when `needs_line_break` is set.
  const std::string insert = (place.needs_line_break ? "\n" : "") + ("use " + word + ";\n");
  f.fix = CriticFix{"Add 'use " + word + "'", {{insert, critic_span_range(c.text, place.offset, place.offset)}}};
  out.push_back(std::move(f));
}

// Runs as a scope rule because its answer comes from the shared analysis; the same goes for the
// warnings rule below.
void rule_require_use_strict(const CriticContext& c, CriticScopeAnalysis& analysis, std::vector<CriticFinding>& out) {
  pragma_rule(c, analysis, out, "PL100", "native.testing.require_use_strict", "strict");
}
void rule_require_use_warnings(const CriticContext& c, CriticScopeAnalysis& analysis,
                               std::vector<CriticFinding>& out) {
  pragma_rule(c, analysis, out, "PL101", "native.testing.require_use_warnings", "warnings");
}

// --- conditions -------------------------------------------------------------

bool constant_value(const Node& node) {
  if (node.kind.is<k::Number>()) return true;
  // A string the parser marks as interpolated may take its value from variables, so it does not
  // count as constant.
  if (const auto* s = node.kind.get_if<k::String>()) return !s->interpolated;
  return false;
}

// Judges one condition. An assignment may come as its own node or as a binary node with the
// operator `=`; both lead to the same `rhs` and `plain`. `plain` means a variable assigned with
// `=`, the one shape for which a fix is offered: `$x += 1` is reported too, but without a fix.
void assignment_condition(const CriticContext& c, const Node& cond, std::vector<CriticFinding>& out) {
  const Node* rhs = nullptr;
  bool plain = false;
  if (const auto* a = cond.kind.get_if<k::Assignment>()) {
    if (a->rhs) rhs = a->rhs.get();
    plain = a->op == "=" && a->lhs && a->lhs->kind.is<k::Variable>();
  } else if (const auto* b = cond.kind.get_if<k::Binary>(); b && b->op == "=") {
    if (b->right) rhs = b->right.get();
    plain = b->left && b->left->kind.is<k::Variable>();
  } else {
    return;
  }
  // Only a constant is a likely slip for a comparison: `while (my $l =
  // <$fh>)` and `if ($x = f())` are deliberate.
  if (rhs == nullptr || !constant_value(*rhs)) return;
  // Doubled parentheses mark the assignment as meant.
  std::size_t open = 0;
  // Counts the opening parentheses directly before the condition, allowing white space between
  // them. In `if (($x = 5))`, with the span starting at `$x`, this meets two and stops at the `f`.
  for (std::size_t i = cond.location.start; i > 0;) {
    const char ch = c.text[--i];
    if (ch == '(') ++open;
    else if (!native_space(ch)) break;
  }
  // Two parentheses must close after the condition as well, or the doubled opening may belong to
  // something wider than the assignment. A condition that ends the text cannot have them and is
  // reported.
  if (open >= 2 && cond.location.end < c.text.size()) {
    std::size_t close = 0;
    for (std::size_t i = cond.location.end; i < c.text.size(); ++i) {
      if (c.text[i] == ')') ++close;
      else if (!native_space(c.text[i])) break;
    }
    if (close >= 2) return;
  }
  const CriticRange range = node_range(c.text, cond);
  CriticFinding f = make_finding(
      "native.common.assignment_in_condition", CriticCategory::Syntax, 4, "Assignment in condition - did you mean '=='?",
      "Assignments in conditions are usually accidental. Use '==' for numeric comparison, 'eq' for string comparison, "
      "or add parentheses if the assignment is intentional.",
      range);
  f.related_information = {{"Use '==' for numeric comparison or 'eq' for string comparison.", range},
                           {"If the assignment is intentional, wrap it in parentheses.", range}};
  if (plain) {
    if (const auto src = source_of(c.text, cond)) {
      if (const std::size_t eq = src->find('='); eq != std::string_view::npos) {
        // The left side is a plain variable here, so the first `=` in the source is taken as the
        // operator. For `$x = 5` at offset 10, `eq` is 3 and the one byte from 13 to 14 becomes
        // `==`.
        const std::size_t at = cond.location.start + eq;
        f.fix = CriticFix{"Change to comparison (==)", {{"==", critic_span_range(c.text, at, at + 1)}}};
      }
    }
  }
  out.push_back(std::move(f));
}

void rule_assignment_in_condition(const CriticContext& c, std::vector<CriticFinding>& out) {
  // Nested statements need no recursion here, as the walk itself reaches the inner nodes. The
  // elsif conditions are passed on by hand because they hang on the outer `If` node.
  parser::walk(c.root, [&](const Node& n) {
    if (const auto* i = n.kind.get_if<k::If>()) {
      if (i->condition) assignment_condition(c, *i->condition, out);
      for (const auto& [cond, body] : i->elsif_branches) assignment_condition(c, cond, out);
    } else if (const auto* w = n.kind.get_if<k::While>()) {
      if (w->condition) assignment_condition(c, *w->condition, out);
    } else if (const auto* f = n.kind.get_if<k::For>()) {
      if (f->condition) assignment_condition(c, *f->condition, out);
    } else if (const auto* m = n.kind.get_if<k::StatementModifier>()) {
      // Other modifiers, such as `for`, take a list to run over and not a truth value, so they are
      // left alone.
      if ((m->modifier == "if" || m->modifier == "unless" || m->modifier == "while" || m->modifier == "until") &&
          m->condition)
        assignment_condition(c, *m->condition, out);
    }
  });
}

// --- printf arity -------------------------------------------------------------

std::size_t count_conversions(std::string_view f) {
  // The result is how many values the format takes. A `*` for width or precision takes one of its
  // own: `%-*.2f%%` gives 2, one for the `*` and one for the `f`, while `%%` adds nothing.
  std::size_t count = 0;
  std::size_t i = 0;
  const auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
  while (true) {
    i = f.find('%', i);
    // A `%` as the last character starts no conversion and counts as nothing.
    if (i == std::string_view::npos || i + 1 >= f.size()) return count;
    if (f[i + 1] == '%') {
      i += 2;
      continue;
    }
    ++i;
    while (i < f.size() && std::string_view(" #+-0").find(f[i]) != std::string_view::npos) ++i;
    while (i < f.size() && digit(f[i])) ++i;
    // Width comes before precision in a format, so the two `*` checks stand in that order. `%*.*f`
    // counts 3: two for the stars and one for the letter.
    if (i < f.size() && f[i] == '*') ++count, ++i;
    if (i < f.size() && f[i] == '.') {
      ++i;
      while (i < f.size() && digit(f[i])) ++i;
      if (i < f.size() && f[i] == '*') ++count, ++i;
    }
    // Size modifiers take no value. The second step covers the doubled forms, as in `%lld`;
    // without it the second `l` would be read as the conversion letter, and the count would come
    // out one short.
    if (i < f.size() && std::string_view("Lhlqtvz").find(f[i]) != std::string_view::npos) {
      ++i;
      if (i < f.size() && (f[i] == 'h' || f[i] == 'l')) ++i;
    }
    if (i >= f.size()) return count;
    // An unknown letter counts nothing but is still stepped over, so the second `%` in `%5%` does
    // not start another conversion.
    if (std::string_view("EFGXbcdefginopsux").find(f[i]) != std::string_view::npos) ++count;
    ++i;
  }
}

bool list_valued(const Node& n) {
  // A call counts as a list because it may return any number of values; a scalar variable stands
  // for one.
  if (const auto* v = n.kind.get_if<k::Variable>()) return v->sigil == "@" || v->sigil == "%";
  return n.kind.is<k::ArrayLiteral>() || n.kind.is<k::FunctionCall>();
}

void rule_printf_format_arity(const CriticContext& c, std::vector<CriticFinding>& out) {
  parser::walk(c.root, [&](const Node& n) {
    const std::vector<Node>* args = nullptr;
    std::string name;
    // `printf` can also arrive as an indirect call. Its arguments are then read the same way, with
    // the format expected first.
    if (const auto* call = n.kind.get_if<k::FunctionCall>(); call && (call->name == "printf" || call->name == "sprintf")) {
      args = &call->args;
      name = call->name;
    } else if (const auto* ind = n.kind.get_if<k::IndirectCall>(); ind && ind->method == "printf") {
      args = &ind->args;
      name = ind->method;
    }
    if (args == nullptr || args->empty()) return;
    // A format that is not a string literal cannot be counted. The arguments are not unwrapped
    // with `call_args`, so a call holding one list literal ends here too.
    const auto* fmt = (*args)[0].kind.get_if<k::String>();
    if (fmt == nullptr) return;
    std::string_view f = fmt->value;
    // The literal's value may still hold its quotes; one matching pair is taken off. A lone quote
    // character fails the size test and stays.
    if (f.size() >= 2 && (f.front() == '"' || f.front() == '\'') && f.back() == f.front()) f = f.substr(1, f.size() - 2);
    // A `$` is either an interpolated variable, whose text is unknown, or an explicit index as in
    // `%1$s`, which this count does not follow.
    if (f.find('$') != std::string_view::npos) return;
    // A list or an array supplies any number of values.
    if (std::any_of(args->begin() + 1, args->end(), list_valued)) return;
    const std::size_t count = count_conversions(f);
    // The format itself is not a supplied value: `sprintf("%s-%s", $a)` has a count of 2 and
    // supplies 1, so it is reported. Too many arguments are reported the same way as too few.
    const std::size_t supplied = args->size() - 1;
    if (count == supplied) return;
    const auto plural = [](std::size_t n) { return n == 1 ? "" : "s"; };
    CriticFinding finding = make_finding(
        "native.common.printf_format_arity", CriticCategory::Syntax, 4,
        "`" + name + "` format string has " + std::to_string(count) + " specifier" + plural(count) + " but " +
            std::to_string(supplied) + " argument" + plural(supplied) + " supplied",
        "Add " + std::to_string(count) + " argument" + plural(count) + " to match " + std::to_string(count) +
            " format specifier" + plural(count) + ", or adjust the format string",
        node_range(c.text, n));
    finding.related_information = {{"Format string contains " + std::to_string(count) + " specifier" + plural(count),
                                    node_range(c.text, (*args)[0])}};
    out.push_back(std::move(finding));
  });
}

// --- deprecated defined, undef comparison -------------------------------------

void rule_deprecated_defined(const CriticContext& c, std::vector<CriticFinding>& out) {
  parser::walk(c.root, [&](const Node& n) {
    const auto* call = n.kind.get_if<k::FunctionCall>();
    if (call == nullptr || call->name != "defined") return;
    const auto& args = call_args(*call);
    if (args.empty()) return;
    const auto* v = args[0].kind.get_if<k::Variable>();
    // Whole arrays and hashes alone are meant: `defined $x` has the sigil `$` and passes.
    if (v == nullptr || (v->sigil != "@" && v->sigil != "%")) return;
    const std::string text = v->sigil + v->name;
    const std::string aggregate = v->sigil == "@" ? "array" : "hash";
    CriticFinding f = make_finding("native.common.deprecated_defined", CriticCategory::Syntax, 4,
                                   "Use of 'defined " + text + "' is deprecated",
                                   "Testing definedness of a whole " + aggregate +
                                       " is deprecated because it was rarely useful and often wrong. Use the " +
                                       aggregate + " in boolean context instead.",
                                   node_range(c.text, n));
    f.related_information = {{"Use 'if (" + text + ")' instead", node_range(c.text, args[0])}};
    // The whole call gives way to the aggregate itself, so `if (defined @list)` becomes `if
    // (@list)`, which tests for elements.
    f.fix = CriticFix{"Replace with '" + text + "'", {{text, node_range(c.text, n)}}};
    out.push_back(std::move(f));
  });
}

void rule_undef_comparison(const CriticContext& c, std::vector<CriticFinding>& out) {
  parser::walk(c.root, [&](const Node& n) {
    const auto* b = n.kind.get_if<k::Binary>();
    if (b == nullptr || (b->op != "==" && b->op != "!=") || !b->left || !b->right) return;
    const Node* undef = nullptr;
    const Node* other = nullptr;
    // The left side is looked at first. With undef on both sides, the left one is therefore the
    // literal pointed at and the right one the expression to check.
    if (b->left->kind.is<k::Undef>()) undef = b->left.get(), other = b->right.get();
    else if (b->right->kind.is<k::Undef>()) undef = b->right.get(), other = b->left.get();
    else return;
    CriticFinding f = make_finding(
        "native.common.undef_comparison", CriticCategory::Syntax, 4,
        "Using '" + b->op + "' with undef -- use defined() to check first",
        "Numeric comparison with undef is usually wrong because undef is coerced before comparison. Use defined(...) "
        "for definedness checks, or normalize the value before comparing.",
        node_range(c.text, n));
    f.related_information = {{"This undef literal should be checked with defined(...) instead.", node_range(c.text, *undef)},
                             {"Check this expression with defined(...) before comparing values.", node_range(c.text, *other)}};
    // The sense of the operator carries over: `$x == undef` becomes `!defined($x)` and `$x !=
    // undef` becomes `defined($x)`. When the operand has no usable source, the finding goes out
    // without a fix.
    if (const auto src = source_of(c.text, *other))
      f.fix = CriticFix{"Use defined() check",
                        {{std::string(b->op == "==" ? "!defined(" : "defined(") + std::string(base::trim(*src)) + ")",
                          node_range(c.text, n)}}};
    out.push_back(std::move(f));
  });
}

// --- $@ after eval ------------------------------------------------------------

const Node* eval_of(const Node& statement) {
  // Matches an eval that is the whole statement, bare or wrapped in an expression statement. In
  // `my $ok = eval { ... }` the outermost expression is not the eval, so code that keeps the
  // return value is not reported.
  if (statement.kind.is<k::Eval>()) return &statement;
  if (const auto* e = statement.kind.get_if<k::ExpressionStatement>(); e && e->expression && e->expression->kind.is<k::Eval>())
    return e->expression.get();
  return nullptr;
}

bool is_dollar_at(const Node& n) {
  const auto* v = n.kind.get_if<k::Variable>();
  return v != nullptr && v->sigil == "$" && v->name == "@";
}

bool is_local_dollar_at(const Node* n) {
  // Peels expression statements until another kind of node appears. An empty one leaves `n` null,
  // which ends the loop with false. A `local` on some other variable does not count.
  while (n != nullptr) {
    if (const auto* e = n->kind.get_if<k::ExpressionStatement>()) {
      n = e->expression.get();
      continue;
    }
    const auto* d = n->kind.get_if<k::VariableDeclaration>();
    return d != nullptr && d->declarator == "local" && d->variable && is_dollar_at(*d->variable);
  }
  return false;
}

void rule_stale_dollar_at(const CriticContext& c, std::vector<CriticFinding>& out) {
  // An eval is spelled `eval`: a text without the word has nothing to find.
  if (!diagnostics::text_holds_word(c.words, c.text, diagnostics::TextWord::Eval)) return;
  parser::walk(c.root, [&](const Node& n) {
    const auto* statements = parser::statements_of(n);
    if (statements == nullptr) return;
    // The loop stops one short because the check needs a following statement. Adding 1 to `i`
    // instead of subtracting it from the size keeps an empty list from wrapping to a huge bound.
    for (std::size_t i = 0; i + 1 < statements->size(); ++i) {
      const Node* eval = eval_of((*statements)[i]);
      if (eval == nullptr) continue;
      // Just the statement directly before the eval counts as localizing; a `local $@` further up
      // does not quiet the rule.
      if (i > 0 && is_local_dollar_at(&(*statements)[i - 1])) continue;
      const Node& next = (*statements)[i + 1];
      const Node* condition = nullptr;
      // The test is looked for in the very next statement, as in `if ($@) { ... }` or `die $@ if
      // $@`. A check that comes one statement later is not seen.
      if (const auto* f = next.kind.get_if<k::If>()) condition = f->condition.get();
      else if (const auto* m = next.kind.get_if<k::StatementModifier>()) condition = m->condition.get();
      else if (const auto* w = next.kind.get_if<k::While>()) condition = w->condition.get();
      if (condition == nullptr) continue;
      const Node* found = nullptr;
      parser::walk(*condition, [&](const Node& x) {
        // Keeps the first `$@` in walk order, so one eval gives at most one finding however often
        // the condition names it.
        if (found == nullptr && is_dollar_at(x)) found = &x;
      });
      if (found == nullptr) continue;
      CriticFinding f = make_finding(
          "native.common.stale_dollar_at", CriticCategory::Syntax, 4, "Checking $@ after eval can observe a stale error",
          "The $@ variable is global and can retain or be clobbered by unrelated exception handling. Localize $@ around "
          "eval, or check the eval return value before inspecting the error.",
          node_range(c.text, *found));
      f.related_information = {{"This eval should localize $@ or have its return value checked.", node_range(c.text, *eval)}};
      out.push_back(std::move(f));
    }
  });
}

// --- unreachable code ---------------------------------------------------------

// The provider's unreachable-code lint decides; its records come through
// the shared analysis, so a caller that ran the provider walks once.
void rule_unreachable_code(const CriticContext& c, CriticScopeAnalysis& analysis, std::vector<CriticFinding>& out) {
  for (const auto& d : analysis.unreachable_code()) {
    const CriticRange range = critic_span_range(c.text, d.range.start, d.range.end);
    CriticFinding f = make_finding(
        "native.common.unreachable_code", CriticCategory::Maintainability, 3,
        "Unreachable code: this statement cannot be executed",
        "This statement follows an unconditional control-flow exit such as return, die, exit, last, next, redo, croak, "
        "or confess. Remove it or move it before the exit if it is still needed.",
        range);
    // Deletes the statement alone (with the blanks before it on its line):
    // code sharing its lines, such as the exit itself, stays.
    std::size_t start = std::min(d.range.start, c.text.size());
    while (start > 0 && (c.text[start - 1] == ' ' || c.text[start - 1] == '\t')) --start;
    // The inner `max` covers a record whose end lies before its start, the outer `min` one that
    // ends past the text.
    std::size_t end = std::min(std::max(d.range.end, d.range.start), c.text.size());
    // The span may stop before the statement's semicolon, so blanks and then one `;` are looked
    // for after it. If no semicolon follows, `end` stays put and those blanks are not taken here.
    std::size_t semicolon = end;
    while (semicolon < c.text.size() && (c.text[semicolon] == ' ' || c.text[semicolon] == '\t')) ++semicolon;
    if (semicolon < c.text.size() && c.text[semicolon] == ';') end = semicolon + 1;
    // Only a statement that begins its line takes the line break along. With `return 1;` and its
    // newline in bytes 0 to 10 and an indented `print 2;` after it, a span of 12 to 19 moves
    // `start` to 10 and `end` to 20 and then 21, so the second line vanishes. With both statements
    // on one line, the newline stays.
    if (start > 0 && c.text[start - 1] == '\n') {
      std::size_t after = end;
      while (after < c.text.size() && (c.text[after] == ' ' || c.text[after] == '\t' || c.text[after] == '\r')) ++after;
      // Something else after the statement, such as a comment, leaves `end` as it was, so that
      // text and its line break remain.
      if (after < c.text.size() && c.text[after] == '\n') end = after + 1;
      else if (after == c.text.size()) end = after;
    }
    f.fix = CriticFix{"Remove unreachable code", {{"", critic_span_range(c.text, start, end)}}};
    out.push_back(std::move(f));
  }
}

// --- file handles and open ----------------------------------------------------

bool is_open_call(const Node& n, const k::FunctionCall*& call) {
  // `call` is set for any function call and null for other nodes, so it names an open only after a
  // true result.
  call = n.kind.get_if<k::FunctionCall>();
  return call != nullptr && call->name == "open";
}

void rule_bareword_filehandle(const CriticContext& c, std::vector<CriticFinding>& out) {
  static constexpr std::array<std::string_view, 6> kStandard = {"STDIN", "STDOUT", "STDERR", "ARGV", "ARGVOUT", "DATA"};
  parser::walk(c.root, [&](const Node& n) {
    const k::FunctionCall* call = nullptr;
    if (!is_open_call(n, call)) return;
    const auto& args = call_args(*call);
    if (args.size() < 2) return;
    const auto* id = args[0].kind.get_if<k::Identifier>();
    // The handles Perl provides by itself keep their names. A handle held in a variable is no
    // identifier and passes as well.
    if (id == nullptr || std::find(kStandard.begin(), kStandard.end(), id->name) != kStandard.end()) return;
    std::string lexical = "$";
    // `LOG` gives `$log_fh`, and the edit then puts `my $log_fh` where the name stood. The cast
    // keeps `std::tolower` defined for bytes above 0x7F.
    for (const char ch : id->name) lexical += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    lexical += "_fh";
    CriticFinding f = make_finding("native.io.bareword_filehandle", CriticCategory::Syntax, 4,
                                   "Bareword filehandle '" + id->name + "' should be lexical",
                                   "Bareword filehandles are package globals and can be accidentally reused across "
                                   "scopes. Use lexical filehandles for safer IO.",
                                   node_range(c.text, args[0]));
    f.fix = CriticFix{"Replace bareword filehandle '" + id->name + "' with lexical '" + lexical + "'",
                      {{"my " + lexical, node_range(c.text, args[0])}}};
    out.push_back(std::move(f));
  });
}

// The mode of a two-argument open's literal ("<", ">", ">>", "+<" and the
// like at its start), and the file name after it; none for a pipe.
std::optional<std::pair<std::string, std::string>> two_arg_mode(std::string_view value) {
  std::string_view v = base::trim(value);
  // A pipe at either end runs a command, and `-` alone means a standard stream, so neither can be
  // split into a mode and a file name.
  if (v.empty() || v.front() == '|' || v.back() == '|' || v == "-") return std::nullopt;
  std::string mode = "<";
  // Longer modes stand before their own prefixes: with `>` tried first, `>>log.txt` would give the
  // mode `>` and the name `>log.txt` instead of `>>` and `log.txt`. When none matches, the mode
  // stays `<`, since Perl opens such a name for reading.
  for (std::string_view m : {"+>>", "+<", "+>", ">>", "<", ">"}) {
    if (v.starts_with(m)) {
      mode = std::string(m);
      v.remove_prefix(m.size());
      break;
    }
  }
  if (v.starts_with("&")) return std::nullopt; // a duplicated handle
  v = base::trim(v);
  // A mode with no name after it, such as `>` alone, gives none.
  if (v.empty()) return std::nullopt;
  return std::pair{mode, std::string(v)};
}

std::string perl_single_quoted(std::string_view s) {
  std::string out = "'";
  for (const char ch : s) {
    // Between single quotes Perl gives a special meaning to the quote and the backslash alone, so
    // these two are escaped: `it's` becomes `'it\'s'`.
    if (ch == '\'' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "'";
}

void rule_two_arg_open(const CriticContext& c, std::vector<CriticFinding>& out) {
  parser::walk(c.root, [&](const Node& n) {
    const k::FunctionCall* call = nullptr;
    if (!is_open_call(n, call)) return;
    const auto& args = call_args(*call);
    // With three or more arguments the mode already stands apart from the name.
    if (args.size() != 2) return;
    CriticFinding f = make_finding("native.io.two_arg_open", CriticCategory::Security, 3,
                                   "Two-argument open should use an explicit mode",
                                   "Two-argument open combines mode and filename, which can allow shell interpretation "
                                   "when the filename is derived from input. Use three-argument open with a separate mode.",
                                   node_range(c.text, n));
    // A fix keeps the program's meaning: the mode comes from a literal
    // name; a pipe or a computed name gets none.
    const auto* literal = args[1].kind.get_if<k::String>();
    // The handle is copied into the fix as it is written, so its source text is needed. A `$` or
    // `@` in the name may interpolate, which leaves the real name unknown; the finding then goes
    // out without a fix.
    const auto handle = source_of(c.text, args[0]);
    if (literal != nullptr && handle && !base::trim(*handle).empty() &&
        literal->value.find_first_of("$@") == std::string::npos) {
      // Quotes that the literal's value may carry are trimmed before it is split. `open(FH,
      // ">out.txt")` becomes `open(FH, '>', 'out.txt')`, with the name quoted anew by
      // `perl_single_quoted`.
      if (const auto mode = two_arg_mode(base::trim(literal->value, "'\""))) {
        f.fix = CriticFix{"Convert to three-argument open() for safety",
                          {{"open(" + std::string(base::trim(*handle)) + ", '" + mode->first + "', " +
                                perl_single_quoted(mode->second) + ")",
                            node_range(c.text, n)}}};
      }
    }
    out.push_back(std::move(f));
  });
}

void rule_pipe_open(const CriticContext& c, std::vector<CriticFinding>& out) {
  parser::walk(c.root, [&](const Node& n) {
    const k::FunctionCall* call = nullptr;
    if (!is_open_call(n, call)) return;
    // The test of the arguments is shared with the diagnostics code. This rule and
    // `rule_two_arg_open` do not consult each other, so one call can carry both findings.
    if (!diagnostics::pipe_open_runs_command_string(call_args(*call))) return;
    push_node_security_finding(
        c, n, "native.io.pipe_open", "Pipe-open executes a shell command",
        "Pipe-open forms run a command through the shell. Prefer explicit command argument "
        "lists or IPC modules when command execution is required.",
        "Validate command arguments and avoid string command execution when input may be "
        "user-controlled.",
        out);
  });
}

// Whether the text after a call's own closing parenthesis checks it.
bool checked_after(std::string_view rest) {
  rest = base::trim(rest);
  // Just `||` and the word `or` count as a check. In `order` a letter follows the `or`, so it is
  // no operator, and a `_` or a digit rules it out the same way.
  if (rest.size() >= 2 && rest.starts_with("||")) return true;
  if (rest.starts_with("or")) {
    if (rest.size() == 2) return true;
    const char ch = rest[2];
    return !(ch == '_' || std::isalnum(static_cast<unsigned char>(ch)));
  }
  return false;
}

// The end of the parenthesised argument list that starts the call's text
// after its name, or none.
std::optional<std::size_t> own_paren_end(std::string_view src, std::string_view name) {
  // `src` must begin with `name`, which is skipped by its length without being compared. The
  // result is an index into `src`: for `open(F, f(1)) or die` the depth goes 1, 2, 1, 0 and the
  // index is 12.
  std::size_t i = name.size();
  while (i < src.size() && native_space(src[i])) ++i;
  if (i >= src.size() || src[i] != '(') return std::nullopt;
  int depth = 0;
  base::QuoteState quotes;
  for (; i < src.size(); ++i) {
    const char ch = src[i];
    // Parentheses inside quotes are passed over, so a `)` in a quoted file name does not end the
    // list early.
    if (!quotes.outside(ch)) continue;
    if (ch == '(') ++depth;
    else if (ch == ')' && --depth == 0) return i;
  }
  return std::nullopt;
}

// Reports an `open` or `close` that makes up a whole expression statement. Where the parser put
// `or die` in a node around the call, the outermost expression is no function call and the
// statement passes at once; the source text is read for the remaining case.
void unchecked_walk(const CriticContext& c, const Node& root, std::vector<CriticFinding>& out) {
  // An expression statement is the call's whole context: nothing below it.
  parser::walk(root, [&](const Node& node) {
    if (const auto* e = node.kind.get_if<k::ExpressionStatement>()) {
      const auto* call = e->expression ? e->expression->kind.get_if<k::FunctionCall>() : nullptr;
      if (call == nullptr || (call->name != "open" && call->name != "close")) return parser::Walk::Skip;
      const Node& call_node = *e->expression;
      bool checked = false;
      // The statement's own text runs on past the call when the parser
      // kept `or die` inside it: read after the call's own parenthesis.
      if (const auto src = source_of(c.text, node)) {
        // The clamp also covers a call that starts before its statement: the unsigned difference
        // then wraps to a huge number, and the slice comes out empty instead of out of range.
        const std::string_view from_call = src->substr(std::min(src->size(), call_node.location.start - node.location.start));
        // A call without parentheses of its own, such as `close $fh`, is judged by what follows
        // the last `)` in the statement. With no `)` at all it stays unchecked.
        if (const auto end = own_paren_end(from_call, call->name)) checked = checked_after(from_call.substr(*end + 1));
        else if (const auto last = base::trim(from_call).rfind(')'); last != std::string_view::npos)
          checked = checked_after(base::trim(from_call).substr(last + 1));
      }
      if (checked) return parser::Walk::Skip;
      CriticFinding f = make_finding("native.io.unchecked_open_close", CriticCategory::Security, 4,
                                     call->name + "() return value should be checked",
                                     "open and close report I/O failures through their return value. Check the result "
                                     "with an explicit error path such as `or die` so failures are not silently ignored.",
                                     node_range(c.text, call_node));
      f.related_information = {{"Unchecked I/O calls can hide missing files, permission failures, and failed flushes.",
                                node_range(c.text, call_node)}};
      out.push_back(std::move(f));
      return parser::Walk::Skip;
    }
    return parser::Walk::Continue;
  });
}

void rule_unchecked_open_close(const CriticContext& c, std::vector<CriticFinding>& out) { unchecked_walk(c, c.root, out); }

// --- command execution and eval -----------------------------------------------

void rule_qx_readpipe(const CriticContext& c, std::vector<CriticFinding>& out) {
  parser::walk(c.root, [&](const Node& n) {
    bool hit = false;
    // A `qx` command is recognised by a string value that starts with the operator itself. After
    // optional space a delimiter must follow: `qx{ls}` hits, while a value starting with `qxy`
    // does not.
    if (const auto* s = n.kind.get_if<k::String>(); s && s->interpolated && s->value.size() > 1 && s->value.starts_with("qx")) {
      std::size_t i = 2;
      while (i < s->value.size() && native_space(s->value[i])) ++i;
      hit = i < s->value.size() && !std::isalnum(static_cast<unsigned char>(s->value[i]));
    } else if (const auto* call = n.kind.get_if<k::FunctionCall>(); call && call->name == "readpipe") {
      hit = true;
    }
    if (!hit) return;
    push_node_security_finding(
        c, n, "native.security.qx_readpipe", "qx/readpipe command execution detected",
        "qx and readpipe execute shell commands. Prefer explicit command argument lists or "
        "IPC modules when command execution is required.",
        "Validate command arguments and avoid shell command execution when input may be "
        "user-controlled.",
        out);
  });
}

void rule_backtick_exec(const CriticContext& c, std::vector<CriticFinding>& out) {
  parser::walk(c.root, [&](const Node& n) {
    const auto* s = n.kind.get_if<k::String>();
    // The size test keeps a single backtick from serving as both the opening and the closing one.
    if (s == nullptr || !s->interpolated || s->value.size() < 2 || s->value.front() != '`' || s->value.back() != '`')
      return;
    push_node_security_finding(
        c, n, "native.security.backtick_exec", "Command execution detected",
        "Backticks execute shell commands. Prefer explicit command argument lists or IPC "
        "modules when command execution is required.",
        "Validate command arguments and avoid shell command execution when input may be "
        "user-controlled.",
        out);
  });
}

void rule_string_eval(const CriticContext& c, std::vector<CriticFinding>& out) {
  parser::walk(c.root, [&](const Node& n) {
    const Node* tested = nullptr;
    // `tested` is what the eval runs: the body of an eval node, or the first argument of a call
    // named `eval`. An eval without either is passed over.
    if (const auto* e = n.kind.get_if<k::Eval>()) tested = e->block.get();
    else if (const auto* call = n.kind.get_if<k::FunctionCall>(); call && call->name == "eval") {
      const auto& args = call_args(*call);
      if (!args.empty()) tested = &args[0];
    }
    if (tested == nullptr) return;
    const auto* b = tested->kind.get_if<k::Binary>();
    // A block is none of these kinds, so `eval { ... }` passes. Of the binary operators
    // concatenation alone counts, as in `'a' . $b`. An eval of some other expression, such as the
    // result of a call, is not reported.
    if (!(tested->kind.is<k::Variable>() || tested->kind.is<k::String>() || (b != nullptr && b->op == "."))) return;
    push_node_security_finding(
        c, n, "native.security.string_eval", "String eval is a security risk",
        "String eval executes dynamically generated Perl code and is difficult to analyze "
        "safely. Prefer block eval for exception handling or a safer dispatch mechanism.",
        "String eval executes arbitrary Perl code at runtime when the string contains "
        "user-controlled input.",
        out);
  });
}

void rule_system_exec(const CriticContext& c, std::vector<CriticFinding>& out) {
  parser::walk(c.root, [&](const Node& n) {
    const auto* call = n.kind.get_if<k::FunctionCall>();
    if (call == nullptr || (call->name != "system" && call->name != "exec")) return;
    // The policy asks for a review of every command run; its title says
    // a shell only where perl may start one.
    const bool shell = diagnostics::command_may_reach_shell(call->args);
    push_node_security_finding(
        c, n, "native.security.system_exec",
        call->name == "system" ? (shell ? "system() executes a shell command" : "system() runs an external command")
                               : (shell ? "exec() replaces the current process with a shell command"
                                        : "exec() replaces the current process with an external command"),
        "system and exec run external commands. Prefer explicit argument lists or IPC modules when command execution "
        "is required, and validate any user-controlled input.",
        "List form avoids shell interpolation, but command execution still needs an explicit "
        "security review.",
        out);
  });
}

// --- documentation and literals -----------------------------------------------

void rule_require_pod_sections(const CriticContext& c, std::vector<CriticFinding>& out) {
  // The rule reads the raw text line by line instead of the tree. `pod` keeps the first marker
  // line, where the findings are placed, and `headings` gathers the first-level headings of the
  // whole text.
  std::optional<std::pair<std::size_t, std::size_t>> pod;
  std::vector<std::string> headings;
  std::size_t start = 0;
  while (start < c.text.size()) {
    std::size_t end = c.text.find('\n', start);
    if (end == std::string_view::npos) end = c.text.size();
    std::string_view line = c.text.substr(start, end - start);
    std::size_t lead = 0;
    while (lead < line.size() && native_space(line[lead])) ++lead;
    // Leading white space is allowed, so an indented `=head1` is taken as a marker too.
    const std::string_view stripped = line.substr(lead);
    for (std::string_view marker : {"=head1", "=pod", "=over", "=item", "=begin"}) {
      if (stripped.starts_with(marker) && !pod) {
        // `end` sits on the newline or at the end of the text, so what is left to strip is the
        // `\r` of a CRLF line.
        std::size_t content_end = end;
        while (content_end > start && (c.text[content_end - 1] == '\r' || c.text[content_end - 1] == '\n')) --content_end;
        pod = std::pair{start, content_end};
      }
    }
    if (stripped.starts_with("=head1")) {
      // Six is the length of `=head1`. From `=head1 Name:` the space and the colon are cut and the
      // rest is put in upper case, which gives `NAME`.
      std::string_view rest = stripped.substr(6);
      while (!rest.empty() && native_space(rest.front())) rest.remove_prefix(1);
      // Trimming stops at a byte of 0x80 or above, so a heading that ends in a non-ASCII character
      // is not cut in the middle of it.
      while (!rest.empty() && !std::isalnum(static_cast<unsigned char>(rest.back())) &&
             static_cast<unsigned char>(rest.back()) < 0x80)
        rest.remove_suffix(1);
      std::string heading;
      for (const char ch : rest) heading += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (!heading.empty()) headings.push_back(std::move(heading));
    }
    // For a last line without a newline, `end` is the size of the text, and this step ends the
    // loop.
    start = end + 1;
  }
  if (!pod) return;
  const CriticRange range = critic_span_range(c.text, pod->first, pod->second);
  for (std::string_view section : {"NAME", "DESCRIPTION"}) {
    // The heading has to match in full: `NAME AND VERSION` does not stand for `NAME`. With both
    // sections missing, two findings share the same range.
    if (std::find(headings.begin(), headings.end(), section) != headings.end()) continue;
    const std::string s(section);
    CriticFinding f = make_finding("native.documentation.require_pod_sections", CriticCategory::Documentation, 3,
                                   "POD is missing required =head1 " + s + " section",
                                   "Native critic checks existing POD for required high-level sections. Add an =head1 " +
                                       s + " section or suppress this documentation policy for generated or "
                                           "internal-only files.",
                                   range);
    f.related_information = {{"This POD block is missing a required documentation section.", range}};
    out.push_back(std::move(f));
  }
}

std::optional<std::uint64_t> read_base(std::string_view digits, unsigned base) {
  std::uint64_t v = 0;
  for (const char ch : digits) {
    const unsigned d = static_cast<unsigned>(ch - '0');
    // A character below `0` wraps to a large unsigned value and fails the digit test too. The
    // second test refuses a step in which `v * base + d` would pass the 64-bit maximum, so the
    // caller gets none and not a wrapped number.
    if (d >= base || v > (UINT64_MAX - d) / base) return std::nullopt;
    v = v * base + d;
  }
  return v;
}

void rule_prohibit_leading_zeros(const CriticContext& c, std::vector<CriticFinding>& out) {
  parser::walk(c.root, [&](const Node& n) {
    const auto* num = n.kind.get_if<k::Number>();
    if (num == nullptr) return;
    const std::string& v = num->value;
    // A single `0` is harmless, and forms such as `0x1F`, `0b1`, `0e1` and `0.5` are not read as
    // octal by their leading zero.
    if (v.size() < 2 || v[0] != '0' || std::string_view("BEXbex.").find(v[1]) != std::string_view::npos) return;
    bool any_digit = false;
    for (std::size_t i = 1; i < v.size(); ++i) {
      if (v[i] == '_') continue;
      // A digit 8 or 9, a decimal point or the `o` of `0o17` ends the check without a finding.
      if (v[i] < '0' || v[i] > '7') return;
      any_digit = true;
    }
    if (!any_digit) return;
    std::string digits;
    std::size_t i = 1;
    while (i < v.size() && (v[i] == '0' || v[i] == '_')) ++i;
    // Underscores are dropped, so `00_17` leaves `17`. A literal made of zeros alone leaves
    // nothing and is then read as `0`.
    for (; i < v.size(); ++i)
      if (v[i] != '_') digits += v[i];
    if (digits.empty()) digits = "0";
    const auto octal = read_base(digits, 8);
    const auto decimal = read_base(digits, 10);
    // A literal with the same value in both bases misleads nobody: `07` and `00` pass, while `017`
    // is 15 in octal against 17 in decimal and is reported with the advice `0o17`.
    if (octal && decimal && *octal == *decimal) return;
    // An octal literal too large for 64 bits has no number to show, so the message falls back to
    // words and the suffix is left out.
    const std::string value = octal ? std::to_string(*octal) : "an octal value";
    const std::string suffix = octal ? " (" + value + " decimal)" : "";
    out.push_back(make_finding(
        "native.syntax.prohibit_leading_zeros", CriticCategory::Syntax, 4,
        "Integer literal '" + v + "' has a leading zero and is interpreted as octal" + suffix,
        "In Perl, integer literals starting with '0' are base-8 (octal). '" + v + "' evaluates to " + value +
            ", not decimal " + v + ". For intentional octal use 0o" + digits +
            " (Perl 5.34+) or spell out the decimal value directly.",
        node_range(c.text, n)));
  });
}

// The order of the rows matters twice: the first `kRecommendedCount` rows form the recommended
// profile, and findings come out in row order. Each row sets exactly one of the two functions, the
// plain check or the one that gets the shared analysis, and `check_counting` relies on that when
// it picks which to call. The severity here is what `severity_of` answers; a finding carries the
// number its rule passes itself, so the two must be changed together.
constexpr std::array<NativeCriticRegistry::Rule, 28> kNativeRules = {{
    {"native.testing.require_use_strict", CriticCategory::Syntax, 3, nullptr, &rule_require_use_strict},
    {"native.testing.require_use_warnings", CriticCategory::Syntax, 3, nullptr, &rule_require_use_warnings},
    {"native.common.assignment_in_condition", CriticCategory::Syntax, 4, &rule_assignment_in_condition, nullptr},
    {"native.common.printf_format_arity", CriticCategory::Syntax, 4, &rule_printf_format_arity, nullptr},
    {"native.common.deprecated_defined", CriticCategory::Syntax, 4, &rule_deprecated_defined, nullptr},
    {"native.common.undef_comparison", CriticCategory::Syntax, 4, &rule_undef_comparison, nullptr},
    {"native.common.stale_dollar_at", CriticCategory::Syntax, 4, &rule_stale_dollar_at, nullptr},
    {"native.common.unreachable_code", CriticCategory::Maintainability, 3, nullptr, &rule_unreachable_code},
    {"native.io.bareword_filehandle", CriticCategory::Syntax, 4, &rule_bareword_filehandle, nullptr},
    {"native.io.two_arg_open", CriticCategory::Security, 3, &rule_two_arg_open, nullptr},
    {"native.io.pipe_open", CriticCategory::Security, 3, &rule_pipe_open, nullptr},
    {"native.io.unchecked_open_close", CriticCategory::Security, 4, &rule_unchecked_open_close, nullptr},
    {"native.security.qx_readpipe", CriticCategory::Security, 3, &rule_qx_readpipe, nullptr},
    {"native.security.backtick_exec", CriticCategory::Security, 3, &rule_backtick_exec, nullptr},
    {"native.security.string_eval", CriticCategory::Security, 3, &rule_string_eval, nullptr},
    {"native.security.system_exec", CriticCategory::Security, 3, &rule_system_exec, nullptr},
    // The strict profile adds the scope rules, the POD sections and octal literals.
    {"native.variables.unused_lexical", CriticCategory::Semantic, 4, nullptr, &rule_unused_lexical},
    {"native.variables.unused_parameter", CriticCategory::Semantic, 4, nullptr, &rule_unused_parameter},
    {"native.variables.duplicate_parameter", CriticCategory::Semantic, 5, nullptr, &rule_duplicate_parameter},
    {"native.variables.parameter_shadows_global", CriticCategory::Semantic, 4, nullptr, &rule_parameter_shadows_global},
    {"native.variables.duplicate_lexical", CriticCategory::Semantic, 5, nullptr, &rule_duplicate_lexical},
    {"native.variables.shadowed_lexical", CriticCategory::Semantic, 4, nullptr, &rule_shadowed_lexical},
    {"native.regex.capture_without_match", CriticCategory::Semantic, 4, nullptr, &rule_capture_without_match},
    {"native.variables.undeclared", CriticCategory::Semantic, 4, nullptr, &rule_undeclared_variable},
    {"native.variables.uninitialized", CriticCategory::Semantic, 4, nullptr, &rule_uninitialized_variable},
    {"native.syntax.unquoted_bareword", CriticCategory::Syntax, 4, nullptr, &rule_unquoted_bareword},
    {"native.documentation.require_pod_sections", CriticCategory::Documentation, 3, &rule_require_pod_sections, nullptr},
    {"native.syntax.prohibit_leading_zeros", CriticCategory::Syntax, 4, &rule_prohibit_leading_zeros, nullptr},
}};
// The index of the first row that belongs to the strict profile alone. A recommended rule added to
// the table must go before that row and raise this number, or the last recommended rule drops out
// of its profile.
constexpr std::size_t kRecommendedCount = 16;

// The tree-walking rules whose findings inside a top-level statement depend
// on that statement alone (each node is judged by itself and what lies
// below it). The $@ rule reads a statement's neighbours and the
// unreachable-code rule a sequence of statements; the POD rule reads the
// whole text.
constexpr std::array<std::string_view, 13> kStatementLocalRules = {
    "native.common.assignment_in_condition", "native.common.printf_format_arity",
    "native.common.deprecated_defined",      "native.common.undef_comparison",
    "native.io.bareword_filehandle",         "native.io.two_arg_open",
    "native.io.pipe_open",                   "native.io.unchecked_open_close",
    "native.security.qx_readpipe",           "native.security.backtick_exec",
    "native.security.string_eval",           "native.security.system_exec",
    "native.syntax.prohibit_leading_zeros",
};

bool statement_local(const NativeCriticRegistry::Rule& rule) {
  // Rules without `check` work through the shared scope analysis and cannot be run on a single
  // statement, whatever the list says. An id missing from the list costs speed, as its rule then
  // walks the whole tree; an id listed by mistake costs findings.
  return rule.check && std::find(kStatementLocalRules.begin(), kStatementLocalRules.end(), rule.id) !=
                           kStatementLocalRules.end();
}

} // namespace

std::string_view critic_category_name(CriticCategory category) {
  switch (category) {
  case CriticCategory::Syntax: return "Syntax";
  case CriticCategory::Semantic: return "Semantic";
  case CriticCategory::Workspace: return "Workspace";
  case CriticCategory::Style: return "Style";
  case CriticCategory::Maintainability: return "Maintainability";
  case CriticCategory::Security: return "Security";
  case CriticCategory::Documentation: return "Documentation";
  }
  // Reached for a value that is none of the enumerators.
  return "Syntax";
}

CriticRange critic_span_range(std::string_view text, std::size_t start, std::size_t end) {
  // `start` is clamped first and `end` is then raised to it, so the range lies in the text and
  // does not run backwards: in a text of 10 bytes, 12 to 15 gives 10 to 10, and 5 to 3 gives 5 to
  // 5. Both positions are counted from the start of the text, so a call costs more the further in
  // it points.
  const std::size_t s = std::min(start, text.size());
  const std::size_t e = std::max(std::min(end, text.size()), s);
  return {position_for_byte_offset(text, s), position_for_byte_offset(text, e)};
}

// Gives the names as written, without checking that such rules exist. They hold for the whole text
// and not just near the comment, as `check_counting` drops any finding whose id is listed.
std::vector<std::string> critic_suppressions(std::string_view text) {
  std::vector<std::string> names;
  // Only a line holding "## no " can say anything: the text is searched for
  // that, not read line by line (a run over a large file asks on every edit).
  constexpr std::string_view kMark = "## no ";
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t mark = diagnostics::find_in_text(text, kMark, from);
    if (mark == std::string_view::npos) break;
    // The mark may stand in the middle of a line, so the line's start is found by looking back. A
    // comment that follows code therefore fails the `starts_with` tests below and suppresses
    // nothing.
    const std::size_t newline = text.rfind('\n', mark);
    const std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
    std::size_t end = text.find('\n', mark);
    if (end == std::string_view::npos) end = text.size();
    // Set before the tests because the `continue` below skips the rest of the loop body; left
    // unmoved, the search would find the same mark forever.
    from = end + 1;
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && native_space(line.front())) line.remove_prefix(1);
    std::string_view rest;
    // 13 and 21 are the lengths of the two prefixes with their trailing space. A bare `## no
    // critic` at the end of a line matches neither and suppresses nothing.
    if (line.starts_with("## no critic ")) rest = line.substr(13);
    else if (line.starts_with("## no vandrel-critic ")) rest = line.substr(21);
    else continue;
    // What follows `--` is the reason and holds no names: `a.b, c.d -- old code` gives `a.b` and
    // `c.d`.
    if (const std::size_t reason = rest.find("--"); reason != std::string_view::npos) rest = rest.substr(0, reason);
    std::size_t i = 0;
    while (i < rest.size()) {
      while (i < rest.size() && (native_space(rest[i]) || rest[i] == ',')) ++i;
      const std::size_t b = i;
      while (i < rest.size() && !native_space(rest[i]) && rest[i] != ',') ++i;
      // Separators at the end of the line leave `i` equal to `b`; the test keeps them from adding
      // an empty name.
      if (i > b) names.emplace_back(rest.substr(b, i - b));
    }
  }
  return names;
}

NativeCriticRegistry NativeCriticRegistry::for_profile(NativeCriticProfile profile) {
  NativeCriticRegistry r;
  // A profile other than the recommended one gets the full table. The registry keeps pointers into
  // that table, which lives as long as the program.
  const std::size_t n = profile == NativeCriticProfile::Recommended ? kRecommendedCount : kNativeRules.size();
  for (std::size_t i = 0; i < n; ++i) r.rules_.push_back(&kNativeRules[i]);
  return r;
}

std::vector<std::string_view> NativeCriticRegistry::ids() const {
  std::vector<std::string_view> out;
  for (const Rule* rule : rules_) out.push_back(rule->id);
  return out;
}

std::optional<std::uint8_t> NativeCriticRegistry::severity_of(std::string_view id) const {
  // Searches this registry's rules alone, so an id from the strict rows gives none in a
  // recommended registry.
  for (const Rule* rule : rules_)
    if (rule->id == id) return rule->severity;
  return std::nullopt;
}

std::vector<CriticFinding> NativeCriticRegistry::check(const CriticContext& context,
                                                       const std::vector<semantic::ScopeIssue>* scope_issues,
                                                       const semantic::SymbolTable* symbols,
                                                       const CriticReuse& reuse) const {
  std::size_t analyses = 0;
  return check_counting(context, analyses, scope_issues, symbols, reuse);
}

std::vector<CriticFinding> NativeCriticRegistry::check_counting(const CriticContext& given, std::size_t& analyses,
                                                                const std::vector<semantic::ScopeIssue>* scope_issues,
                                                                const semantic::SymbolTable* symbols,
                                                                const CriticReuse& reuse) const {
  // Words handed over in `reuse` win over the caller's own, so the rules and the suppression test
  // below read the same ones.
  const CriticContext context{given.text, given.root, given.config, reuse.words ? reuse.words : given.words};
  std::vector<CriticFinding> found;
  CriticScopeAnalysis analysis(context, scope_issues, symbols, reuse);
  const auto listed = [](const std::vector<std::string>& list, std::string_view id) {
    return std::find(list.begin(), list.end(), id) != list.end();
  };
  std::vector<const Rule*> admitted;
  for (const Rule* rule : rules_) {
    // An empty include list admits every rule of the registry. The exclude list is tested
    // afterwards and wins when an id is in both.
    if (!context.config.include.empty() && !listed(context.config.include, rule->id)) continue;
    if (listed(context.config.exclude, rule->id)) continue;
    admitted.push_back(rule);
  }
  // The statement-local rules walk statement by statement, skipping those
  // known clean; each rule's findings stay in tree order, and are merged
  // below in registry order, as one walk of the whole tree gives them.
  std::vector<std::vector<CriticFinding>> per_rule(admitted.size());
  const bool by_statement = reuse.statements != nullptr;
  if (by_statement) {
    // Holds the ids of the admitted statement-local rules, each followed by a space. It changes
    // when include or exclude changes that set, so it tells one set of passes from another.
    std::string passes;
    for (const Rule* rule : admitted)
      if (statement_local(*rule)) passes.append(rule->id).push_back(' ');
    diagnostics::for_each_unclean_statement(
        *reuse.statements, reuse.clean, passes, [&](const parser::Node& statement) {
          // The statement stands in as the root while the text stays whole, so node offsets and
          // ranges keep counting from the start of the document.
          const CriticContext part{context.text, statement, context.config, context.words};
          bool any = false;
          for (std::size_t i = 0; i < admitted.size(); ++i) {
            if (!statement_local(*admitted[i])) continue;
            // The vector already holds findings from earlier statements, so growth, not emptiness,
            // tells whether the rule found something here.
            const std::size_t before = per_rule[i].size();
            admitted[i]->check(part, per_rule[i]);
            any = any || per_rule[i].size() != before;
          }
          // True when a rule found something, before the severity limit and the suppressions
          // apply. A statement whose finding is filtered out below is thus still not clean, and
          // the finding can appear once the filter changes.
          return any;
        });
  }
  for (std::size_t i = 0; i < admitted.size(); ++i) {
    const Rule* rule = admitted[i];
    // This loop sets the final order. Scope rules run here on the whole tree, statement-local ones
    // hand over what was gathered above, and without `reuse.statements` those run here on the
    // whole tree as well.
    if (rule->scope_check) rule->scope_check(context, analysis, found);
    else if (by_statement && statement_local(*rule))
      for (auto& f : per_rule[i]) found.push_back(std::move(f));
    else rule->check(context, found);
  }
  // Read once the rules are through, since they are what puts the analysis to use.
  analyses = analysis.analyses();
  // Without the mark no line names a rule to suppress.
  const std::vector<std::string> suppressed =
      diagnostics::text_holds_word(context.words, context.text, diagnostics::TextWord::CriticMark)
          ? critic_suppressions(context.text)
          : std::vector<std::string>{};
  std::vector<CriticFinding> kept;
  for (auto& f : found) {
    // The limit is compared with the finding's own severity, not the table's: at the default of 3,
    // findings of 3 to 5 are kept.
    if (f.severity < context.config.min_severity) continue;
    if (listed(suppressed, f.rule_id) || listed(suppressed, f.code)) continue;
    kept.push_back(std::move(f));
  }
  return kept;
}

} // namespace vandrel::ide::critic
