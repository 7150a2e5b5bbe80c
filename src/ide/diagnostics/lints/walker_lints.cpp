// The lints that are one pre-order walk each: deprecated constructs,
// undefined-value comparisons and bareword filehandles, condition and
// format checks, labels, duplicate hash keys, and the `use` collector.
#include "ide/diagnostics/lints/lints.hpp"
#include "ide/diagnostics/messages.hpp"
#include "ide/diagnostics/node_index.hpp"
#include "ide/diagnostics/scope_lookup.hpp"
#include "ide/diagnostics/statement_reuse.hpp"
#include "ide/diagnostics/walker.hpp"
#include "semantic/symbols/symbol_table.hpp"

#include <algorithm>
#include <unordered_map>

namespace vandrel::ide::diagnostics {

namespace {

namespace k = parser::kinds;

// Variables perl provides, or that name a package's variable outright.
bool is_special_or_qualified(std::string_view name) {
  if (name.empty()) return true;
  const unsigned char c = static_cast<unsigned char>(name[0]);
  if (!(std::isalpha(c) || c == '_' || c >= 0x80)) return true;
  if (name.find("::") != std::string_view::npos || name.find('\'') != std::string_view::npos) return true;
  static constexpr std::string_view kSpecial[] = {"_", "a", "b", "ARGV", "ENV", "INC", "SIG", "STDIN", "STDOUT",
                                                  "STDERR", "ARGVOUT", "AUTOLOAD", "EVAL_ERROR", "ERRNO",
                                                  "OS_ERROR", "CHILD_ERROR", "PROGRAM_NAME", "VERSION"};
  return std::find(std::begin(kSpecial), std::end(kSpecial), name) != std::end(kSpecial);
}

// Package variables `use vars` declares: the symbol table does not list them.
std::vector<std::string> use_vars_names(const NodeIndex& nodes) {
  std::vector<std::string> out;
  nodes.for_each<k::Use>([&out](const parser::Node& node) {
    const auto* use = node.kind.get_if<k::Use>();
    if (!use || use->module != "vars") return;
    for (const auto& arg : use->args) {
      std::size_t i = 0;
      while ((i = arg.find('$', i)) != std::string::npos) {
        std::size_t j = i + 1;
        while (j < arg.size() && (std::isalnum(static_cast<unsigned char>(arg[j])) || arg[j] == '_')) ++j;
        out.push_back(arg.substr(i + 1, j - i - 1));
        i = j;
      }
    }
  });
  return out;
}

bool maybe_undefined(const parser::Node& operand, const semantic::SymbolTable& table, const ScopeFinder& scopes,
                     const std::vector<std::string>& package_vars) {
  if (operand.kind.is<k::Undef>()) return true;
  const auto* var = operand.kind.get_if<k::Variable>();
  if (!var || var->sigil != "$" || is_special_or_qualified(var->name)) return false;
  if (std::find(package_vars.begin(), package_vars.end(), var->name) != package_vars.end()) return false;
  const auto scope = scopes.at(operand.location.start);
  if (!table.find_symbol(var->name, scope, semantic::SymbolKind::ScalarVariable).empty()) return false;
  // `const my $x => ...` and `Readonly my $x => ...` declare the variable
  // with its value; the table keeps it as a constant.
  const auto constants = table.find_symbol(var->name, scope, semantic::SymbolKind::Constant);
  return std::none_of(constants.begin(), constants.end(), [](const semantic::Symbol* s) {
    return s->declaration == "const" || s->declaration == "Readonly";
  });
}

bool is_standard_handle(std::string_view name) {
  return name == "STDIN" || name == "STDOUT" || name == "STDERR" || name == "ARGV" || name == "ARGVOUT" ||
         name == "DATA";
}

// The argument list of an `open`-like call: a lone list literal stands for its elements.
const std::vector<parser::Node>* call_arguments(const k::FunctionCall& call) {
  if (call.args.size() == 1) {
    if (const auto* list = call.args[0].kind.get_if<k::ArrayLiteral>()) return &list->elements;
    return nullptr;
  }
  return &call.args;
}

bool label_defined(const semantic::SymbolTable& table, std::string_view label) {
  auto it = table.symbols.find(label);
  if (it == table.symbols.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(),
                     [](const semantic::Symbol& s) { return s.kind == semantic::SymbolKind::Label; });
}

} // namespace

void check_deprecated_constructs(const parser::Node& root, DiagnosticList& out) {
  walk_node(root, [&out](const parser::Node& node) {
    if (const auto* call = node.kind.get_if<k::FunctionCall>()) {
      if (call->name != "defined" || call->args.empty()) return;
      const auto* var = call->args[0].kind.get_if<k::Variable>();
      if (!var || (var->sigil != "@" && var->sigil != "%")) return;
      const std::string v = var->sigil + var->name;
      const std::string word = var->sigil == "@" ? "array" : "hash";
      Diagnostic d = make_diagnostic(node.location, DiagnosticSeverity::Warning, "PL500",
                                     "Use of 'defined " + v + "' is deprecated", "Replace with 'if (" + v + ")'");
      d.related_information.push_back(
          {std::string(kHintPrefix) + "Use 'if (" + v + ")'  or 'if (" + v + "[0])' instead", call->args[0].location});
      d.related_information.push_back({std::string(kInfoPrefix) + "Testing definedness of " + word +
                                           " is deprecated because it was rarely useful and often wrong. Empty " +
                                           word + "s are false in boolean context.",
                                       node.location});
      d.tags.push_back(DiagnosticTag::Deprecated);
      out.push_back(std::move(d));
    } else if (const auto* var = node.kind.get_if<k::Variable>(); var && var->sigil == "$" && var->name == "[") {
      const base::ByteSpan two{node.location.start, node.location.start + 2};
      Diagnostic d = make_diagnostic(two, DiagnosticSeverity::Warning, "PL501",
                                     "Use of '$[' is deprecated and will be removed",
                                     "Remove '$[' -- arrays always start at index 0");
      d.related_information.push_back(
          {std::string(kHintPrefix) + "Remove usage of '$[' - arrays always start at index 0", two});
      d.related_information.push_back(
          {std::string(kInfoPrefix) +
               "The $[ variable was used to change the base index of arrays, but this feature has been deprecated "
               "since Perl 5.12 and will be removed in future versions.",
           two});
      d.tags.push_back(DiagnosticTag::Deprecated);
      out.push_back(std::move(d));
    }
  });
}

// The statements of `statements` that `clean` does not know to hold
// nothing `passes` looks for, as position ranges of `nodes`, in order; the
// whole tree (one range) when the caller keeps nothing or the keys do not
// match the index. `keep(i, from, to)` afterwards records in `clean`
// which statements held nothing.
namespace {
struct StatementRanges {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  std::vector<std::size_t> statements; // index into the keys, per range; none: the whole tree
};

StatementRanges unclean_ranges(const NodeIndex& nodes, const std::vector<StatementKey>* statements,
                               const CleanStatements* clean, std::string_view passes) {
  StatementRanges out;
  const auto& positions = nodes.statement_positions();
  if (!statements || !clean || statements->size() != positions.size()) {
    out.ranges.push_back({0, nodes.size()});
    return out;
  }
  const bool known = clean->passes == passes;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    if (known && clean->keys.contains((*statements)[i].key)) continue;
    out.ranges.push_back({positions[i], i + 1 < positions.size() ? positions[i + 1] : nodes.size()});
    out.statements.push_back(i);
  }
  return out;
}

// Which statements hold nothing the passes look for: those known before
// and not looked at, and those looked at where `held` is false.
void learn_clean(const StatementRanges& looked, const std::vector<bool>& held,
                 const std::vector<StatementKey>* statements, CleanStatements* clean, std::string_view passes) {
  if (!statements || !clean || looked.statements.size() != looked.ranges.size()) return;
  std::vector<std::uint64_t> now;
  now.reserve(statements->size());
  // Those looked at are those the set did not hold (or every one, for
  // other passes).
  std::vector<std::uint64_t> added;
  std::size_t next = 0;
  for (std::size_t i = 0; i < statements->size(); ++i) {
    if (next < looked.statements.size() && looked.statements[next] == i) {
      if (!held[next]) {
        now.push_back((*statements)[i].key);
        added.push_back((*statements)[i].key);
      }
      ++next;
      continue;
    }
    now.push_back((*statements)[i].key);
  }
  renew_clean(*clean, passes, std::move(now), added, false);
}
} // namespace

