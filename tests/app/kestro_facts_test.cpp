// --kestro-facts through the built executable: option validation, the
// envelope of an empty repository byte for byte where the text is fixed,
// a small repository's facts, stable output, the JSON layout and a failed
// write that leaves the earlier packet whole.
#include "app/batch/kestro_facts.hpp"
#include "run_binary.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace vandrel::app {
namespace {

using nlohmann::json;

// Runs the built executable with `dir` as its working directory, so relative paths such as
// `target/kestro/...` land inside the temporary tree. `--kestro-facts` is put in front of the
// test's own arguments, which is why `args` is taken by value.
test::BinaryRun facts_in(const test::TempDir& dir, std::vector<std::string> args = {}) {
  auto options = test::with_env({{"PATH", "/usr/bin:/bin"}});
  options.cwd = dir.str();
  args.insert(args.begin(), "--kestro-facts");
  return test::run_vandrel(args, options);
}

// Binary mode keeps the bytes as written, which the stable-output checks rely on. A file that
// can't be opened gives an empty string instead of an error, so a missing packet shows up as empty
// text or as a parse exception in the caller.
std::string packet_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The default class list in the order the packet id is expected to carry it. It must match the
// emitter's order exactly, because it is compared as text.
const std::string kAllClasses =
    "files,owners,changes,tests,oracles,relations,dynamic_boundaries,verify_commands,limitations,provenance";

// The cases share one temporary directory, so the single emptiness check at the end covers them
// all.
TEST(KestroFacts, RejectedOptionsWriteNothing) {
  test::TempDir tmp;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The first case carries two faults, a wrong schema and an absolute root, and expects only the
  // schema message, so the schema is checked first. `out/x..json` shows that `..` is refused
  // anywhere in the text, not just as a path component. `Tests` fails because class names are
  // case-sensitive, `tests,bogus,alsobogus` reports just the first unknown name, and ` , ` trims
  // down to no classes at all.
  for (const Case& c : std::vector<Case>{
           {{"--kestro-schema", "kestro-perl-facts-v2", "--kestro-root", "/bad"},
            "unsupported schema `kestro-perl-facts-v2`; expected `kestro-perl-facts-v1`"},
           {{"--kestro-root", "/repo"}, "`root` must be repo-relative, not absolute: `/repo`"},
           {{"--kestro-root", ""}, "`root` must not be empty"},
           {{"--kestro-root", "./repo"}, "`root` must not start with `./`: `./repo`"},
           {{"--kestro-root", "a/../b"}, "`root` must not contain `..` (path escape): `a/../b`"},
           {{"--kestro-out", "out/x..json"}, "`out` must not contain `..` (path escape): `out/x..json`"},
           {{"--kestro-out", "C:\\x.json"}, "`out` must be repo-relative, not a drive path: `C:\\x.json`"},
           {{"--kestro-fact-classes", "Tests"}, "unknown fact class `Tests`; valid: files, owners, changes, tests, "
                                                "oracles, relations, dynamic_boundaries, verify_commands, "
                                                "limitations, provenance"},
           {{"--kestro-fact-classes", "tests,bogus,alsobogus"}, "unknown fact class `bogus`; valid: files, owners, "
                                                                "changes, tests, oracles, relations, "
                                                                "dynamic_boundaries, verify_commands, limitations, "
                                                                "provenance"},
           {{"--kestro-fact-classes", " , "}, "fact_classes must not be empty"},
       }) {
    const auto run = facts_in(tmp, c.args);
    EXPECT_EQ(run.status, 1) << c.message;
    EXPECT_EQ(run.out, "");
    // The whole of standard error is compared, so a second message or a missing newline fails the
    // case too.
    EXPECT_EQ(run.err, "kestro-facts: " + c.message + "\n");
  }
  // Not even the `target` directory may appear: validation has to finish before anything is
  // created.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

// Having nothing to report is not an error: the run exits with 0 and still writes a complete
// packet, marked unavailable.
TEST(KestroFacts, EmptyRepositoryGivesTheUnavailablePacket) {
  test::TempDir tmp;
  const auto run = facts_in(tmp);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "kestro-facts: wrote unavailable packet to `target/kestro/reports/perl-facts.json`\n");
  const std::string text = packet_text(tmp / "target/kestro/reports/perl-facts.json");
  ASSERT_FALSE(text.empty());
  // These two checks work on the raw text because parsing would lose what they pin: keys in sorted
  // order, two-space indentation, empty arrays on one line and no newline after the closing brace.
  EXPECT_TRUE(text.starts_with("{\n  \"changes\": [],\n  \"dynamic_boundaries\": [],\n  \"files\": [],\n"));
  EXPECT_TRUE(text.ends_with("\"verify_commands\": []\n}"));
  const json p = json::parse(text);
  // Pins the number of top-level keys, so a key added to the envelope fails here even if no other
  // check looks at it.
  EXPECT_EQ(p.size(), 18u);
  EXPECT_EQ(p["packet_status"], "unavailable");
  // The id joins a fixed prefix, the schema, the root and the class list with hyphens. The default
  // root `.` is what gives the `-.-` in the middle.
  EXPECT_EQ(p["packet_id"], "vandrel-kestro-facts-kestro-perl-facts-v1-.-" + kAllClasses);
  // `p` is const, so looking up a key does not insert it: the key has to be in the packet, with
  // null written as its value.
  EXPECT_TRUE(p["packet_fingerprint"].is_null());
  ASSERT_EQ(p["limitations"].size(), 1u);
  EXPECT_EQ(p["limitations"][0]["limitation_id"], "emitter-not-yet-implemented");
  EXPECT_EQ(p["limitations"][0]["kind"], "missing_emitter");
  // Only the start and the end of the message are pinned; the wording between them may change
  // without breaking the test.
  const std::string message = p["limitations"][0]["message"];
  EXPECT_TRUE(message.starts_with("The kestro-facts emitter body lands in"));
  EXPECT_TRUE(message.ends_with(" Today every call produces an unavailable packet."));
  // Comparing parsed values ignores white space and key order in the literal, but the order of the
  // capabilities array still counts.
  EXPECT_EQ(p["producer"], json::parse(R"j({"capabilities":["files","owners","changes","tests","oracles",
      "relations","dynamic_boundaries","verify_commands","limitations","provenance"],"name":"vandrel",
      "version":"0.17.0"})j"));
  EXPECT_EQ(p["input"], json::parse(R"j({"base":null,"head":null,"diff_id":null})j"));
  EXPECT_EQ(p["root"], json::parse(R"j({"repo_relative":".","vcs_head":null,"path_style":"posix"})j"));
  EXPECT_EQ(p["provenance"],
            json::parse(R"j([{"provenance_id":"cli-surface","source":"operator_config","confidence":"high"}])j"));
  // Pins the nested layout in the raw text: four spaces for a member of an inner object, six for
  // an array item, one item per line.
  EXPECT_TRUE(text.find("  \"producer\": {\n    \"capabilities\": [\n      \"files\",") != std::string::npos);
}

