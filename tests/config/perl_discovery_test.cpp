// Interpreter discovery and child environments, in temporary HOME trees and
// PATHs made for each test (the machine's own environment is never read).
#include "config/perl_env/perl_discovery.hpp"
#include "config/perl_env/perl_oracle_env.hpp"

#include "config_test_support.hpp"

#include <gtest/gtest.h>

namespace vandrel::config {
namespace {

namespace fs = std::filesystem;

// The home is the first usable value of HOME, USERPROFILE and TMPDIR, with "/tmp" when none is
// set. An empty HOME is passed over, and so is "\xff", which is not valid UTF-8. TMPDIR follows
// another rule: set but empty it is taken as it stands and gives an empty path, so only the case
// with no variables reaches "/tmp".
TEST(HomeDir, FallsBackThroughUserProfileAndTmpdir) {
  struct Case { std::map<std::string, std::string, std::less<>> vars; const char* want; };
  const Case cases[] = {
      {{{"HOME", "/h"}, {"USERPROFILE", "/u"}}, "/h"},
      {{{"HOME", ""}, {"USERPROFILE", "/u"}}, "/u"},
      {{{"HOME", "\xff"}, {"TMPDIR", "/t"}}, "/t"},
      {{{"TMPDIR", ""}}, ""},
      {{}, "/tmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(home_dir(Environment(c.vars)), fs::path(c.want)) << c.want;
}

// PERLBREW_PERL picks the version directory and PERLBREW_ROOT, when set, replaces perl5/perlbrew
// under the home. The planted interpreters are empty files, so detection must go by the path and
// never by running or reading the file.
TEST(PerlDiscovery, PerlbrewUnderHomeAndRoot) {
  TempDir home;
  const fs::path perl = home / "perl5/perlbrew/perls/perl-5.38.0/bin/perl";
  write_file(perl, "");
  Environment env({{"HOME", home.path().string()}, {"PERLBREW_PERL", "perl-5.38.0"}});
  EXPECT_EQ(detect_perlbrew_perl(env), perl);

  TempDir root;
  write_file(root / "perls/perl-5.36.0/bin/perl", "");
  // HOME still points at the tree that holds perl-5.38.0. The failed lookup that follows therefore
  // also shows that a set root is final, with no second search under the home.
  env.set("PERLBREW_ROOT", root.path().string());
  EXPECT_FALSE(detect_perlbrew_perl(env)); // the root holds another version
  env.set("PERLBREW_PERL", "perl-5.36.0");
  EXPECT_EQ(detect_perlbrew_perl(env), root / "perls/perl-5.36.0/bin/perl");
  // The root still holds a perl here, but without a version name detection does not pick one by
  // itself.
  env.unset("PERLBREW_PERL");
  EXPECT_FALSE(detect_perlbrew_perl(env));
}

// The same scheme as perlbrew, with PLENV_VERSION as the version and .plenv under the home as the
// default root.
TEST(PerlDiscovery, PlenvUnderHomeAndRoot) {
  TempDir home;
  const fs::path perl = home / ".plenv/versions/5.40.0/bin/perl";
  write_file(perl, "");
  Environment env({{"HOME", home.path().string()}, {"PLENV_VERSION", "5.40.0"}});
  EXPECT_EQ(detect_plenv_perl(env), perl);
  // A directory where the interpreter should be is not an interpreter.
  fs::create_directories(home / ".plenv/versions/5.30.0/bin/perl");
  env.set("PLENV_VERSION", "5.30.0");
  EXPECT_FALSE(detect_plenv_perl(env));
  // PLENV_ROOT names the directory that directly contains versions, so .plenv has to be part of
  // the value.
  env.set("PLENV_ROOT", (home / ".plenv").string());
  env.set("PLENV_VERSION", "5.40.0");
  EXPECT_EQ(detect_plenv_perl(env), perl);
}

TEST(PerlDiscovery, EmptyHomeLooksUnderTheTemporaryDirectory) {
  TempDir tmp;
  write_file(tmp / "perl5/perlbrew/perls/p/bin/perl", "");
  // USERPROFILE is unset, so the empty HOME falls through to TMPDIR, and the perlbrew layout is
  // looked for below that directory.
  Environment env({{"HOME", ""}, {"TMPDIR", tmp.path().string()}, {"PERLBREW_PERL", "p"}});
  EXPECT_EQ(detect_perlbrew_perl(env), tmp / "perl5/perlbrew/perls/p/bin/perl");
}

TEST(PerlDiscovery, PathSearchSkipsRelativeEmptyAndDirectoryEntries) {
  TempDir t;
  fs::create_directories(t / "a/perl"); // a directory named perl
  write_file(t / "b/perl", "");
  // Split at the colons this gives four entries: "relative/bin", an empty one from the double
  // colon, a, and b. The search has to pass the first three, the third because a/perl is a
  // directory, and stop at b/perl.
  const std::string path = "relative/bin::" + (t / "a").string() + ":" + (t / "b").string();
  auto found = resolve_perl_path(Environment({{"PATH", path}}));
  // The result has to be checked with ASSERT, since the next line dereferences it.
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, t / "b/perl");
}

TEST(PerlDiscovery, PrefixFallbackAndNotFoundMessage) {
  TempDir t;
  write_file(t / "bin/perl", "");
  // PATH is not set at all, so the interpreter can only come from bin/perl under PREFIX.
  auto found = resolve_perl_path(Environment({{"PREFIX", t.path().string()}}));
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, t / "bin/perl");

  auto missing = resolve_perl_path(Environment({{"PATH", (t / "nothing").string()}}));
  ASSERT_FALSE(missing);
  // The message is matched at its start and its end only, so the address in the middle is not
  // pinned by this test.
  EXPECT_TRUE(missing.error().starts_with("perl binary not found on PATH. Install Perl via https://"));
  EXPECT_TRUE(missing.error().ends_with(
      " (Windows), `brew install perl` (macOS), your distro package manager, or `pkg install perl` on Termux, then "
      "add it to PATH."));
}

// Interpreters are added from the lowest priority to the highest, and the earlier ones stay in
// place. Each new result therefore shows that the added source beats those before it: PATH, then
// plenv, then perlbrew, then the configured path.
TEST(PerlToolchain, ConfiguredPathWinsThenPerlbrewPlenvPath) {
  TempDir home;
  write_file(home / "bin/perl", "");
  Environment env({{"HOME", home.path().string()}, {"PATH", (home / "bin").string()}});
  WorkspaceConfig w;
  EXPECT_EQ(PerlToolchainProfile::resolve(w, env)->perl, home / "bin/perl");

  write_file(home / ".plenv/versions/v/bin/perl", "");
  env.set("PLENV_VERSION", "v");
  EXPECT_EQ(PerlToolchainProfile::resolve(w, env)->perl, home / ".plenv/versions/v/bin/perl");

  write_file(home / "perl5/perlbrew/perls/b/bin/perl", "");
  env.set("PERLBREW_PERL", "b");
  EXPECT_EQ(PerlToolchainProfile::resolve(w, env)->perl, home / "perl5/perlbrew/perls/b/bin/perl");

  // A configured path is used exactly as written: it is not trimmed, and it wins even though no
  // such file exists.
  w.perl_path = " /does/not/exist ";
  EXPECT_EQ(PerlToolchainProfile::resolve(w, env)->perl, fs::path(" /does/not/exist "));
  // An empty setting counts as not configured, so discovery runs again and finds perlbrew.
  w.perl_path = "";
  EXPECT_EQ(PerlToolchainProfile::resolve(w, env)->perl, home / "perl5/perlbrew/perls/b/bin/perl");

  EXPECT_FALSE(PerlToolchainProfile::resolve(WorkspaceConfig{}, Environment({{"PATH", std::string("/nonexistent-dir")}})));
}

TEST(PerlOracleEnv, ConstructorsAndPerldocChoice) {
  TempDir t;
  write_file(t / "bin/perl", "");
  const Environment env({{"PATH", (t / "bin").string()}});
  WorkspaceConfig w;
  // PERL5LIB is switched off in this configuration. The language probe below is given a default
  // one instead, and there the variable is passed.
  w.use_perl5lib = false;

  auto probe = PerlOracleEnv::for_startup_inc_probe(w, env);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->program, t / "bin/perl");
  EXPECT_EQ(probe->timeout, std::chrono::seconds(1));
  EXPECT_FALSE(probe->pass_perl5lib);
  EXPECT_FALSE(probe->pass_perl5opt);
  EXPECT_FALSE(probe->pass_local_lib);