void check_comparisons_and_conditions(const NodeIndex& nodes, const semantic::SymbolTable& table,
                                      const ScopeFinder& scopes, DiagnosticList& out) {
  check_comparisons_and_conditions(nodes, table, scopes, nullptr, nullptr, out);
}

void check_comparisons_and_conditions(const NodeIndex& nodes, const semantic::SymbolTable& table,
                                      const ScopeFinder& scopes, const std::vector<StatementKey>* statements,
                                      CleanStatements* clean, DiagnosticList& out) {
  // A statement holds something to judge when it has a comparison of two
  // operands (judged against the symbol table, so every run) or a finding
  // of the other two checks (a function of its own nodes alone).
  static constexpr std::string_view kPasses = "PL404 PL400 PL403";
  const StatementRanges looked = unclean_ranges(nodes, statements, clean, kPasses);
  std::vector<bool> held(looked.ranges.size(), false);
  const std::vector<std::string> package_vars = use_vars_names(nodes);
  // Each kind's nodes in turn rather than all in walk order: two records
  // of this pass share a place, code and message only when they are the
  // same record, so the order they are made in never shows once the list
  // is sorted and rid of duplicates; and choosing the next of six lists
  // at every node cost more than the checks. Statement by statement, each
  // kind still comes in walk order.
  for (std::size_t r = 0; r < looked.ranges.size(); ++r)
    nodes.for_each_between<k::Binary>(looked.ranges[r].first, looked.ranges[r].second, [&](const parser::Node& node) {
      const auto* bin = node.kind.get_if<k::Binary>();
      if (!bin || (bin->op != "==" && bin->op != "!=") || !bin->left || !bin->right) return;
      held[r] = true;
      if (!maybe_undefined(*bin->left, table, scopes, package_vars) &&
          !maybe_undefined(*bin->right, table, scopes, package_vars))
        return;
      Diagnostic d = make_diagnostic(node.location, DiagnosticSeverity::Warning, "PL404",
                                     "Using '" + bin->op + "' with potentially undefined value -- use 'defined()' to check first",
                                     "Guard with 'defined($var)' or use the '//' (defined-or) operator");
      d.related_information.push_back({"Consider using 'defined' check or '//' operator", node.location});
      out.push_back(std::move(d));
    });
  for (std::size_t r = 0; r < looked.ranges.size(); ++r)
    nodes.for_each_between<k::FunctionCall>(looked.ranges[r].first, looked.ranges[r].second, [&](const parser::Node& node) {
      const auto* call = node.kind.get_if<k::FunctionCall>();
      if (!call || call->name != "open") return;
      const auto* args = call_arguments(*call);
      if (!args || args->size() < 2) return;
      const auto* id = (*args)[0].kind.get_if<k::Identifier>();
      if (!id || is_standard_handle(id->name)) return;
      held[r] = true;
      Diagnostic d = make_diagnostic(node.location, DiagnosticSeverity::Information, "PL400",
                                     "Use lexical filehandles instead of bareword filehandles",
                                     "Use lexical filehandle: open(my $fh, ... )");
      d.related_information.push_back(
          {"Bareword filehandles are global and can lead to accidental reuse across scopes", node.location});
      out.push_back(std::move(d));
    });
  // The four kinds' nodes merged in walk order, as one list would give them.
  for (std::size_t r = 0; r < looked.ranges.size(); ++r) {
    const std::size_t before = out.size();
    nodes.for_each_merged_between<k::If, k::While, k::For, k::StatementModifier>(
        looked.ranges[r].first, looked.ranges[r].second, [&](const parser::Node& node) {
          if (const auto* if_node = node.kind.get_if<k::If>()) {
            if (if_node->condition) check_assignment_in_condition(*if_node->condition, out);
            for (const auto& [condition, block] : if_node->elsif_branches) check_assignment_in_condition(condition, out);
          } else if (const auto* w = node.kind.get_if<k::While>()) {
            if (w->condition) check_assignment_in_condition(*w->condition, out);
          } else if (const auto* f = node.kind.get_if<k::For>()) {
            if (f->condition) check_assignment_in_condition(*f->condition, out);
          } else if (const auto* m = node.kind.get_if<k::StatementModifier>()) {
            if ((m->modifier == "if" || m->modifier == "unless" || m->modifier == "while" || m->modifier == "until") &&
                m->condition)
              check_assignment_in_condition(*m->condition, out);
          }
        });
    if (out.size() != before) held[r] = true;
  }
  learn_clean(looked, held, statements, clean, kPasses);
}

