// The fact emitters on small trees: collectors (order, links, extensions,
// undecodable files), frameworks, oracles, package names and relation
// grades, boundary patterns and their numbering, verify commands.
#include "ide/kestro/facts.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace vandrel::ide::kestro {
namespace {

using test_support::TempDir;

// Lays out small Perl trees in temporary directories, or passes source text straight in, and
// compares what the emitters return with complete expected lists, so that order is checked as well
// as content. Facts from a tree are flattened to short strings first, which lets a failure print
// readable rows. Only the relation test chains two emitters: the tests found by
// emit_tests_and_oracles are handed to emit_relations_and_discriminators. Each test builds its own
// TempDir, so nothing carries over between them.
std::vector<std::string> paths_of(const std::vector<CollectedFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.relative_path);
  return out;
}

TEST(KestroCollectors, PathOrderExtensionsLinksAndUndecodableFiles) {
  TempDir tmp;
  // Near misses sit beside the real names: "lib/.pm" has no stem, "lib/Foo.PM" differs in case and
  // "t/x.t.bak" only contains ".t", so none of them is expected back, while "lib/Foo.pm.pm" is.
  // Both "lib/A.pm" and "lib/a.pm" must exist, which needs a case-sensitive file system.
  for (const char* rel : {"lib/b.pm", "lib/A.pm", "lib/a.pm", "lib/Z/x.pm", "lib/Foo.pm.pm", "lib/.pm", "lib/Foo.PM",
                          "lib/notes.txt", "t/b.t", "t/a/b.t", "t/a.t", "t/sub/c.t", "t/x.t.bak"})
    tmp.write(rel);
  // The byte 0xFF cannot occur in UTF-8, so this file has a valid name but undecodable content,
  // and the list below leaves it out without failing the whole collection.
  tmp.write("lib/bad.pm", std::string("package Bad;\n\xff\n"));
  tmp.write("outside/Far.pm");
  // The target is resolved from lib/Z, so the link leads back to lib. The walk has to end, and
  // lib/Z/x.pm may be listed only once.
  std::filesystem::create_directory_symlink("..", tmp.path() / "lib" / "Z" / "up"); // a cycle
  // Directory links are followed, and what lies behind them is named by the path through the link:
  // lib/Linked/Far.pm, not outside/Far.pm.
  std::filesystem::create_directory_symlink(tmp.path() / "outside", tmp.path() / "lib" / "Linked");
  std::vector<CollectedFile> modules;
  collect_pm_files_recursive(join_root(tmp.str(), "lib"), modules);
  // Whole paths compare by byte, so capitals come first: "lib/Z/x.pm" stands before "lib/a.pm".
  EXPECT_EQ(paths_of(modules), (std::vector<std::string>{"lib/A.pm", "lib/Foo.pm.pm", "lib/Linked/Far.pm",
                                                          "lib/Z/x.pm", "lib/a.pm", "lib/b.pm"}));
  // "." is 0x2E and "/" is 0x2F, so "t/a.t" precedes "t/a/b.t". Sorting directory by directory
  // would swap the two.
  EXPECT_EQ(paths_of(collect_t_files(join_root(tmp.str(), "t"))),
            (std::vector<std::string>{"t/a.t", "t/a/b.t", "t/b.t", "t/sub/c.t"}));
  // Relative to the export root whatever the root is called.
  tmp.write("x/t/t/c.t");
  EXPECT_EQ(paths_of(collect_t_files(join_root(tmp.str() + "/x/t", "t"))), std::vector<std::string>{"t/c.t"});
  // A missing directory gives an empty list, not an error.
  EXPECT_TRUE(collect_t_files(join_root(tmp.str(), "none")).empty());
}

TEST(KestroFacts, FrameworkTable) {
  struct Case {
    std::string text;
    std::string_view framework;
  };
  // The order of the `use` lines does not decide: Test2::V0 and Test::Exception win although
  // Test::More comes first. Test::Most must not pass for a known name that it merely resembles,
  // and a commented-out `use` still counts because the text is not parsed.
  for (const Case& c : std::vector<Case>{{"use Test::More;\nuse Test2::V0;\n", "Test2::V0"},
                                         {"use Test::More;\nuse Test::Exception;\n", "Test::Exception"},
                                         {"use Test::Most;\n", "unknown"},
                                         {"# use Test::Fatal;\n", "Test::Fatal"},
                                         {"use Test2::Suite;use Test2::V1;", "Test2::V1"},
                                         {"", "unknown"}}) {
    EXPECT_EQ(detect_test_framework(c.text), c.framework) << c.text;
  }
}

