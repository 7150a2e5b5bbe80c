// Strict and warnings: whether the file as a whole runs under them, pragmas
// that end with the phase block they sit in, misspelled pragma names.
#include "ide/diagnostics/lints/lints.hpp"
#include "ide/diagnostics/node_index.hpp"
#include "ide/diagnostics/messages.hpp"
#include "ide/diagnostics/walker.hpp"
#include "perl/pragmas/pragma_tracker.hpp"

#include <array>

namespace vandrel::ide::diagnostics {

namespace {

namespace k = parser::kinds;

// A top-level `use` of one of these turns on strict and warnings for the
// file, as perl shows by rejecting `package Foo; use M; $zz = 1;`.
constexpr std::array<std::string_view, 12> kStrictEnablingModules = {
    "Moo",         "Moose",        "Dancer2",      "Catalyst",       "Mojo::Base",        "Mojolicious",
    "Modern::Perl", "MooseX::StrictConstructor", "Moose::Role", "Mojolicious::Lite", "Role::Tiny", "common::sense"};

// The match is exact and case-sensitive, with no prefix rule: `Moose::Role` counts because it has
// its own entry, not because `Moose` does.
bool enables_strict(std::string_view module) {
  for (auto m : kStrictEnablingModules)
    if (m == module) return true;
  return false;
}

// Both flags start false, so a value-initialized pair (`return {}`) means that nothing is enabled.
struct PragmaPair {
  bool strict = false;
  bool warnings = false;
};

// What a list of statements turns on at its own level (nested blocks do not count).
PragmaPair pragmas_of_statements(const std::vector<parser::Node>& statements) {
  // Flags are set here but not cleared, so the order of statements does not matter: a `use strict`
  // at the end of the list counts as much as one at the start.
  PragmaPair p;
  for (const auto& s : statements) {
    const auto* use = s.kind.get_if<k::Use>();
    if (!use) continue;
    if (use->module == "strict") p.strict = true;
    else if (use->module == "warnings") p.warnings = true;
    else if (enables_strict(use->module)) p.strict = p.warnings = true;
  }
  return p;
}

// `1;` or another plain constant statement at the end of a module.
bool is_constant_statement(const parser::Node& s) {
  // The constant may sit inside an ExpressionStatement or be the statement node itself. `inner`
  // falls back to the node when there is no wrapper or the wrapper holds nothing, so it is not
  // null on the next line.
  const auto* e = s.kind.get_if<k::ExpressionStatement>();
  const parser::Node* inner = e && e->expression ? e->expression.get() : &s;
  return inner->kind.is<k::Number>() || inner->kind.is<k::String>();
}

// A top level holding only package blocks (each enabling the pragmas) and
// constants runs all its code under what the blocks enable.
PragmaPair package_block_file(const k::Program& program) {
  PragmaPair all{true, true};
  bool any_block = false;
  for (const auto& s : program.statements) {
    if (const auto* pkg = s.kind.get_if<k::Package>(); pkg && pkg->block) {
      const auto* block = pkg->block->kind.get_if<k::Block>();
      // A package body of another node kind can't be examined, so the whole file is treated as
      // enabling nothing.
      if (!block) return {};
      const PragmaPair p = pragmas_of_statements(block->statements);
      all.strict = all.strict && p.strict;
      all.warnings = all.warnings && p.warnings;
      any_block = true;
      continue;
    }
    if (s.kind.is<k::DataSection>() || is_constant_statement(s)) continue;
    return {};
  }
  return any_block ? all : PragmaPair{};
}

// One `use strict` or `use warnings` found inside a phase block. The names are copied, while the
// two spans become the range of the diagnostic and the range of its first related note.
struct PhaseScopedPragmaUse {
  std::string pragma;
  std::string phase;
  base::ByteSpan use_span;
  base::ByteSpan phase_span;
};

// Matches the upper-case spelling alone. A phase block with any other name is walked like an
// ordinary node and keeps the phase of whatever encloses it.
bool is_phase_keyword(std::string_view phase) {
  return phase == "BEGIN" || phase == "CHECK" || phase == "UNITCHECK" || phase == "INIT" || phase == "END";
}

// Depth-first walk that carries the innermost enclosing phase block. `phase` and `phase_span` are
// both unset outside such a block and are replaced together on entering one, so for a BEGIN nested
// in an END the record says BEGIN. `phase` points at the string in the tree node, which outlives
// the recursion.
void collect_phase_scoped_pragma_uses_inner(const parser::Node& node, const std::string* phase,
                                           std::optional<base::ByteSpan> phase_span,
                                           std::vector<PhaseScopedPragmaUse>& out, unsigned depth) {
  // Bounds the recursion on deeply nested trees; anything below the limit goes unreported.
  if (depth > kMaxLintDepth) return;
  if (const auto* use = node.kind.get_if<k::Use>(); use && (use->module == "strict" || use->module == "warnings")) {
    if (phase && phase_span) out.push_back({use->module, *phase, node.location, *phase_span});
    return;
  }
  if (const auto* pb = node.kind.get_if<k::PhaseBlock>(); pb && is_phase_keyword(pb->phase)) {
    // The nested block is entered directly so that it gets the new phase. If the parser gave no
    // span for the keyword, the whole phase block serves as the related location.
    if (pb->block)
      collect_phase_scoped_pragma_uses_inner(*pb->block, &pb->phase, pb->phase_span.value_or(node.location), out,
                                             depth + 1);
    return;
  }
  node.for_each_child([&](const parser::Node& child) {
    collect_phase_scoped_pragma_uses_inner(child, phase, phase_span, out, depth + 1);
  });
}

// The caller supplies the code, since the same text serves strict (PL502) and warnings (PL503).
Diagnostic phase_scoped_pragma_diagnostic(const PhaseScopedPragmaUse& use, std::string_view code) {
  const std::string& p = use.pragma;
  Diagnostic d = make_diagnostic(use.use_span, DiagnosticSeverity::Warning, code,
                                 "`use " + p + "` inside a " + use.phase + " block does not enable " + p +
                                     " for the rest of the file",
                                 "Move `use " + p + ";` to the top of the file");
  d.related_information.push_back({"Perl phase blocks are lexically scoped: `use " + p + "` only applies inside `" +
                                       use.phase + "` { ... }.",
                                   use.phase_span});
  // This advice concerns the file rather than one construct, so it carries the empty span at
  // offset 0.
  d.related_information.push_back({"Move `use " + p + ";` to file scope for file-wide effect.", {0, 0}});
  return d;
}

struct Misspelling {
  std::string_view wrong;
  std::string_view pragma;
};

constexpr Misspelling kMisspellings[] = {
    {"warnigns", "warnings"}, {"warnnigs", "warnings"}, {"warning", "warnings"},   {"warnins", "warnings"},
    {"warningss", "warnings"}, {"warrnings", "warnings"}, {"stirct", "strict"},    {"stict", "strict"},
    {"strct", "strict"},      {"srict", "strict"},       {"structs", "strict"},    {"strickt", "strict"},
    {"stricts", "strict"},    {"feaure", "feature"},     {"feture", "feature"},    {"featrue", "feature"},
    {"parnet", "parent"},     {"parrent", "parent"},     {"utf-8", "utf8"},        {"utf88", "utf8"},
    {"uft8", "utf8"},         {"basse", "base"},         {"bace", "base"},         {"costant", "constant"},
    {"consant", "constant"},  {"constanst", "constant"}, {"contstant", "constant"}, {"libb", "lib"},
    {"lbi", "lib"},           {"Carb", "Carp"},          {"Crap", "Carp"},
};

} // namespace

// Visits the Use nodes in the index and reports at most one PL111 for each, by exact lookup in the
// table.
void check_misspelled_pragmas(const NodeIndex& nodes, DiagnosticList& out) {
  nodes.for_each<k::Use>([&out](const parser::Node& node) {
    const auto* use = node.kind.get_if<k::Use>();
    if (!use) return;
    const std::string& m = use->module;
    // Version requirements such as `use v5.36` or `use 5.010` are not module names. Names starting
    // with `v` are skipped too, which loses nothing as long as no table entry starts with `v` or a
    // digit. The empty check must come first because `m[0]` is read next.
    if (!m.empty() && (m[0] == 'v' || (m[0] >= '0' && m[0] <= '9'))) return;
    for (const auto& entry : kMisspellings) {
      // Case matters here: `Crap` matches its entry but `crap` does not.
      if (entry.wrong != m) continue;
      const std::string wrong(entry.wrong);
      const std::string right(entry.pragma);
      Diagnostic d = make_diagnostic(node.location, DiagnosticSeverity::Warning, "PL111",
                                     "Did you mean 'use " + right + ";'? '" + wrong + "' is not a known pragma",
                                     "Replace 'use " + wrong + ";' with 'use " + right + ";'");
      d.related_information.push_back({"Replace '" + wrong + "' with '" + right + "'", node.location});
      out.push_back(std::move(d));
      return;
    }
  });
}

void check_strict_warnings(const NodeIndex& nodes, const perl::PragmaMap& map, DiagnosticList& out) {
  const parser::Node& root = nodes.root();
  const auto* program = root.kind.get_if<k::Program>();
  // A program without statements gets no advice. A root that is not a Program continues, with the
  // map as its sole source for the flags.
  if (program && program->statements.empty()) return;
  bool strict = false;
  bool warnings = false;
  // The state of the last map entry stands for the file. Any one of the three strict categories
  // counts as strict, so a file that has switched off just `refs` by then is not told to add `use
  // strict`. The empty check is needed because `back()` on an empty map is undefined.
  if (!map.empty()) {
    const perl::PragmaState& last = map.back().state;
    strict = last.strict_vars || last.strict_subs || last.strict_refs;
    warnings = last.warnings;
  }
  if (program) {
    // Looks at direct children of the program alone; an enabling module used inside a nested block
    // does not set the flags.
    for (const auto& s : program->statements)
      if (const auto* use = s.kind.get_if<k::Use>(); use && enables_strict(use->module)) strict = warnings = true;
    const PragmaPair blocks = package_block_file(*program);
    strict = strict || blocks.strict;
    warnings = warnings || blocks.warnings;
  }
  check_misspelled_pragmas(nodes, out);
  // Only a use inside a phase block is reported: without one, nothing is.
  std::vector<PhaseScopedPragmaUse> uses;
  // The index check spares files without phase blocks a full walk of the tree.
  if (nodes.holds<k::PhaseBlock>()) collect_phase_scoped_pragma_uses_inner(root, nullptr, std::nullopt, uses, 0);
  for (const auto& use : uses) {
    if (use.pragma == "strict" && !strict) out.push_back(phase_scoped_pragma_diagnostic(use, "PL502"));
    if (use.pragma == "warnings" && !warnings) out.push_back(phase_scoped_pragma_diagnostic(use, "PL503"));
  }
  if (!strict) {
    // The advice is about the whole file, so it is anchored at the empty span {0, 0}.
    Diagnostic d = make_diagnostic({0, 0}, DiagnosticSeverity::Warning, "PL100",
                                   "Consider adding 'use strict;' for better error checking",
                                   "Add 'use strict;' at the top of the file");
    d.related_information.push_back({std::string(kHintPrefix) + "Add 'use strict;' at the beginning of your script", {0, 0}});
    d.related_information.push_back(
        {std::string(kInfoPrefix) +
             "The 'use strict' pragma enforces good coding practices by requiring variable declarations, disabling "
             "barewords, and preventing symbolic references.",
         {0, 0}});
    out.push_back(std::move(d));
  }
  if (!warnings) {
    Diagnostic d = make_diagnostic({0, 0}, DiagnosticSeverity::Warning, "PL101",
                                   "Consider adding 'use warnings;' for better error detection",
                                   "Add 'use warnings;' at the top of the file");
    d.related_information.push_back(
        {std::string(kHintPrefix) + "Add 'use warnings;' at the beginning of your script", {0, 0}});
    d.related_information.push_back(
        {std::string(kInfoPrefix) +
             "The 'use warnings' pragma enables helpful warning messages about questionable constructs, uninitialized "
             "values, and deprecated features.",
         {0, 0}});
    out.push_back(std::move(d));
  }
}

// Builds an index for callers that have none. The temporary lives until the inner call returns, so
// the reference passed to it stays valid.
void check_strict_warnings(const parser::Node& root, const perl::PragmaMap& map, DiagnosticList& out) {
  check_strict_warnings(NodeIndex(root), map, out);
}

} // namespace vandrel::ide::diagnostics