void check_format_strings(const parser::Node& root, DiagnosticList& out) {
  walk_node(root, [&out](const parser::Node& node) {
    if (const auto* call = node.kind.get_if<k::FunctionCall>()) {
      if (call->name == "printf" || call->name == "sprintf") check_format_args(call->name, call->args, node.location, out);
    } else if (const auto* ind = node.kind.get_if<k::IndirectCall>()) {
      if (ind->method == "printf") check_format_args(ind->method, ind->args, node.location, out);
    }
  });
}

void check_goto_labels(const NodeIndex& nodes, const semantic::SymbolTable& table, DiagnosticList& out) {
  nodes.for_each<k::Goto>([&](const parser::Node& node) {
    const auto* g = node.kind.get_if<k::Goto>();
    if (!g || !g->target) return;
    const auto* id = g->target->kind.get_if<k::Identifier>();
    if (!id || label_defined(table, id->name)) return;
    Diagnostic d = make_diagnostic(g->target->location, DiagnosticSeverity::Warning, "PL409",
                                   "Goto label '" + id->name + "' is not defined in this file",
                                   "Add a '" + id->name + ":' label or remove the goto");
    d.related_information.push_back(
        {"Define the label or use a dynamic goto form only when the target is known at runtime.", g->target->location});
    out.push_back(std::move(d));
  });
}