TEST(KestroFacts, OraclesPerLineAndAssertion) {
  struct Case {
    std::string text;
    std::vector<std::string> ids; // assertion:ordinal in emitted order
  };
  // Matching is by substring, name plus "(", so "unlike(" also yields like, "bypass(" yields pass,
  // and "ok (1)" yields nothing. A line counts once per assertion: four is() calls on three lines
  // give ordinals 0 to 2. Facts are grouped by assertion and not by line, which is why is:0
  // precedes ok:0 in the first case.
  for (const Case& c : std::vector<Case>{
           {"use Test::More;\nok(1);\nis(f(), 2);\n", {"is:0", "ok:0"}},
           {"isa_ok($obj, 'Foo');\n", {"ok:0", "isa_ok:0"}},
           {"unlike($s, qr/x/);\n", {"like:0", "unlike:0"}},
           {"is(1,1); is(2,2);\nis(3,3);\r\nis(4,4)", {"is:0", "is:1", "is:2"}},
           {"ok (1);\nisnt(1,2);\nis_deeply([],[]);\n", {"isnt:0", "is_deeply:0"}},
           {"bypass(1);\n", {"pass:0"}},
           {"no assertions here\n", {}},
       }) {
    std::vector<std::string> ids;
    for (const OracleFact& o : oracles_of("t/a.t", c.text)) ids.push_back(std::string(o.assertion) + ":" + std::to_string(o.ordinal));
    EXPECT_EQ(ids, c.ids) << c.text;
  }
  const auto kinds = oracles_of("t/a.t", "cmp_ok(1,'<',2);\nuse_ok('X');\n");
  // This is an ASSERT because entries 0 and 3 are read next; with fewer facts those reads would go
  // out of bounds.
  ASSERT_EQ(kinds.size(), 4u); // cmp_ok, ok twice (both lines hold "ok("), use_ok
  EXPECT_EQ(kinds[0].kind, "predicate_boundary_assertion");
  EXPECT_EQ(kinds[0].strength, "strong_exact");
  EXPECT_EQ(kinds[3].kind, "mention_only");
  EXPECT_EQ(kinds[3].strength, "mention_only");
}

TEST(KestroFacts, PackageNameTable) {
  struct Case {
    std::string text, name;
  };
  // The first `package` statement ending in ";" decides, with any version dropped. A block form is
  // passed over and the search goes on, so "package Foo {" followed by "package Bar;" gives Bar.
  // An empty name ends the search instead: "package ;" hides the later "package Later;".
  for (const Case& c : std::vector<Case>{{"package Foo;\n", "Foo"},
                                         {"package Foo 1.02;\n", "Foo"},
                                         {"package Foo::Bar v1.2.3;\n", "Foo::Bar"},
                                         {"  package Foo; # note\n", "Foo"},
                                         {"package Foo {\n}\npackage Bar;\n", "Bar"},
                                         {"package Foo {\n}\n", ""},
                                         {"package ;\npackage Later;\n", ""},
                                         {"# package Foo;\n", ""},
                                         {"\tpackage\tFoo;\n", ""},
                                         {"use strict;\r\npackage Win;\r\n", "Win"}}) {
    EXPECT_EQ(module_package_name(c.text), c.name) << c.text;
  }
}

TEST(KestroFacts, RelationGrades) {
  TempDir tmp;
  tmp.write("lib/Foo/Bar.pm", "package Foo::Bar;\n1;\n");
  // This module shares the stem "Bar" with lib/Foo/Bar.pm, so every t/Bar-*.t file below relates
  // to both modules and gets two rows. Only the grade tells them apart.
  tmp.write("lib/Other/Bar.pm", "package Other::Bar 2.0;\n1;\n");
  tmp.write("lib/Block.pm", "package Block {\n}\n");
  tmp.write("lib/A.pm", "package A;\n");
  // This test loads and uses Foo::Bar but holds no "(", and its relation stays weak.
  tmp.write("t/Bar-use-no-paren.t", "use Foo::Bar;\nFoo::Bar->new;\n");
  tmp.write("t/Bar-call.t", "Foo::Bar::parse 1;\n");
  // Only Foo::Barista is loaded here, yet the relation to Foo::Bar is direct, since that name is
  // matched as a prefix.
  tmp.write("t/Bar-barista.t", "use Foo::Barista;\nok(1);\n");
  tmp.write("t/bar.t", "use Foo::Bar;\nok(1);\n");
  tmp.write("t/Block.t", "use Block;\nok(1);\n");
  tmp.write("t/All-A.t", "ok(1);\n"); // the short stem "A" is in this path
  const auto tests = emit_tests_and_oracles(tmp.str()).tests;
  std::vector<std::string> rows;
  for (const RelationFact& r : emit_relations_and_discriminators(tmp.str(), tests))
    rows.push_back(r.test_path + " " + r.module_path + " " + r.package + (r.direct ? " direct" : " weak"));
  // Rows are ordered by test path, then by module path.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "t/All-A.t lib/A.pm A weak",
                      // Stems match case-sensitively ("t/bar.t" relates to nothing);
                      // "Block" declares no package with a ";".
                      "t/Bar-barista.t lib/Foo/Bar.pm Foo::Bar direct",
                      "t/Bar-barista.t lib/Other/Bar.pm Other::Bar weak",
                      "t/Bar-call.t lib/Foo/Bar.pm Foo::Bar direct",
                      "t/Bar-call.t lib/Other/Bar.pm Other::Bar weak",
                      "t/Bar-use-no-paren.t lib/Foo/Bar.pm Foo::Bar weak",
                      "t/Bar-use-no-paren.t lib/Other/Bar.pm Other::Bar weak",
                  }));
  // Relations start from the list passed in. The test files are still on disk, but an empty list
  // gives no rows.
  EXPECT_TRUE(emit_relations_and_discriminators(tmp.str(), {}).empty());
}

