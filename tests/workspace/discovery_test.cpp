#include "workspace/discovery/discovery.hpp"

#include "temp_tree.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vandrel::workspace {
namespace {
namespace fs = std::filesystem;
using testing::TempTree;

std::vector<std::string> relative(const DiscoveryResult& r, const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& f : r.files) out.push_back(f.lexically_relative(root).string());
  return out;
}

bool have_git() { return std::system("git --version >/dev/null 2>&1") == 0; }

void git(const fs::path& root, const std::string& args) {
  const std::string cmd = "cd '" + root.string() + "' && git -c user.email=t@t -c user.name=t " + args +
                          " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// A repository at the tree's root with `gitignore` and one commit of
// `tracked` (written empty first, unless written already), added with
// `add_flags`.
void committed_repo(TempTree& t, const std::string& gitignore, const std::vector<std::string>& tracked,
                    const std::string& add_flags = "") {
  git(t.root(), "init -q");
  t.write(".gitignore", gitignore);
  std::string names;
  for (const auto& f : tracked) {
    if (!fs::exists(t.root() / f)) t.write(f);
    names += " " + f;
  }
  git(t.root(), "add " + add_flags + names);
  git(t.root(), "commit -q -m init");
}

TEST(Discovery, SkippedDirectoryNames) {
  for (const char* name : {".git", ".hg", ".svn", ".cache", "blib", "local", "target", "vendor", "node_modules"}) {
    EXPECT_TRUE(is_skipped_dir_name(name)) << name;
  }
  for (const char* name : {"Node_Modules", ".github", "lib", "a/.git", ""}) {
    EXPECT_FALSE(is_skipped_dir_name(name)) << name;
  }
}

TEST(Discovery, PerlPathsByExtension) {
  for (const char* p : {"lib/Foo.pm", "t/basic.t", "bin/tool.PL", "script.cgi", "a.psgi", "v.tt2", "m.ep",
                        "n.mason", "Makefile.PL"}) {
    EXPECT_TRUE(is_perl_discovery_path(p)) << p;
  }
  // C and SWIG sources are not Perl.
  for (const char* p : {"README", ".pm", "foo.", "Foo.pmc", "dir/..", "a.pm/", "x/y.XS", "Foo.xs", "s.i", "S.I"}) {
    EXPECT_FALSE(is_perl_discovery_path(p)) << p;
  }
}

TEST(Discovery, WalkFindsPerlFilesInByteOrderAndPrunesSkippedDirectories) {
  TempTree t;
  for (const char* f : {"lib/Foo.pm", "a.pm", "A.pm", "lib.pm", "lib/A.pm", "t/basic.t", "README", "blib/lib/Foo.pm",
                        "node_modules/x/y.pm", "local/lib/perl5/My/Mod.pm", "local/other/X.pm"}) {
    t.write(f);
  }
  fs::create_symlink(t.root() / "a.pm", t.root() / "link.pm");
  const auto r = walk_discovery_with_allowlist(t.root(), {});
  EXPECT_EQ(r.method, DiscoveryMethod::Walk);
  EXPECT_EQ(relative(r, t.root()),
            (std::vector<std::string>{"A.pm", "a.pm", "lib.pm", "lib/A.pm", "lib/Foo.pm", "t/basic.t"}));
  // README, and the three skipped directories blib, node_modules, local.
  EXPECT_EQ(r.excluded, 4u);
  for (const auto& f : r.files) EXPECT_EQ(f.string().rfind(t.root().string(), 0), 0u);
}

TEST(Discovery, WalkEntersAncestorsOfAllowlistedPaths) {
  TempTree t;
  t.write("local/lib/perl5/My/Mod.pm");
  t.write("local/other/X.pm");
  t.write("local/.git/Y.pm");
  const auto r = walk_discovery_with_allowlist(t.root(), {{"local/lib/perl5"}});
  EXPECT_EQ(relative(r, t.root()), (std::vector<std::string>{"local/lib/perl5/My/Mod.pm", "local/other/X.pm"}));
}

TEST(Discovery, RootThatIsAFileYieldsItself) {
  TempTree t;
  const auto file = t.write("solo.pl");
  const auto r = discover_perl_files_with_allowlist(file, {});
  EXPECT_EQ(r.method, DiscoveryMethod::Walk);
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.files[0], file);
}

