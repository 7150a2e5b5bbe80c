// A checkout's perlcritic profile: what the filter keeps and drops, where a
// workspace profile is looked for, and the installed perlcritic run with the
// filtered copy (it must accept it and run nothing the checkout named).
#include "tools/perlcritic_profile.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/temp_dir.hpp"
#include "tools/child_process.hpp"

namespace vandrel::tools {
namespace {
namespace fs = std::filesystem;
using test_support::TempDir;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

TEST(PerlcriticProfile, KeepsSeverityThemesAndCoreParametersOnly) {
  // Both commands write MARK in their values, so a single row for that word shows that neither
  // value got through under any key.
  const std::string profile =
      "# a comment\n"
      "severity = 2\n"
      "theme = core\n"
      "exclude = ProhibitMagicNumbers\n"
      "pager = touch MARK\n"
      "verbose = 1\n"
      "[Documentation::PodSpelling]\n"
      "spell_command = touch MARK\n"
      "stop_words_file = /etc/passwd\n"
      "stop_words = foo bar\n"
      "[Perl::Critic::Policy::Modules::ProhibitEvilModules]\n"
      "modules_file = ../../secret\n"
      "modules = Evil\n"
      "[CodeLayout::RequireTidyCode]\n"
      "perltidyrc = /home/someone/.perltidyrc\n"
      "[-ValuesAndExpressions::ProhibitMagicNumbers]\n"
      "[Third::Party::Policy]\n"
      "command_line = rm -rf /\n"
      "[Bad Name; touch]\n"
      "anything = 1\n";
  const auto out = filter_perlcritic_profile(profile);
  struct Row {
    const char* text;
    bool kept;
  };
  // Rows are substring searches over the whole filtered text. Kept lines are spelt out to their
  // line feed, while dropped ones give only the key or a part of the value, so any trace of them
  // fails. An unknown but well-formed policy keeps its header and loses its parameter; the
  // malformed header goes together with the parameter below it.
  const Row rows[] = {
      {"severity = 2\n", true},
      {"theme = core\n", true},
      {"exclude = ProhibitMagicNumbers\n", true},
      {"pager", false},
      {"verbose", false},
      {"[Documentation::PodSpelling]\n", true},
      {"spell_command", false},
      {"stop_words_file", false},
      {"stop_words = foo bar\n", true},
      {"[Perl::Critic::Policy::Modules::ProhibitEvilModules]\n", true},
      {"modules_file", false},
      {"modules = Evil\n", true},
      {"perltidyrc", false},
      {"[-ValuesAndExpressions::ProhibitMagicNumbers]\n", true},
      {"[Third::Party::Policy]\n", true},
      {"command_line", false},
      {"Bad Name", false},
      {"anything", false},
      {"MARK", false},
      {"/etc/passwd", false},
  };
  for (const auto& r : rows) EXPECT_EQ(contains(out.text, r.text), r.kept) << r.text << "\n--- filtered:\n" << out.text;
  EXPECT_FALSE(out.dropped.empty());
  // The short name and the one with the Perl::Critic::Policy:: prefix must both be recognised.
  EXPECT_TRUE(is_core_perlcritic_policy("Documentation::PodSpelling"));
  EXPECT_TRUE(is_core_perlcritic_policy("Perl::Critic::Policy::Variables::ProhibitPunctuationVars"));
  EXPECT_FALSE(is_core_perlcritic_policy("Third::Party::Policy"));
}

TEST(PerlcriticProfile, WorkspaceProfileLookup) {
  TempDir outside("critic-outside");
  outside.write("profile", "severity = 1\n");
  // The workspace sits inside a folder with a profile of its own, so a search that climbs past the
  // root would find that one and fail the "plain" row.
  TempDir above("critic-above");
  above.write(".perlcriticrc", "severity = 1\n"); // the directory holding the workspace
  const fs::path ws = above / "ws";
  fs::create_directories(ws / "lib/deep");
  std::ofstream(ws / "lib/.perlcriticrc") << "severity = 4\n";
  fs::create_directories(ws / "linked");
  // The link's target exists and is a readable profile, so the refusal comes from its being a
  // link, not from a dangling path.
  fs::create_symlink(outside / "profile", ws / "linked/.perlcriticrc");
  fs::create_directories(ws / "plain");

  struct Row {
    const char* name;
    fs::path document;
    std::optional<fs::path> found;
    bool refused;
  };
  // None of the documents is created: the lookup has to work from the path alone. Only the link
  // row expects a refusal; the last two expect neither a path nor a refusal, which keeps "nothing
  // found" apart from "found but not accepted".
  const Row rows[] = {
      {"found in the directory above the document", ws / "lib/deep/A.pm", ws / "lib/.perlcriticrc", false},
      {"a link is refused", ws / "linked/A.pm", std::nullopt, true},
      {"none up to the root; the one above it is not taken", ws / "plain/A.pm", std::nullopt, false},
      {"a document outside the workspace gets none", above / "Other.pm", std::nullopt, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto got = find_workspace_perlcritic_profile(ws, r.document);
    EXPECT_EQ(got.path.has_value(), r.found.has_value());
    // A mismatch in presence is already reported above; this guard only keeps an empty optional
    // from being dereferenced.
    if (got.path && r.found) {
      // Compared in canonical form, since the temporary directory may itself be reached through a
      // link.
      EXPECT_EQ(fs::canonical(*got.path), fs::canonical(*r.found));
    }
    EXPECT_EQ(got.refusal.has_value(), r.refused);
  }
}

TEST(PerlcriticProfile, PrivateCopyIsRemovedWithItsOwner) {
  // Declared outside the block so that the folder's path is still known once the profile's owner
  // is gone.
  fs::path dir;
  {
    auto written = PrivateProfile::write("severity = 3\n");
    ASSERT_TRUE(written.has_value()) << written.error();
    dir = written->path().parent_path();
    // Masking with perms::all leaves the nine permission bits, which must be exactly 0700: a
    // set-group-ID bit taken from the parent folder does not matter, but any access for group or
    // others fails.
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    std::ifstream in(written->path());
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "severity = 3");
  }
  EXPECT_FALSE(fs::exists(dir));
}

// The real perlcritic, given the filtered copy, runs the kept policies and
// nothing the profile named.
TEST(PerlcriticProfile, InstalledPerlcriticAcceptsTheFilteredCopy) {
  const auto perlcritic = find_on_path("perlcritic", std::getenv("PATH") ? std::getenv("PATH") : "");
  if (perlcritic.empty()) GTEST_SKIP() << "perlcritic not installed";
  TempDir dir("critic-run");
  const fs::path marker = dir / "MARK";
  // Severity 1 reports violations of every severity. The spell command would create the marker
  // file, and the complexity limit of 1 is low enough for the small sub below to break it.
  const std::string hostile = "severity = 1\n"
                              "[Documentation::PodSpelling]\n"
                              "spell_command = touch " + marker.string() + "\n"
                              "[Subroutines::ProhibitExcessComplexity]\n"
                              "max_mccabe = 1\n"
                              "[-CodeLayout::RequireTidyCode]\n";
  const auto filtered = filter_perlcritic_profile(hostile);
  // `copy` owns the file perlcritic reads, so it has to stay alive until the run is over.
  auto copy = PrivateProfile::write(filtered.text);
  ASSERT_TRUE(copy.has_value());
  // The sub's one conditional gives it a complexity of 2, over the limit of 1. The POD after
  // __END__ gives the spelling policy text to hand to its command; without it the marker could be
  // missing for the wrong reason.
  const std::string code = "package A;\nuse strict;\nuse warnings;\nsub f { my $x = shift; return $x ? 1 : 2 }\n1;\n"
                           "__END__\n\n=head1 NAME\n\nA - speling misteak\n\n=cut\n";
  // No file is named after `--`, so perlcritic reads the code from standard input. `%p` prints the
  // policy's name for each violation, and the doubled backslash leaves the `\n` for perlcritic to
  // expand.
  ChildCommand command{perlcritic.string(),
                       {"--profile=" + copy->path().string(), "--verbose=%p\\n", "--"},
                       {{"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"}},
                       dir.path(),
                       code,
                       nullptr};
  const auto run = run_child(command, std::chrono::seconds(60));
  // Has to come before the second run below, which creates this same file.
  EXPECT_FALSE(fs::exists(marker));
  // 2: violations found; a profile perlcritic rejects would exit 1 (or more).
  EXPECT_EQ(run.status, ChildRunResult::Status::Exited);
  EXPECT_EQ(run.exit_code, 2) << run.stderr_text << run.stdout_text;
  // Shows that the parameter got through the filter and not just the header: at the policy's
  // default limit this sub would not be reported.
  EXPECT_TRUE(contains(run.stdout_text, "Subroutines::ProhibitExcessComplexity")) << run.stdout_text;
  EXPECT_FALSE(contains(run.stdout_text, "CodeLayout::RequireTidyCode")) << run.stdout_text;
  // Against the hostile original, the same run would create the marker: the
  // test tells something.
  std::ofstream(dir / "hostile.rc") << hostile;
  // Only the profile argument changes; the code, environment and remaining options stay the same,
  // so the marker can be put down to the profile.
  command.args[0] = "--profile=" + (dir / "hostile.rc").string();
  (void)run_child(command, std::chrono::seconds(60));
  EXPECT_TRUE(fs::exists(marker));
}

} // namespace
} // namespace vandrel::tools
