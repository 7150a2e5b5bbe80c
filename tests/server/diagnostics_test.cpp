// A critic finding that states, at the same place, the fact a lint states
// there is folded into that lint: the editor hears it once, with the
// stronger severity, the critic's rule kept among the lint's codes. Findings
// of the same rules elsewhere, with no lint there, stand.
#include "server/core.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "parser/parse.hpp"
#include "server/features/diagnostics.hpp"
#include "support/core_fixture.hpp"

namespace vandrel::server {
namespace {

namespace dx = ide::diagnostics;

// "CODE line" for the lints, and the critic rules with their lines.
std::vector<std::string> rows(const DocumentFindings& findings) {
  std::vector<std::string> out;
  for (const auto& d : findings.native_list()) {
    std::string row = d.code.value_or("?");
    for (const auto& c : d.related_codes) row += " +" + c;
    out.push_back(row);
  }
  for (const auto& f : findings.native_critic) out.push_back(f.rule_id + " line " + std::to_string(f.range.start.line));
  return out;
}

DocumentFindings pulled(std::string_view source) {
  test::CoreWorkspace ws(source);
  auto answer = ws.core().pull_diagnostics({ws.uri("a.pl"), std::nullopt});
  EXPECT_EQ(answer.kind, PulledDiagnostics::Kind::Full);
  return std::move(answer.findings);
}

TEST(CriticFold, FindingsOfTheLintsFactsAtTheLintsPlaceFoldIntoThem) {
  const auto findings = pulled("--- a.pl\n"
                               "use strict;\nuse warnings;\n"
                               "open(FH, \"ls * |\");\n"        // two-argument pipe open on a bareword handle
                               "my $x = shift;\n"
                               "print \"u\" if $x == undef;\n" // comparison with undef
                               "exec('y;');\n"                  // the system rule says exec too
                               "print qx(ls);\n");               // no lint for qx
  EXPECT_EQ(rows(findings), (std::vector<std::string>{
                                "PL401 +native.io.two_arg_open",
                                "PL605 +native.io.pipe_open",
                                "PL400 +native.io.bareword_filehandle",
                                "PL404 +native.common.undef_comparison",
                                "PL604 +native.security.system_exec",
                                "native.io.unchecked_open_close line 2",
                                "native.security.qx_readpipe line 6",
                            }));
  // The bareword lint is information; the critic's finding of it a warning.
  const auto bareword = std::find_if(findings.native_list().begin(), findings.native_list().end(),
                                     [](const dx::Diagnostic& d) { return d.code == "PL400"; });
  ASSERT_NE(bareword, findings.native_list().end());
  EXPECT_EQ(bareword->severity, dx::DiagnosticSeverity::Warning);
}

TEST(CriticFold, EachFindingFoldsIntoTheLintAtItsPlace) {
  // Two calls, two lints: each critic finding folds into the lint of its
  // own line, never both into the first.
  const auto findings = pulled("--- a.pl\n"
                               "use strict;\nuse warnings;\n"
                               "system('a;');\nsystem('b;');\n");
  EXPECT_EQ(rows(findings), (std::vector<std::string>{
                                "PL603 +native.security.system_exec",
                                "PL603 +native.security.system_exec",
                            }));
}

// The provider's list is kept for code actions as the provider made it: an
// answer with a critic finding to fold copies it first, one with none
// shares it, and either way a code action at that version reads the list
// a run of its own would make.
TEST(CriticFold, CodeActionsReadTheProvidersListBeforeAnyFold) {
  struct Case {
    std::string_view name;
    std::string_view source;
    bool folds;
  };
  const Case cases[] = {
      {"critic findings fold into lints", "--- a.pl\nuse strict;\nuse warnings;\nsystem('a;');\nopen(FH, \"ls |\");\n",
       true},
      {"dead code only", "--- a.pl\npackage Only;\nuse strict;\nuse warnings;\nsub unused { return 1 }\n1;\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::CoreWorkspace ws(c.source);
    const std::string uri = ws.uri("a.pl");
    auto answer = ws.core().pull_diagnostics({uri, std::nullopt});
    ASSERT_EQ(answer.kind, PulledDiagnostics::Kind::Full);
    const DocumentFindings& findings = answer.findings;
    const auto folded = std::count_if(findings.native_list().begin(), findings.native_list().end(),
                                      [](const dx::Diagnostic& d) { return !d.related_codes.empty(); });
    EXPECT_EQ(folded > 0, c.folds);
    const bool critic_silent =
        findings.native_critic.empty() && findings.builtin_critic.empty() && findings.external.empty();
    EXPECT_EQ(critic_silent, !c.folds);
    EXPECT_EQ(findings.shared_native != nullptr, critic_silent);
    EXPECT_FALSE(findings.native_list().empty());
    // Kept for this very snapshot: read, not made again.
    const dx::DiagnosticList kept = ws.core().code_action_diagnostics(uri, *findings.doc);
    // A run of its own, on an equal snapshot under another tree.
    documents::DocumentSnapshot fresh_doc;
    fresh_doc.version = findings.doc->version;
    fresh_doc.text = findings.doc->text;
    fresh_doc.line_starts = findings.doc->line_starts;
    fresh_doc.ast = std::make_shared<parser::Node>(parser::parse(fresh_doc.text).tree);
    const dx::DiagnosticList fresh = ws.core().code_action_diagnostics(uri, fresh_doc);
    EXPECT_EQ(kept, fresh);
    if (!c.folds) {
      EXPECT_EQ(kept, findings.native_list());
    }
    for (const auto& d : kept) EXPECT_TRUE(d.related_codes.empty()) << d.message;
  }
}

} // namespace
} // namespace vandrel::server