TEST(Discovery, MissingRootGivesEmptyList) {
  const auto r = discover_perl_files_with_allowlist("/nonexistent/vandrel/root", {});
  EXPECT_TRUE(r.files.empty());
}

TEST(Discovery, GitListingHonoursIgnoreRulesAndTheAllowlist) {
  if (!have_git()) GTEST_SKIP() << "git not installed";
  TempTree t;
  committed_repo(t, "ignored.pm\n", {"lib/Tracked.pm", "gone.pm"}, "-f");
  t.write("ignored.pm");
  t.write("local/lib/perl5/My/Mod.pm");
  t.write("local/other/X.pm");
  t.write("vendor/keep/A.pm");
  t.write("vendor/local/B.pm");
  fs::remove(t.root() / "gone.pm");
  t.write("untracked.pm");
  fs::create_symlink(t.root() / "untracked.pm", t.root() / "link.pm");

  const auto r = discover_perl_files_with_allowlist(t.root(), {{"local/lib/perl5", "vendor", "vendor/keep"}});
  EXPECT_EQ(r.method, DiscoveryMethod::Git);
  EXPECT_EQ(relative(r, t.root()), (std::vector<std::string>{"lib/Tracked.pm", "local/lib/perl5/My/Mod.pm",
                                                              "untracked.pm", "vendor/keep/A.pm"}));
  // .gitignore (not Perl), gone.pm (deleted), link.pm, local/other/X.pm, and vendor/local/B.pm
  // (judged below vendor, where local remains).
  EXPECT_EQ(r.excluded, 5u);
}

// Git lists tracked (also modified) and untracked files that are not
// ignored; the walk adds the ignored file and one in a nested repository.
// Neither takes skipped directories, links, or C and SWIG sources.
TEST(Discovery, GitAndWalkOnOneCheckout) {
  if (!have_git()) GTEST_SKIP() << "git not installed";
  TempTree t;
  committed_repo(t, "from_ignored.pm\n", {"from_a.pm", "from_mod.pm", "Glue.xs", "glue.i", ".gitignore"});
  t.write("from_mod.pm", "package Changed;\n");
  t.write("bin/from_tool.pl");
  t.write("from_ignored.pm");
  t.write("node_modules/from_nm.pm");
  fs::create_directories(t.root() / "other");
  git(t.root() / "other", "init -q");
  t.write("other/from_other.pm");
  fs::create_symlink(t.root() / "from_a.pm", t.root() / "from_link.pm");

  const auto g = discover_perl_files_with_allowlist(t.root(), {});
  EXPECT_EQ(g.method, DiscoveryMethod::Git);
  EXPECT_EQ(relative(g, t.root()), (std::vector<std::string>{"bin/from_tool.pl", "from_a.pm", "from_mod.pm"}));
  const auto w = walk_discovery_with_allowlist(t.root(), {});
  EXPECT_EQ(relative(w, t.root()), (std::vector<std::string>{"bin/from_tool.pl", "from_a.pm", "from_ignored.pm",
                                                              "from_mod.pm", "other/from_other.pm"}));
}

// Scripts without a Perl extension are taken by their first line, by git
// and by the walk alike; a `.sh` name, a binary, a shell script, a link
// (here to a Perl script outside the tree) and a skipped directory are not.
TEST(Discovery, ScriptsWithoutAPerlExtension) {
  TempTree outside;
  const auto elsewhere = outside.write("elsewhere", "#!/usr/bin/perl\nprint 1;\n");
  const auto make_tree = [&](TempTree& t) {
    t.write("lib/My/App.pm", "package My::App;\n1;\n");
    t.write("bin/tool", "#!/usr/bin/env perl\nuse My::App;\n");
    t.write("script/myapp", "#!/usr/bin/perl -w\n1;\n");
    t.write("bin/run.sh", "#!/usr/bin/perl\n1;\n");
    t.write("bin/blob", std::string("#!/usr/bin/perl\n\0\x01\x02\x03", 20));
    t.write("bin/shell", "#!/bin/sh\nexec perl ./other.pl\n");
    t.write("Makefile", "all:\n\ttrue\n");
    t.write("node_modules/x/bin/cli", "#!/usr/bin/perl\n");
    fs::create_symlink(elsewhere, t.root() / "bin/linked");
  };
  const std::vector<std::string> expected = {"bin/tool", "lib/My/App.pm", "script/myapp"};
  TempTree walked;
  make_tree(walked);
  EXPECT_EQ(relative(walk_discovery_with_allowlist(walked.root(), {}), walked.root()), expected);
  if (!have_git()) GTEST_SKIP() << "git not installed";
  TempTree listed;
  make_tree(listed);
  // Tracked and untracked files alike; the link is tracked as a link.
  committed_repo(listed, "", {"lib/My/App.pm", "bin/tool", "bin/run.sh", "bin/blob", "bin/linked", "Makefile"});
  const auto g = discover_perl_files_with_allowlist(listed.root(), {});
  EXPECT_EQ(g.method, DiscoveryMethod::Git);
  EXPECT_EQ(relative(g, listed.root()), expected);
}

