// The trust report's facts: the setup hints the settings call for and the
// index's state as the report words it.
#include <gtest/gtest.h>

#include "ide/reports/workspace_trust.hpp"

namespace vandrel::ide::reports {
namespace {

// Checks the hints drawn from the settings, the paths read from PERL5LIB, the wording and counts
// for the index states, and the roots and trace keys of the whole report. Settings and environment
// are plain objects filled by the tests. Hints are reduced to their codes, so one comparison pins
// both which hints appear and their order. The hint test changes a single config object step by
// step, and a field keeps its earlier value until it is assigned again, so moving a step changes
// what the later ones check.
std::vector<std::string> codes(const SetupHints& h) {
  std::vector<std::string> out;
  for (const auto& hint : h.hints) out.push_back(hint.code);
  return out;
}

TEST(WorkspaceTrustFacts, SetupHints) {
  config::WorkspaceConfig c;
  c.include_paths = {"lib", "t/lib", "local"};
  c.use_system_inc = false;
  SetupHints h = setup_hints(c, {});
  // `use_perl5lib` has not been assigned yet, so the second code also shows that it is on by
  // default. It fires because the PERL5LIB list passed in is empty.
  EXPECT_EQ(codes(h), (std::vector<std::string>{"perl_path_uses_path", "perl5lib_enabled_empty"}));
  EXPECT_FALSE(h.configured_perl_path);

  // A path of nothing but blanks counts as not configured and gives the same hint as an unset one.
  c.perl_path = "  \t ";
  c.include_paths = {"lib", " ", ""};
  c.use_perl5lib = false;
  c.use_system_inc = true;
  h = setup_hints(c, {});
  // The two blank include paths, " " and "", give one hint between them, not one each.
  EXPECT_EQ(codes(h), (std::vector<std::string>{"perl_path_uses_path", "include_path_empty_entry", "perl5lib_disabled",
                                                "system_inc_not_probed_by_report"}));
  config::Environment env;
  EXPECT_EQ(workspace_config_summary(c, env).perl_path, "  \t "); // shown unchanged

  c.perl_path = " /opt/perl ";
  c.include_paths.clear();
  c.use_perl5lib = true;
  c.use_system_inc = false;
  const std::vector<std::string> perl5lib = {"/p5"};
  h = setup_hints(c, perl5lib);
  EXPECT_EQ(codes(h), std::vector<std::string>{"include_paths_empty"});
  // The hint result carries the trimmed path, unlike the config summary above, which keeps the
  // blanks.
  EXPECT_EQ(h.configured_perl_path, "/opt/perl");
}

TEST(WorkspaceTrustFacts, Perl5lib) {
  config::Environment env;
  EXPECT_TRUE(perl5lib_paths(true, env).empty());
  // Splitting at ":" gives "/a", " /b ", "" and "/a" again. Trimming, dropping the empty part and
  // dropping the repeat leave "/a" and "/b" in first-seen order.
  env.set("PERL5LIB", "/a: /b ::/a");
  EXPECT_EQ(perl5lib_paths(true, env), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_TRUE(perl5lib_paths(false, env).empty());
  // A byte that is not valid UTF-8 leaves no path at all, not a repaired "/a".
  env.set("PERL5LIB", "/a\xff");
  EXPECT_TRUE(perl5lib_paths(true, env).empty());
}

TEST(WorkspaceTrustFacts, IndexStates) {
  using workspace::IndexPhase;
  struct Row {
    const char* name;
    workspace::IndexState state;
    const char* availability;
    const char* state_word;
    const char* reason;
    std::size_t file_count, symbol_count;
  };
  // Where the counts come from depends on the state. Ready supplies both (4 and 40), Building
  // supplies the files but takes the 7 symbols from the call, and Degraded takes the 3 files from
  // the call but supplies its own 30 symbols. With 10 of 10 files done, the reason drops its phase
  // in brackets.
  const std::vector<Row> rows = {
      {"ready", workspace::Ready{4, 40, {}}, "full", "ready", "ready", 4, 40},
      {"idle", workspace::Building{{}, 0, 0, IndexPhase::Idle}, "partial", "building", "index building (idle)", 0, 7},
      {"scanning", workspace::Building{{}, 1, 0, IndexPhase::Scanning}, "partial", "building",
       "index building (scanning workspace)", 1, 7},
      {"indexing, no total", workspace::Building{{}, 0, 0, IndexPhase::Indexing}, "partial", "building",
       "index building (indexing files)", 0, 7},
      {"indexing, all done", workspace::Building{{}, 10, 10, IndexPhase::Indexing}, "partial", "building",
       "index building", 10, 7},
      {"degraded", workspace::Degraded{workspace::ParseStorm{}, {}, 30}, "partial", "degraded", "index degraded", 3,
       30},
  };
  for (const auto& row : rows) {
    // The values 3, 7 and 2 differ from one another, so a swapped count shows up in the checks
    // below.
    const IndexSummary s = index_summary(row.state, 3, 7, 2, true);
    EXPECT_EQ(s.availability, row.availability) << row.name;
    EXPECT_EQ(s.state, row.state_word) << row.name;
    EXPECT_EQ(s.reason, row.reason) << row.name;
    EXPECT_EQ(s.file_count, row.file_count) << row.name;
    EXPECT_EQ(s.symbol_count, row.symbol_count) << row.name;
    EXPECT_EQ(s.indexed_file_count, 3u) << row.name;
    EXPECT_EQ(s.indexed_symbol_count, 7u) << row.name;
    EXPECT_EQ(s.pending_index_tasks, 2u) << row.name;
    EXPECT_TRUE(s.indexing_in_progress) << row.name;
  }
  // No coordinator: unavailable, the pending counter still shown.
  WorkspaceTrustInputs in;
  in.pending_index_tasks = 5;
  const auto report = workspace_trust_report(std::move(in), config::Environment());
  EXPECT_EQ(report.index.state, "unavailable");
  EXPECT_EQ(report.index.reason, "workspace feature unavailable");
  EXPECT_EQ(report.index.pending_index_tasks, 5u);
  EXPECT_TRUE(report.roots.empty());
}

TEST(WorkspaceTrustFacts, Roots) {
  WorkspaceTrustInputs in;
  in.root_path = "/srv/app";
  // This folder has no path, so it adds no root and the report falls back to `root_path`.
  in.folders.push_back({"file:///x", std::nullopt, std::nullopt, false, {}});
  EXPECT_EQ(workspace_trust_report(in, {}).roots, std::vector<std::string>{"/srv/app"});
  in.folders.push_back({"file:///b", std::nullopt, "/b", true, {}});
  in.folders.push_back({"file:///b2", std::nullopt, "/b", false, {}});
  const auto r = workspace_trust_report(in, {});
  // Once a folder has a path, `root_path` is no longer listed. Two folders sharing "/b" give it
  // twice, since roots are not deduplicated, and the folder without a path still counts among the
  // three folders.
  EXPECT_EQ(r.roots, (std::vector<std::string>{"/b", "/b"}));
  EXPECT_EQ(r.folders.size(), 3u);
  EXPECT_TRUE(r.folders[1].project_config_present);
  // Keys come back in byte order, capitals first, and "Hover" and "hover" remain separate keys.
  in.decision_trace_keys = {"hover", "Hover", "completion"};
  EXPECT_EQ(workspace_trust_report(in, {}).decision_trace_keys,
            (std::vector<std::string>{"Hover", "completion", "hover"}));
}

} // namespace
} // namespace vandrel::ide::reports