  auto lang = PerlOracleEnv::for_language_probe(WorkspaceConfig{}, "/w", env);
  ASSERT_TRUE(lang);
  EXPECT_EQ(lang->working_dir, fs::path("/w"));
  EXPECT_EQ(lang->timeout, std::chrono::seconds(30));
  EXPECT_TRUE(lang->pass_perl5lib);
  // With no variables there is no interpreter to find, and the probe constructor reports failure.
  // The perldoc constructor below has no such failure result and returns the bare name when it
  // finds nothing better.
  EXPECT_FALSE(PerlOracleEnv::for_language_probe(w, "/w", Environment()));

  // No perldoc beside the interpreter: the bare name.
  auto doc = PerlOracleEnv::for_perldoc(w, "/w", env);
  EXPECT_EQ(doc.program, fs::path("perldoc"));
  EXPECT_EQ(doc.timeout, std::chrono::seconds(10));
  // The map is compared whole, so LC_ALL=C must be the only addition. It fixes the locale of the
  // child whatever the server runs under.
  EXPECT_EQ(doc.extra_env, (std::map<std::string, std::string>{{"LC_ALL", "C"}}));
  write_file(t / "bin/perldoc", "");
  EXPECT_EQ(PerlOracleEnv::for_perldoc(w, "/w", env).program, t / "bin/perldoc");
  // A configured interpreter without perldoc beside it falls back to discovery.
  w.perl_path = (t / "elsewhere/perl").string();
  EXPECT_EQ(PerlOracleEnv::for_perldoc(w, "/w", env).program, t / "bin/perldoc");
  // A bare name has no directory in which to look for a neighbour, so the answer is empty.
  EXPECT_EQ(perldoc_binary_near_perl("perl"), std::nullopt);
}

TEST(PerlOracleEnv, ChildSeesOnlyPassedVariables) {
  const Environment server({{"PATH", "/p"}, {"HOME", "/h"}, {"PERL5LIB", "/l"}, {"PERL5OPT", "-w"},
                            {"PERL_LOCAL_LIB_ROOT", "/r"}, {"PERL_LOCAL_LIB_PREFIX", "/x"}, {"LC_ALL", "de"}});
  using Env = std::vector<std::pair<std::string, std::string>>;
  PerlOracleEnv e;
  e.program = "/bin/perl";
  e.working_dir = "/w";
  // With every pass flag off only PATH gets through. HOME, LC_ALL and the Perl variables of the
  // server are left out.
  EXPECT_EQ(e.into_command(server).env, (Env{{"PATH", "/p"}}));
  e.pass_perl5lib = e.pass_perl5opt = e.pass_local_lib = true;
  e.extra_env = {{"LC_ALL", "C"}, {"PATH", "/override"}};
  const ChildCommand cmd = e.into_command(server);
  // The vectors compare in order: first the variables let through by the flags, then extra_env. An
  // extra value replaces the server's own, so "/p" is gone and PATH appears once as "/override",
  // and LC_ALL is "C" rather than "de".
  EXPECT_EQ(cmd.env, (Env{{"PERL5LIB", "/l"}, {"PERL5OPT", "-w"}, {"PERL_LOCAL_LIB_ROOT", "/r"},
                          {"PERL_LOCAL_LIB_PREFIX", "/x"}, {"LC_ALL", "C"}, {"PATH", "/override"}}));
  EXPECT_EQ(cmd.working_dir, fs::path("/w"));
  EXPECT_EQ(cmd.program, "/bin/perl");
}

} // namespace
} // namespace vandrel::config