// A tracked directory replaced by a link to a folder elsewhere: git still
// lists the files under it, but none of them is taken.
TEST(Discovery, GitListedPathsThroughALinkedDirectoryAreRefused) {
  if (!have_git()) GTEST_SKIP() << "git not installed";
  TempTree outside;
  outside.write("Secret.pm", "package Secret; sub leaked {}\n1;\n");
  TempTree t;
  committed_repo(t, "", {"lib/Own.pm", "evil/Secret.pm", "inner/Alias.pm"});
  fs::remove_all(t.root() / "evil");
  fs::create_symlink(outside.root(), t.root() / "evil");
  fs::remove_all(t.root() / "inner");
  fs::create_symlink(t.root() / "lib", t.root() / "inner"); // stays inside: kept
  fs::create_symlink(t.root() / "lib/Own.pm", t.root() / "lib/Alias.pm");
  const auto r = discover_perl_files_with_allowlist(t.root(), {});
  EXPECT_EQ(r.method, DiscoveryMethod::Git);
  const auto got = relative(r, t.root());
  EXPECT_EQ(std::count(got.begin(), got.end(), "evil/Secret.pm"), 0);
  EXPECT_EQ(std::count(got.begin(), got.end(), "lib/Own.pm"), 1);
}

TEST(Discovery, GitWithoutPerlFilesStillReportsGit) {
  if (!have_git()) GTEST_SKIP() << "git not installed";
  TempTree t;
  git(t.root(), "init -q");
  t.write("README");
  const auto r = discover_perl_files_with_allowlist(t.root(), {});
  EXPECT_EQ(r.method, DiscoveryMethod::Git);
  EXPECT_TRUE(r.files.empty());
}

// A checkout names programs for git to run: the fsmonitor hook (in its own
// .git/config or in a file that config includes) and, through an empty or
// relative PATH entry, git itself. Listing it runs none of them.
TEST(Discovery, AHostileCheckoutRunsNoProgramOfItsOwn) {
  if (!have_git()) GTEST_SKIP() << "git not installed";
  TempTree t;
  git(t.root(), "init -q");
  t.write("lib/A.pm");
  const fs::path marker = t.root() / "ran";
  t.script("hook.sh", "touch '" + marker.string() + "'\n");
  t.script("git", "touch '" + marker.string() + "'\nexit 1\n");
  const std::string real_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  struct Case {
    const char* config;
    std::string path_env;
  };
  const Case cases[] = {
      {"[core]\n\tfsmonitor = ./hook.sh\n", real_path},
      {"[include]\n\tpath = ../monitor.cfg\n", real_path},
      {"", ":" + real_path},
      {"", ".:" + real_path},
  };
  t.write("monitor.cfg", "[core]\n\tfsmonitor = " + (t.root() / "hook.sh").string() + "\n");
  const std::string base_config = "[core]\n\trepositoryformatversion = 0\n\tbare = false\n";
  for (const auto& c : cases) {
    t.write(".git/config", base_config + c.config);
    ::setenv("PATH", c.path_env.c_str(), 1);
    const auto r = discover_perl_files_with_allowlist(t.root(), {});
    ::setenv("PATH", real_path.c_str(), 1);
    EXPECT_FALSE(fs::exists(marker)) << c.config << " PATH=" << c.path_env;
    fs::remove(marker);
    EXPECT_EQ(r.method, DiscoveryMethod::Git) << c.config;
    EXPECT_EQ(relative(r, t.root()), std::vector<std::string>{"lib/A.pm"}) << c.config;
  }
  // The hook does run when git is asked plainly: the cases above test something.
  t.write(".git/config", base_config + cases[0].config);
  git(t.root(), "ls-files");
  EXPECT_TRUE(fs::exists(marker));
}

} // namespace
} // namespace vandrel::workspace