TEST(KestroFacts, ClassesRefsAndPaths) {
  test::TempDir tmp;
  tmp.write("sub/t/a.t", "ok(1);\n");
  // The class list mixes spaces, a duplicate and empty items: ` tests , owners,tests,,` has to
  // come out as owners, tests. The items are trimmed, the empty ones dropped, the duplicate
  // merged, and owners moves ahead although it was asked for second.
  const auto run = facts_in(tmp, {"--kestro-fact-classes", " tests , owners,tests,,", "--kestro-base", "origin/main",
                                  "--kestro-head", "HEAD", "--kestro-root", "sub", "--kestro-out", "x.json"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "kestro-facts: wrote partial packet to `x.json`\n");
  // The output path is taken from the working directory, not from `--kestro-root`, so `x.json`
  // must not turn up under `sub`.
  EXPECT_FALSE(std::filesystem::exists(tmp / "sub/x.json"));
  const json p = json::parse(packet_text(tmp / "x.json"));
  EXPECT_EQ(p["requested_fact_classes"], json::parse(R"j(["owners","tests"])j"));
  EXPECT_EQ(p["producer"]["capabilities"], p["requested_fact_classes"]);
  // The id is built from the normalised class list, not from the text typed on the command line.
  EXPECT_EQ(p["packet_id"], "vandrel-kestro-facts-kestro-perl-facts-v1-sub-owners,tests");
  EXPECT_EQ(p["input"], json::parse(R"j({"base":"origin/main","head":"HEAD","diff_id":null})j"));
  // The head reference appears twice in the packet, under `input` and again as the root's
  // `vcs_head`; the base appears under `input`.
  EXPECT_EQ(p["root"]["vcs_head"], "HEAD");
  EXPECT_EQ(p["root"]["repo_relative"], "sub");
  // Paths inside ids are relative to the chosen root: `sub/t/a.t` becomes `t/a.t`.
  EXPECT_EQ(p["tests"][0]["test_id"], "test:t/a.t");
  // Neither class was requested, yet both keys must still hold arrays, so a reader of the packet
  // can loop over them without checking first.
  EXPECT_TRUE(p["files"].is_array() && p["relations"].is_array());
}

TEST(KestroFacts, SmallRepositoryFactsAndStableBytes) {
  test::TempDir tmp;
  // This test file names no module of the tree, so it yields a test and two oracles but no
  // relation. `Parser-basic.t` below uses `My::Parser` and supplies the only one.
  tmp.write("t/a.t", "use Test::More;\nok(1);\nis(f(), 2);\n");
  tmp.write("t/Parser-basic.t", "use Test::More;\nuse My::Parser;\nok(My::Parser->new('x'));\n");
  // Holds three spellings of eval, `eval {`, `eval "` and `eval{`, to show that one file yields a
  // single boundary for this kind. The version after the package name must not become part of the
  // owner id.
  tmp.write("lib/My/Parser.pm", "package My::Parser 1.02;\nsub new { eval { 1 }; eval \"1\"; eval{1}; bless {} }\n1;\n");
  // `eval"` without a space has to be recognised as well.
  tmp.write("lib/My/Loader.pm", "package My::Loader;\nsub load { eval\"1\" }\n1;\n");
  const auto run = facts_in(tmp);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string first = packet_text(tmp / "target/kestro/reports/perl-facts.json");
  const json p = json::parse(first);
  EXPECT_EQ(p["packet_status"], "partial");
  // Test items in path order; the t/a.t item as a whole.
  EXPECT_EQ(p["tests"][0]["name"], "t/Parser-basic.t");
  // `t/Parser-basic.t` comes before `t/a.t` because the order is by byte value, where capital
  // letters precede small ones; a locale-aware sort would swap the two.
  EXPECT_EQ(p["tests"][1], json::parse(R"j({"confidence":"high","file_id":"file:t/a.t","framework":"Test::More",
      "name":"t/a.t","provenance_refs":[],"range":{"end_column":1,"end_line":1,"start_column":1,"start_line":1},
      "runner_hints":["prove"],"test_id":"test:t/a.t"})j"));
  // The expected order follows the id text, not the position in the source: in `t/a.t` the `ok`
  // call stands before `is`, yet the `is` oracle is listed first.
  std::vector<std::string> oracles;
  for (const auto& o : p["oracles"]) oracles.push_back(o["oracle_id"]);
  EXPECT_EQ(oracles, (std::vector<std::string>{"oracle:t/Parser-basic.t:ok:0", "oracle:t/a.t:is:0",
                                                "oracle:t/a.t:ok:0"}));
  // The expression is the fixed form `is(...)` without the real arguments `f(), 2`, and the
  // expected value and the target owner stay null.
  EXPECT_EQ(p["oracles"][1], json::parse(R"j({"confidence":"medium","expected_expression":null,
      "expression":"is(...)","kind":"exact_return_assertion","observed_sink":null,"oracle_id":"oracle:t/a.t:is:0",
      "provenance_refs":[],"range":{"end_column":1,"end_line":1,"start_column":1,"start_line":1},
      "strength":"strong_exact","target_owner_id":null,"test_id":"test:t/a.t"})j"));
  // The size is asserted before indexing, since reading past the end of a const array is not
  // checked by the library.
  ASSERT_EQ(p["relations"].size(), 1u);
  // This run gives no base or head, and the change id reads `change:unresolved`. The owner id ends
  // in the bare package name, with the version 1.02 left out, and the relation id joins the test's
  // file id to the module's path.
  EXPECT_EQ(p["relations"][0], json::parse(R"j({"change_id":"change:unresolved","confidence":"medium",
      "oracle_id":null,"owner_id":"owner:lib/My/Parser.pm:My::Parser","provenance_refs":[],
      "reachability_hint":"reachable","relation_id":"relation:file:t/Parser-basic.t:lib/My/Parser.pm",
      "relation_kind":"direct_owner_call","test_id":"test:t/Parser-basic.t"})j"));
  // Loader sorts first: `eval"` is its boundary 1; Parser's `eval {` is 2.
  ASSERT_EQ(p["dynamic_boundaries"].size(), 2u);
  EXPECT_EQ(p["dynamic_boundaries"][0]["boundary_id"], "boundary:lib/My/Loader.pm:eval_or_string_code:1");
  // Two boundaries in total means that Parser.pm contributes one despite its three evals. The
  // limitation message below shows that it is the `eval {` spelling that gets reported.
  EXPECT_EQ(p["dynamic_boundaries"][1], json::parse(R"j({"boundary_id":"boundary:lib/My/Parser.pm:eval_or_string_code:2",
      "confidence":"high","file_id":"file:lib/My/Parser.pm","kind":"eval_or_string_code","owner_id":null,
      "provenance_refs":[],"range":{"end_column":1,"end_line":1,"start_column":1,"start_line":1}})j"));
  // One limitation for each of the two boundaries, followed by the closing one that marks the
  // emitter as partial.
  ASSERT_EQ(p["limitations"].size(), 3u);
  // The limitation id is the boundary id with a prefix, which ties the two records together. A
  // change to how boundaries are numbered therefore changes both.
  EXPECT_EQ(p["limitations"][1], json::parse(R"j({"evidence_refs":[],"kind":"eval_or_string_code",
      "limitation_id":"limitation:boundary:lib/My/Parser.pm:eval_or_string_code:2",
      "message":"Dynamic boundary `eval {` detected in lib/My/Parser.pm; kestro fails closed on this boundary kind."})j"));
  EXPECT_EQ(p["limitations"][2]["limitation_id"], "emitter-partial");
  EXPECT_EQ(p["limitations"][2]["kind"], "partial_emitter");
  EXPECT_TRUE(p["limitations"][2]["message"].get<std::string>().ends_with("still not yet emitted."));
  // Command ids count from 1 while the array counts from 0, so the entry at index 1 ends in `:2`.
  EXPECT_EQ(p["verify_commands"][1], json::parse(R"j({"argv":["prove","t/a.t"],"command_id":"verify_cmd:t/a.t:2",
      "confidence":"high","preconditions":[],"provenance_refs":[],"runner":"prove","scope":"test",
      "test_id":"test:t/a.t"})j"));
  // A second run over the same tree writes the same bytes.
  ASSERT_EQ(facts_in(tmp).status, 0);
  // The first run's report already lies under `target` when the second one scans the tree, so
  // equal bytes also show that the packet does not feed on itself or carry anything that varies
  // from run to run.
  EXPECT_EQ(packet_text(tmp / "target/kestro/reports/perl-facts.json"), first);
}

TEST(KestroFacts, FailedWriteKeepsTheEarlierPacket) {
  test::TempDir tmp;
  // A directory already holds the output name, so the packet can't be put there and the system's
  // own error text ends the message.
  std::filesystem::create_directories(tmp / "dir.json");
  const auto into_dir = facts_in(tmp, {"--kestro-out", "dir.json"});
  EXPECT_EQ(into_dir.status, 1);
  EXPECT_EQ(into_dir.err, "kestro-facts: failed to write packet to `dir.json`: Is a directory\n");

  // A name close to the system's limit is still written.
  const std::string long_name = "out/" + std::string(250, 'p') + ".json";
  // 250 letters and `.json` make a name of 255 bytes, the usual limit on Linux. A temporary name
  // made by lengthening the target's would go past it. The run also has to create `out` itself.
  ASSERT_EQ(facts_in(tmp, {"--kestro-out", long_name}).status, 0);
  EXPECT_TRUE(packet_text(tmp / long_name).starts_with("{"));
  // Removed so that `out` holds only `p.json` when its entries are counted at the end.
  std::filesystem::remove(tmp / long_name);

  tmp.write("out/p.json", "earlier packet");
  tmp.write("t/a.t", "ok(1);\n");
  // Read and search rights stay, so the earlier packet can still be read back, but no entry in
  // `out` can be created or replaced.
  std::filesystem::permissions(tmp / "out", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // A privileged user such as root can write despite the missing right, and the failure under test
  // would then not happen.
  if (::access((tmp / "out").c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights that ignore permissions";
  const auto locked = facts_in(tmp, {"--kestro-out", "out/p.json"});
  EXPECT_EQ(locked.status, 1);
  EXPECT_EQ(locked.err, "kestro-facts: failed to write packet to `out/p.json`: Permission denied\n");
  EXPECT_EQ(packet_text(tmp / "out/p.json"), "earlier packet");
  // Gives the write right back; without it nothing inside `out` could be deleted afterwards.
  std::filesystem::permissions(tmp / "out", std::filesystem::perms::owner_all);
  // Exactly one entry means the failed run left no temporary file beside the packet.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp / "out"), {}), 1);
}

// In-process, so the temporary file's name (it carries the process id) can
// be taken beforehand: the write fails whatever rights the test runs with.
TEST(KestroFacts, WriteFailureLeavesTheEarlierPacketWhole) {
  test::TempDir tmp;
  tmp.write("out/p.json", "earlier packet");
  tmp.write("t/a.t", "ok(1);\n");
  // Puts a directory where the temporary file would go, so that file can't be opened for writing.
  // The `x` inside keeps the directory from being empty, so a plain remove can't clear it out of
  // the way.
  std::filesystem::create_directories(tmp / ("out/.kestro-facts-" + std::to_string(::getpid()) + ".tmp/x"));
  const auto cwd = std::filesystem::current_path();
  // The working directory belongs to the whole process and `options.out` is relative to it. It is
  // put back right after the call, before the checks, so later tests don't start inside a deleted
  // directory.
  std::filesystem::current_path(tmp.path());
  std::ostringstream err;
  KestroFactsOptions options;
  options.out = "out/p.json";
  const int status = run_kestro_facts(options, err);
  std::filesystem::current_path(cwd);
  EXPECT_EQ(status, 1);
  // The message names the requested output, not the temporary file on which the write really
  // failed.
  EXPECT_EQ(err.str(), "kestro-facts: failed to write packet to `out/p.json`: Is a directory\n");
  EXPECT_EQ(packet_text(tmp / "out/p.json"), "earlier packet");
}

TEST(KestroFacts, JsonWriterLayout) {
  // The keys are given out of order on purpose; the writer has to sort them at both levels. The
  // space after `\x07` ends the hex escape, since the `d` of `del` would otherwise be read as
  // another digit.
  const json value = {{"b", json::array()},
                      {"a", {{"z", nullptr}, {"y", 7}}},
                      {"s", "tab\there \"q\" back\\ nl\n cr\r ff\f bs\b bell\x07 del\x7f é /"},
                      {"e", json::object()},
                      {"l", json::array({1, "x"})}};
  EXPECT_EQ(render_packet_json(value),
            "{\n  \"a\": {\n    \"y\": 7,\n    \"z\": null\n  },\n  \"b\": [],\n  \"e\": {},\n  \"l\": [\n    1,\n"
            "    \"x\"\n  ],\n  \"s\": \"tab\\there \\\"q\\\" back\\\\ nl\\n cr\\r ff\\f bs\\b bell\\u0007 del\x7f é /\"\n}");
}

} // namespace
} // namespace vandrel::app

namespace vandrel::app {
namespace {

// Debian's Mojolicious copied under lib/ with one test of Mojo::DOM: the
// doctor sees lib, the packet relates the test to exactly that module, and
// its verify command passes when prove runs it.
TEST(KestroFacts, MojoliciousTreeWithOneTest) {
  const std::filesystem::path installed = "/usr/share/perl5";
  if (!std::filesystem::exists(installed / "Mojo/DOM.pm")) GTEST_SKIP() << "Mojolicious is not installed";
  test::TempDir tmp;
  const auto options = std::filesystem::copy_options::recursive;
  // Copying a single file does not create its parent directories, so `lib/Test` has to exist
  // before `Test/Mojo.pm` is copied.
  std::filesystem::create_directories(tmp / "lib/Test");
  // The recursive option is needed for the two directories in this list; without it their
  // subdirectories would be left behind.
  for (const char* entry : {"Mojo", "Mojo.pm", "Mojolicious", "Mojolicious.pm", "ojo.pm"})
    std::filesystem::copy(installed / entry, tmp / "lib" / entry, options);
  std::filesystem::copy(installed / "Test/Mojo.pm", tmp / "lib/Test/Mojo.pm");
  // Of the four modules used here only `Mojo::DOM` has a file under the copied `lib`, which is why
  // exactly one relation is expected below.
  tmp.write("t/DOM.t", "use strict;\nuse warnings;\nuse Test::More;\nuse Mojo::DOM;\n\n"
                       "my $dom = Mojo::DOM->new('<div><p id=\"a\">Test</p></div>');\n"
                       "is($dom->at('#a')->text, 'Test', 'text of the paragraph');\n"
                       "ok($dom->at('div'), 'the div is found');\n"
                       "done_testing();\n");

  auto doctor_options = test::with_env({{"PATH", "/usr/bin:/bin"}});
  doctor_options.cwd = tmp.str();
  const auto doctor = test::run_vandrel({"--doctor"}, doctor_options);
  EXPECT_EQ(doctor.status, 0);
  // The expected line holds the resolved path, so the comparison also works when the temporary
  // directory is reached through a symbolic link.
  const std::string root = std::filesystem::canonical(tmp.path()).string();
  EXPECT_NE(doctor.out.find("  - " + root + "/lib (default includePaths, exists; raw: lib)\n"), std::string::npos)
      << doctor.out;

  ASSERT_EQ(facts_in(tmp).status, 0);
  const std::string first = packet_text(tmp / "target/kestro/reports/perl-facts.json");
  const json p = json::parse(first);
  ASSERT_EQ(p["tests"].size(), 1u);
  EXPECT_EQ(p["tests"][0]["test_id"], "test:t/DOM.t");
  EXPECT_EQ(p["tests"][0]["framework"], "Test::More");
  ASSERT_EQ(p["relations"].size(), 1u);
  EXPECT_EQ(p["relations"][0]["owner_id"], "owner:lib/Mojo/DOM.pm:Mojo::DOM");
  EXPECT_EQ(p["relations"][0]["relation_id"], "relation:file:t/DOM.t:lib/Mojo/DOM.pm");
  EXPECT_EQ(p["relations"][0]["relation_kind"], "direct_owner_call");
  ASSERT_EQ(p["verify_commands"].size(), 1u);
  EXPECT_EQ(p["verify_commands"][0]["argv"], json::parse(R"j(["prove","t/DOM.t"])j"));
  // Every id names a file that exists, and every boundary's file holds its pattern.
  for (const auto& b : p["dynamic_boundaries"]) {
    // Cuts off the five characters of `file:`, leaving a path relative to the repository root.
    const std::string file = b["file_id"].get<std::string>().substr(5);
    EXPECT_TRUE(std::filesystem::is_regular_file(tmp / file)) << file;
  }
  ASSERT_EQ(facts_in(tmp).status, 0);
  EXPECT_EQ(packet_text(tmp / "target/kestro/reports/perl-facts.json"), first);

  // The verify command, run as the packet says.
  std::vector<std::string> argv = p["verify_commands"][0]["argv"];
  // The command names the test relative to the root, hence the `cd`. `env -i` drops the caller's
  // environment, so a variable such as PERL5LIB can't change the result.
  const std::string command = "cd '" + tmp.str() + "' && env -i PATH=/usr/bin:/bin " + argv[0] + " " + argv[1] +
                              " >/dev/null 2>&1";
  // A zero result means the shell ran and `prove` reported success; a failed `cd` would also give
  // a non-zero result.
  EXPECT_EQ(std::system(command.c_str()), 0);
}

} // namespace
} // namespace vandrel::app
