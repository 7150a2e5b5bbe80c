// The gathering of one request's code actions (see provider.hpp).
#include "ide/code_actions/provider.hpp"

#include "ide/code_actions/critic_fixes.hpp"
#include "ide/code_actions/quick_fixes.hpp"
#include "ide/code_actions/strict_check.hpp"
#include "ide/code_actions/text_scan.hpp"
#include "ide/diagnostics/provider.hpp"
#include "parser/parse.hpp"
#include "semantic/scope/scope_issue.hpp"
#include "ide/testing/test_skeleton.hpp"
#include "parser/syntax/node.hpp"

#include <algorithm>
#include <string>

namespace vandrel::ide::code_actions {

bool compiles_under_strict(std::string_view text) {
  // The scope analysis of the text as it would read with the pragma: an
  // undeclared variable or a bareword there is a compile error.
  const std::string with_strict = "use strict;\n" + std::string(text);
  const auto parsed = parser::parse(with_strict);
  // What the scope analysis lets pass: barewords perl does not quote and
  // strings used as references.
  if (strict_hazard(with_strict, parsed.tree)) return false;
  std::vector<semantic::ScopeIssue> issues;
  diagnostics::ProviderOptions options;
  // The diagnostics call in the loop header fills `issues` as a side result, so the list may be
  // read only after that call; the final check depends on this order.
  options.scope_issues_out = &issues;
  for (const auto& d : diagnostics::DiagnosticsProvider::get_diagnostics_with_path_and_semantics_impl(
           parsed.tree, parsed.errors, with_strict, options))
    if (d.code == "PL103" || d.code == "PL109") return false;
  // A variable a `use` might export is no declaration perl is sure of: few
  // modules export variables unasked, and a module with an `import` of its
  // own may export nothing at all.
  return std::none_of(issues.begin(), issues.end(), [](const semantic::ScopeIssue& i) {
    return i.kind == semantic::ScopeIssueKind::UndeclaredVariable;
  });
}

// PL100 and PL101 raise their needs separately, and only strict can be withdrawn again. For a text
// with both codes that would not compile under strict, the result is strict false and warnings
// true.
PragmaNeeds pragma_needs(const std::vector<QuickFixDiagnostic>& diagnostics, std::string_view text,
                         std::optional<bool> compiles) {
  PragmaNeeds needs;
  for (const auto& d : diagnostics) {
    if (d.code == "PL100") needs.strict = true;
    if (d.code == "PL101") needs.warnings = true;
  }
  // A verdict given in `compiles` is taken as it is. The costly second parse runs only when PL100
  // was reported and no verdict came with the call.
  if (needs.strict && !(compiles ? *compiles : compiles_under_strict(text))) needs.strict = false;
  return needs;
}

std::vector<CodeAction> pragma_actions(std::string_view text, const parser::Node* root, PragmaNeeds needs) {
  std::vector<CodeAction> out;
  const PragmaPlace place = pragma_place(text, root);
  const std::string lead = place.needs_line_break ? "\n" : "";
  const auto make = [&](std::string title, std::string line, std::string_view code) {
    CodeAction a;
    a.title = std::move(title);
    a.kind = CodeActionKind::QuickFix;
    a.diagnostics.emplace_back(code);
    a.is_preferred = true;
    a.edits.push_back({place.offset, place.offset, lead + line});
    out.push_back(std::move(a));
  };
  if (needs.strict) make("Add use strict;", "use strict;\n", "PL100");
  if (needs.warnings) make("Add use warnings;", "use warnings;\n", "PL101");
  return out;
}

// The order of the result is fixed: fixes in the order of the diagnostics, then the shebang fix,
// the refactorings and the modernizing actions. A null `in.root` is allowed and only leaves out
// the refactorings made here.
std::vector<CodeAction> core_code_actions(const CodeActionInputs& in, PragmaNeeds needs,
                                          const std::vector<CodeAction>* refactorings) {
  std::vector<CodeAction> out;
  for (const QuickFixDiagnostic& d : in.diagnostics) {
    if (!d.code) continue;
    std::vector<CodeAction> found;
    // When the need was withdrawn, a PL100 falls through to the branch below and is treated like
    // any other diagnostic, range test included.
    if ((*d.code == "PL100" && needs.strict) || (*d.code == "PL101" && needs.warnings)) {
      // The whole file's fact: answered wherever the cursor is, at the
      // pragma place.
      const bool strict = *d.code == "PL100";
      const std::string line = strict ? "use strict;\n" : "use warnings;\n";
      const PragmaPlace place = pragma_place(in.text, in.root);
      CodeAction a;
      a.title = strict ? "Add 'use strict'" : "Add 'use warnings'";
      a.diagnostics.push_back(*d.code);
      a.is_preferred = true;
      a.edits.push_back({place.offset, place.offset, (place.needs_line_break ? "\n" : "") + line});
      found.push_back(std::move(a));
    } else if (diagnostic_touches(d.start, d.end, in.start, in.end)) {
      found = quick_fixes_for_diagnostic(in.text, in.root, d);
    }
    for (auto& a : found) out.push_back(std::move(a));
  }
  if (auto shebang = shebang_fix(in.text, in.start)) out.push_back(std::move(*shebang));
  // Null means not made yet, while an empty list means made with nothing found, so the latter is
  // not worked out again.
  if (refactorings)
    out.insert(out.end(), refactorings->begin(), refactorings->end());
  else if (in.root)
    for (auto& a : enhanced_refactoring_actions(in.text, *in.root, in.start, in.end, needs)) out.push_back(std::move(a));
  for (auto& a : modernize_actions(in.text, in.root, needs)) out.push_back(std::move(a));
  return out;
}

CodeActionSet collect_code_actions(const CodeActionInputs& in) {
  CodeActionSet set;
  PragmaNeeds needs = pragma_needs(in.diagnostics, in.text, in.compiles_under_strict);
  needs.utf8_source = in.utf8_source;
  set.pragma = pragma_actions(in.text, in.root, needs);
  if (!in.root) return set;
  set.server = server_quick_fixes(in.text, in.root, in.start, in.end, in.diagnostics);
  // The core provider's list holds the refactorings too: made once.
  set.refactorings = enhanced_refactoring_actions(in.text, *in.root, in.start, in.end, needs);
  set.core = core_code_actions(in, needs, &set.refactorings);
  // This runs after the server and core lists are complete, since a critic action is dropped when
  // either already holds its title. Titles alone are compared, not edits.
  for (auto& a : critic_fix_actions(in.text, *in.root, in.diagnostics, in.start, in.end, in.scope_issues, in.symbols)) {
    const auto same_title = [&](const CodeAction& b) { return b.title == a.title; };
    if (std::any_of(set.server.begin(), set.server.end(), same_title) ||
        std::any_of(set.core.begin(), set.core.end(), same_title))
      continue;
    set.critic.push_back(std::move(a));
  }
  if (!in.tests) set.tests = test_targets(*in.root);
  return set;
}

// Walks the whole tree, whatever range was requested; subroutines listed under the name
// "anonymous" get no test, as a generated test calls its target by name.
std::vector<TestTarget> test_targets(const parser::Node& root) {
  std::vector<TestTarget> out;
  const testing::TestGenerator generator;
  for (const auto& sub : testing::TestGenerator::find_subroutines(root)) {
    if (sub.name == "anonymous") continue;
    out.push_back({sub.name, generator.generate_test(sub.name, sub.parameter_count)});
  }
  return out;
}

} // namespace vandrel::ide::code_actions
