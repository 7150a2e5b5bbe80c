// A critic finding that states, at the same place, the fact a lint states
// there is folded into that lint: the editor hears it once, with the
// stronger severity, the critic's rule kept among the lint's codes. Findings
// of the same rules elsewhere, with no lint there, stand.
#include "server/core.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "config/settings/workspace_config.hpp"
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


// Module lookups measure their budget on wall-clock time. The clock below
// jumps forward `g_jump` on each of its next `g_stalls` readings: a lookup
// then runs out of time as one descheduled on a busy machine does, with no
// sleep and no race.
std::atomic<int> g_stalls{0};
std::atomic<std::int64_t> g_jump_ms{0};
std::atomic<std::int64_t> g_offset_ms{0};

std::chrono::steady_clock::time_point stalling_clock() {
  if (g_stalls.load() > 0) {
    --g_stalls;
    g_offset_ms += g_jump_ms.load();
  }
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(g_offset_ms.load());
}

// "CODE start message" of each native finding.
std::vector<std::string> finding_rows(const DocumentFindings& findings) {
  std::vector<std::string> out;
  for (const auto& d : findings.native_list())
    out.push_back(d.code.value_or("?") + " " + std::to_string(d.range.start) + " " + d.message);
  return out;
}

// A set made while a module lookup was held back equals the set of a run
// whose lookups all answered in time: a lookup that runs out of its budget
// is asked again, so the document's own package module (which may declare
// globals with `use vars`) or a module it uses, once found or known
// missing, is read as on an idle machine. Only a lookup still out of time
// past the run's patience counts as "not known" (and may export anything).
TEST(ModuleLookups, ALookupHeldBackIsAskedAgainRatherThanTakenAsUnknown) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("vandrel-lookups-" + std::to_string(::getpid()));
  fs::create_directories(root / "lib" / "Uses");
  std::ofstream(root / "lib" / "Uses" / "Nothing.pm") << "package Uses::Nothing;\nsub import {}\n1;\n";
  const std::string source = "--- a.pl\n"
                             "package Bench::Missing;\n"
                             "use strict;\nuse warnings;\n"
                             "use Uses::Nothing;\n"
                             "sub total { my $value = 1; return $valu; }\n"
                             "1;\n";
  const auto pulled_with = [&](int stalls, std::int64_t jump_ms) {
    g_stalls = stalls;
    g_jump_ms = jump_ms;
    g_offset_ms = 0;
    CoreOptions options = test::CoreWorkspace::options();
    options.module_lookup_clock = &stalling_clock;
    options.config->set_root_path(root.string());
    options.config->with_workspace_config([&](config::WorkspaceConfig& w) {
      w.include_paths = {(root / "lib").string()};
      w.set_use_system_inc(false);
      w.set_use_perl5lib(false);
    });
    test::CoreWorkspace ws(source, std::move(options));
    auto answer = ws.core().pull_diagnostics({ws.uri("a.pl"), std::nullopt});
    EXPECT_EQ(answer.kind, PulledDiagnostics::Kind::Full);
    return finding_rows(answer.findings);
  };
  const auto has_undeclared = [](const std::vector<std::string>& rows) {
    return std::any_of(rows.begin(), rows.end(), [](const std::string& r) { return r.starts_with("PL103 "); });
  };
  const std::vector<std::string> in_time = pulled_with(0, 0);
  ASSERT_TRUE(has_undeclared(in_time));
  struct Case {
    std::string_view name;
    int stalls;
    std::int64_t jump_ms;
  };
  // Each lookup reads the clock when it starts and before each include
  // root; the run reads it once before its first lookup.
  const Case cases[] = {
      {"the first lookup's budget lost once", 3, 100},
      {"several lookups held back in turn", 8, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pulled_with(c.stalls, c.jump_ms), in_time);
    EXPECT_EQ(g_stalls.load(), 0) << "the clock was not read as often as the case assumes";
  }
  // A file system that stays stuck: the run ends, bounded, and takes the
  // modules it could not search as unknown.
  EXPECT_FALSE(has_undeclared(pulled_with(1000, 1000)));
  std::error_code ec;
  fs::remove_all(root, ec);
}

// The byte offset `at` of `text` as a protocol position (ASCII text).
documents::LspPosition position_at(std::string_view text, std::size_t at) {
  const std::size_t line_start = text.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t column = line_start == std::string_view::npos || at == 0 ? at : at - line_start - 1;
  return {static_cast<std::uint32_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')),
          static_cast<std::uint32_t>(column)};
}