void check_loop_labels(const NodeIndex& nodes, const semantic::SymbolTable& table, DiagnosticList& out) {
  check_loop_labels(nodes, table, nullptr, nullptr, out);
}

void check_loop_labels(const NodeIndex& nodes, const semantic::SymbolTable& table,
                       const std::vector<StatementKey>* statements, CleanStatements* clean, DiagnosticList& out) {
  // A statement holds something to judge when a labelled loop control
  // lies outside every sub in it (judged against the symbol table's
  // labels, so every run).
  static constexpr std::string_view kPasses = "PL410";
  // Loop control finds its label on the call stack at run time: in a sub
  // (`last SKIP` in a helper Test::More's `SKIP:` block calls) it may leave
  // a loop of the caller, so only code outside every sub is checked. The
  // walk is pre-order, so the enclosing subs are a stack of spans, left
  // once a node starts at or past their end.
  std::vector<base::ByteSpan> subs;
  bool held = false;
  const auto visit = [&](const parser::Node& node) {
    while (!subs.empty() && subs.back().end <= node.location.start) subs.pop_back();
    if (node.kind.is<k::Subroutine>() || node.kind.is<k::Method>()) {
      subs.push_back(node.location);
      return;
    }
    const auto* lc = node.kind.get_if<k::LoopControl>();
    if (!lc || !lc->label || (lc->op != "next" && lc->op != "last" && lc->op != "redo")) return;
    if (!subs.empty()) return;
    held = true;
    if (label_defined(table, *lc->label)) return;
    Diagnostic d = make_diagnostic(node.location, DiagnosticSeverity::Warning, "PL410",
                                   "`" + lc->op + " " + *lc->label + "` references a label that is not defined in this file",
                                   "Define a `" + *lc->label + ":` label on the intended enclosing loop, or write `" +
                                       lc->op + ";` to target the innermost loop");
    d.related_information.push_back(
        {"Add a matching `LABEL:` on an enclosing loop, or drop the label to target the innermost loop.", node.location});
    out.push_back(std::move(d));
  };
  // Where no node starts before the one visited before it, a node passed
  // over pops nothing the next sub or loop control would not pop itself;
  // otherwise every node's start counts. A sub lies inside its top-level
  // statement, so each statement starts with none open.
  if (!nodes.starts_in_walk_order()) {
    walk_node(nodes.root(), visit);
    return;
  }
  const StatementRanges looked = unclean_ranges(nodes, statements, clean, kPasses);
  std::vector<bool> held_by(looked.ranges.size(), false);
  for (std::size_t r = 0; r < looked.ranges.size(); ++r) {
    held = false;
    subs.clear();
    nodes.for_each_merged_between<k::Subroutine, k::Method, k::LoopControl>(looked.ranges[r].first,
                                                                            looked.ranges[r].second, visit);
    held_by[r] = held;
  }
  learn_clean(looked, held_by, statements, clean, kPasses);
}

