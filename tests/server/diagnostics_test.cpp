// A critic finding that states, at the same place, the fact a lint states
// there is folded into that lint: the editor hears it once, with the
// stronger severity, the critic's rule kept among the lint's codes. Findings
// of the same rules elsewhere, with no lint there, stand.
#include "server/core.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server/features/diagnostics.hpp"
#include "support/core_fixture.hpp"

namespace vandrel::server {
namespace {

namespace dx = ide::diagnostics;

// "CODE line" for the lints, and the critic rules with their lines.
std::vector<std::string> rows(const DocumentFindings& findings) {
  std::vector<std::string> out;
  for (const auto& d : findings.native) {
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
  const auto bareword = std::find_if(findings.native.begin(), findings.native.end(),
                                     [](const dx::Diagnostic& d) { return d.code == "PL400"; });
  ASSERT_NE(bareword, findings.native.end());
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

} // namespace
} // namespace vandrel::server