// A document edited between runs: each run takes the keys of the statements
// its tree kept from the run before (as the document's record of its
// changes tells) and hashes the rest, and its findings equal those of a
// fresh open of the same text. Edits before, inside and after the kept
// statements, in a heredoc's body (which lies outside its statement), two
// edits between runs, and a document closed and opened again. Some edits
// make or break a word a whole-file pass needs before it runs at all (the
// export list POD coverage reads, an eval for the stale-error rule, a
// critic suppression mark), so the critic's findings are compared too.
TEST(StatementKeyReuse, FindingsAfterEachEditEqualAFreshOpen) {
  std::string text = "package Keys;\nuse strict;\nuse warnings;\n\n";
  for (int i = 0; i < 12; ++i) {
    const std::string n = std::to_string(i);
    text += "sub s" + n + " {\n    my ($self, %args) = @_;\n    my $value = $args{k" + n + "} // 'd';\n"
            "    return $value;\n}\n\n";
  }
  text += "my $name = 'x';\nprint <<\"EOT\";\nHello $name\nEOT\n1;\n";
  struct Edit {
    std::string_view name;
    std::string_view find; // the edit is at its first occurrence past `after`
    std::string_view after;
    std::size_t skip;      // bytes of `find` kept before the edit
    std::size_t remove;
    std::string_view insert;
    bool run_after = true; // false: the next edit comes before the next run
  };
  const Edit edits[] = {
      {"breaks a middle sub", "return $value;", "sub s6 ", 12, 0, "+"},
      {"mends it", "return $valu+e;", "sub s6 ", 12, 1, ""},
      {"inside the first statement", "package Keys;", "", 8, 4, "Key"},
      {"inside the last sub", "return $value;", "sub s11 ", 11, 0, "$"},
      {"a heredoc's body", "Hello $name", "", 6, 0, "$nobody "},
      {"a new sub, then an edit before it", "sub s3 ", "", 0, 0, "sub added { return $undeclared; }\n", false},
      {"... run after both", "return $value;", "sub s1 ", 7, 0, "0 + "},
      {"a sub taken away", "sub s9 ", "", 0, 0, "1;\n"},
      {"an export list", "my $name", "", 0, 0, "our @ISA = ('Exporter');\nour @EXPORT = qw(s1 s2);\n"},
      {"@ISA loses a letter", "@ISA", "", 3, 1, ""},
      {"Exporter split", "'Exporter'", "", 4, 0, " "},
      {"Exporter joined again", "'Exp orter'", "", 4, 1, ""},
      {"an eval and a read of its error", "my $name", "", 0, 0, "eval { s1() };\nif ($@) { s2() }\n"},
      {"a suppression mark", "eval {", "", 0, 0, "## no critic (native.common.stale_dollar_at)\n"},
      {"the mark loses a hash", "## no critic", "", 0, 1, ""},
      {"the eval misspelled", "eval {", "", 2, 1, ""},
      {"and mended", "evl {", "", 2, 0, "a"},
      {"a sub a string eval defines, used bare", "my $name", "", 0, 0, "eval 'sub made { 1 }';\nmy $made = made;\n"},
      {"that eval misspelled", "eval 'sub made", "", 2, 1, ""},
      {"at the very start", "package Key;", "", 0, 0, "# eval\n"},
      {"at the very end", "1;\n", "EOT\n", 3, 0, "# with <<\n"},
  };
  test::CoreWorkspace ws(std::string("--- a.pl\n") + text);
  const std::string uri = ws.uri("a.pl");
  const auto findings_of = [](test::CoreWorkspace& w, const std::string& u) {
    auto answer = w.core().pull_diagnostics({u, std::nullopt});
    EXPECT_EQ(answer.kind, PulledDiagnostics::Kind::Full);
    std::vector<std::string> rows = finding_rows(answer.findings);
    for (const auto& f : answer.findings.native_critic) rows.push_back(f.rule_id + " " + std::to_string(f.range.start.byte));
    return rows;
  };
  const auto fresh_findings = [&](const std::string& t) {
    test::CoreWorkspace fresh(std::string("--- a.pl\n") + t);
    return findings_of(fresh, fresh.uri("a.pl"));
  };
  ASSERT_EQ(findings_of(ws, uri), fresh_findings(text));
  std::int64_t version = 1;
  for (const auto& e : edits) {
    SCOPED_TRACE(e.name);
    const std::size_t from = text.find(e.after);
    ASSERT_NE(from, std::string::npos);
    const std::size_t found = text.find(e.find, from);
    ASSERT_NE(found, std::string::npos);
    const std::size_t at = found + e.skip;
    documents::ContentChange change{documents::LspRange{position_at(text, at), position_at(text, at + e.remove)},
                                    std::string(e.insert)};
    text.replace(at, e.remove, e.insert);
    auto outcome = ws.core().did_change({uri, ++version, std::vector<documents::ContentChange>{change}});
    ASSERT_EQ(outcome.status, SyncStatus::Parsed);
    ws.core().settle_change(uri, std::move(outcome));
    ASSERT_EQ(ws.snapshot("a.pl")->text, text);
    if (e.run_after) {
      EXPECT_EQ(findings_of(ws, uri), fresh_findings(text));
    }
  }
  // Opened again: its generations count from the start, and nothing of the
  // earlier opening's keys is taken.
  const std::string reopened = text;
  ws.core().did_close(uri);
  ws.core().did_open({uri, reopened, 1, "perl"});
  const std::size_t at = text.find("return $value;") + 7;
  text.insert(at, "$x + ");
  auto outcome = ws.core().did_change(
      {uri, 2, std::vector<documents::ContentChange>{{documents::LspRange{position_at(reopened, at), position_at(reopened, at)}, "$x + "}}});
  ASSERT_EQ(outcome.status, SyncStatus::Parsed);
  ws.core().settle_change(uri, std::move(outcome));
  EXPECT_EQ(findings_of(ws, uri), fresh_findings(text));
}

} // namespace
} // namespace vandrel::server