// A key written before `=>`. A list of triples or of key-value pairs mixed
// with other items also reads as a hash literal; only such a key is
// certainly a key.
static bool followed_by_fat_comma(std::string_view source, const parser::Node& key) {
  std::size_t i = key.location.end;
  while (i < source.size() && (source[i] == ' ' || source[i] == '\t' || source[i] == '\n' || source[i] == '\r')) ++i;
  return source.substr(std::min(i, source.size())).starts_with("=>");
}

// The key a quoted word stands for: 'May', "May" and May are one key.
// Text with anything perl would interpolate or unescape is kept as written.
static std::string_view key_value(std::string_view text) {
  if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front()) {
    const std::string_view inner = text.substr(1, text.size() - 2);
    if (inner.find_first_of("\\$@'\"") == std::string_view::npos) return inner;
  }
  return text;
}

void check_duplicate_hash_keys(const parser::Node& root, std::string_view source, DiagnosticList& out) {
  walk_node(root, [&out, source](const parser::Node& node) {
    const auto* hash = node.kind.get_if<k::HashLiteral>();
    if (!hash) return;
    std::unordered_map<std::string_view, base::ByteSpan> first;
    for (const auto& [key, value] : hash->pairs) {
      const std::string* written = nullptr;
      if (const auto* n = key.kind.get_if<k::Number>()) written = &n->value;
      else if (const auto* s = key.kind.get_if<k::String>()) written = &s->value;
      if (!written || !followed_by_fat_comma(source, key)) continue;
      const std::string_view value_of_key = key_value(*written);
      auto [it, fresh] = first.emplace(value_of_key, key.location);
      if (fresh) continue;
      const std::string text(value_of_key);
      Diagnostic d = make_diagnostic(key.location, DiagnosticSeverity::Warning, "PL408",
                                     "Duplicate hash key '" + text + "' -- only the last value will be used",
                                     "Remove the earlier '" + text + "' entry or rename this key");
      d.related_information.push_back({"Key '" + text + "' first defined here", it->second});
      out.push_back(std::move(d));
    }
  });
}

std::vector<std::pair<std::string, base::ByteSpan>> collect_use_statements(const NodeIndex& nodes) {
  std::vector<std::pair<std::string, base::ByteSpan>> out;
  nodes.for_each<k::Use>([&out](const parser::Node& node) {
    if (const auto* use = node.kind.get_if<k::Use>()) out.emplace_back(use->module, node.location);
  });
  return out;
}

} // namespace vandrel::ide::diagnostics