TEST(KestroFacts, BoundaryPatternsAndNumbering) {
  struct Case {
    std::string text;
    std::vector<std::string_view> patterns;
  };
  // Patterns are literal text, so spacing matters: `eval "1"` and `eval{` match nothing, while
  // `eval"1"` and `eval {` do. "scan(1)" matches "can(", and POD is not skipped, so the AUTOLOAD
  // inside it is reported.
  for (const Case& c : std::vector<Case>{
           {"eval \"1\";\neval{ 1 };\n", {}},
           {"eval\"1\";\n", {"eval\""}},
           {"eval { 1 }; eval(1);\n", {"eval {", "eval("}},
           {"$obj->$method(); Foo::->new; scan(1);\n", {"->$", "::->", "can("}},
           {"=pod\nAUTOLOAD\n=cut\nour @ISA = ('X');\n", {"AUTOLOAD", "@ISA"}},
           {"use parent -norequire, 'X'; use base 'Y';\n", {"use parent", "use base"}},
           {"*{\"main::x\"} = sub {}; no strict 'refs'; BEGIN { 1 } require $m;\n",
            {"*{", "no strict", "BEGIN {", "require $"}},
       }) {
    // A fresh tree per case makes the numbering start at 1 again, which the loop at the end of the
    // body relies on.
    TempDir tmp;
    tmp.write("lib/X.pm", c.text);
    const auto found = emit_boundaries_and_commands(tmp.str());
    std::vector<std::string_view> patterns;
    for (const auto& b : found.boundaries) patterns.push_back(b.pattern);
    EXPECT_EQ(patterns, c.patterns) << c.text;
    for (std::size_t i = 0; i < found.boundaries.size(); ++i) EXPECT_EQ(found.boundaries[i].number, i + 1);
  }
  // Numbers run on across files in path order; commands follow test paths.
  TempDir tmp;
  // Written first but numbered second: lib/A.pm sorts ahead of lib/a.pm, so creation order plays
  // no part.
  tmp.write("lib/a.pm", "BEGIN { }\n");
  tmp.write("lib/A.pm", "eval { };\n");
  tmp.write("t/b.t", "ok(1);\n");
  // Test files are scanned for boundaries too, after those in lib, so this line receives number 3.
  tmp.write("t/a/b.t", "use base 'X';\n");
  tmp.write("t/a.t", "ok(1);\n");
  const auto found = emit_boundaries_and_commands(tmp.str());
  std::vector<std::string> ids;
  for (const auto& b : found.boundaries) ids.push_back(b.path + ":" + std::string(b.kind) + ":" + std::to_string(b.number));
  EXPECT_EQ(ids, (std::vector<std::string>{"lib/A.pm:eval_or_string_code:1", "lib/a.pm:unsupported_syntax:2",
                                           "t/a/b.t:role_composition:3"}));
  std::vector<std::string> commands;
  for (const auto& c : found.commands) commands.push_back(c.test_path + ":" + std::to_string(c.position));
  EXPECT_EQ(commands, (std::vector<std::string>{"t/a.t:1", "t/a/b.t:2", "t/b.t:3"}));
  // With neither lib nor t present, both lists come back empty.
  TempDir empty;
  const auto none = emit_boundaries_and_commands(empty.str());
  EXPECT_TRUE(none.boundaries.empty());
  EXPECT_TRUE(none.commands.empty());
}

} // namespace
} // namespace vandrel::ide::kestro
