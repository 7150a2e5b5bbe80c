// --doctor: directory and project-file failures, the report's exact text for
// a bare workspace, how interpreters are found and probed, PERL5LIB's part,
// root labels and the unsafe-root refusal; unit tables for path texts.
#include "app/batch/doctor.hpp"
#include "run_binary.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace vandrel::app {
namespace {

// What perl itself says its version is.
std::string perl_says_version() {
  // Stays empty if the pipe cannot be opened, which the caller has to check before using it.
  std::string out;
  if (FILE* pipe = ::popen("/usr/bin/perl -e 'print $^V'", "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

// Runs the executable with --doctor in front of the given arguments and with cwd as its current
// directory, so relative directories in the tests are resolved there. The default PATH is enough
// to find the system's perl.
test::BinaryRun doctor_in(const test::TempDir& cwd, std::vector<std::string> args,
                          std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}}) {
  auto options = test::with_env(std::move(env));
  options.cwd = cwd.str();
  args.insert(args.begin(), "--doctor");
  return test::run_vandrel(args, options);
}

// The report prints canonical paths, so expectations have to resolve symbolic links too, for
// example when the temporary directory lies behind one. The path must exist, because canonical
// throws otherwise.
std::string canonical_text(const std::filesystem::path& p) { return std::filesystem::canonical(p).string(); }

// The fixed end of every report, from the @INC line onwards. It holds nothing that depends on the
// workspace, so the exact comparison can append it unchanged.
const std::string kTail =
    "System @INC: disabled\n\n"
    "Module lookup example:\n"
    "  use Foo::Bar; searches Foo/Bar.pm under the effective roots above, in order.\n\n"
    "Next steps:\n"
    "  - Add missing project module roots to .vandrel.toml [perl].include_paths.\n"
    "  - Set PERL5LIB or use_perl5lib intentionally; doctor reports whether it participates.\n"
    "  - Fix roots marked unsafe; module resolution ignores relative roots that escape the workspace.\n"
    "  - Editor-only settings may still override this CLI report after initialization.\n\n"
    "Claim boundary:\n"
    "  Read-only CLI report. It does not start the LSP, mutate config, scan the workspace, or apply "
    "editor-specific settings.\n";

TEST(Doctor, DirectoryAndProjectFileFailuresAreOneLineAndStatusOne) {
  test::TempDir tmp;
  tmp.write("file.txt", "x");
  // The section header lacks its closing bracket, which makes the file invalid TOML and not just a
  // wrong setting.
  tmp.write("bad/.vandrel.toml", "[perl\ninclude_paths = 1\n");
  const std::string bad_root = canonical_text(tmp / "bad");
  struct Case {
    std::string dir;
    std::string err_prefix;
  };
  // The first three rows repeat the directory as it was typed, while the project-file error names
  // the canonical path. "file.txt/x" differs from a missing directory: a component on the way is a
  // regular file, so the system reports "Not a directory" and that reason is passed on.
  for (const Case& c : std::vector<Case>{
           {"/nonexistent", "/nonexistent: directory not found\n"},
           {"file.txt", "file.txt: not a directory\n"},
           {"file.txt/x", "file.txt/x: cannot access directory: Not a directory\n"},
           {"bad", bad_root + "/.vandrel.toml: .vandrel.toml has a syntax error"},
       }) {
    const auto run = doctor_in(tmp, {c.dir});
    EXPECT_EQ(run.status, 1) << c.dir;
    EXPECT_EQ(run.out, "") << c.dir;
    // Only the beginning is compared, because the syntax error goes on with details from the
    // parser.
    EXPECT_TRUE(run.err.starts_with(c.err_prefix)) << run.err;
    // Exactly one line feed, so those parser details must not spread over several lines.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

TEST(Doctor, BareWorkspaceReportsDefaultsAndThePerlOnPath) {
  test::TempDir tmp;
  const std::string root = canonical_text(tmp.path());
  // Asked of the real interpreter, since the installed version differs between machines.
  const std::string version = perl_says_version();
  // Without a version the expected report below would be meaningless, so the test stops here.
  ASSERT_FALSE(version.empty());
  // The directory defaults to "." and comes out canonical.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"."}}) {
    const auto run = doctor_in(tmp, args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // The raw text is joined to the root without being tidied, which is why "." shows up as a
    // trailing "/.". Only that root exists in an empty workspace, and the other two defaults are
    // listed as missing instead of being left out.
    const std::string roots = "  - " + root + "/lib (default includePaths, missing; raw: lib)\n" + "  - " + root +
                              "/. (default includePaths, exists; raw: .)\n" + "  - " + root +
                              "/local/lib/perl5 (default includePaths, missing; raw: local/lib/perl5)\n";
    // The same list is expected under both headings, because with no PERL5LIB the effective roots
    // are just the configured ones.
    EXPECT_EQ(run.out, "vandrel doctor\n===============\n\nWorkspace: " + root +
                           "\nProject config: not found, using defaults\nPerl: /usr/bin/perl (PATH)\n"
                           "Perl version: " + version + "\nPERL5LIB: environment empty\n"
                           "PERL5LIB precedence: prepend\n\nConfigured includePaths:\n" + roots +
                           "\nEffective @INC roots:\n" + roots + "\n" + kTail);
  }
}

TEST(Doctor, MissingInterpreterIsAFindingNotAFailure) {
  test::TempDir tmp;
  // PATH names a directory that was never created, so no perl can be found.
  const auto run = doctor_in(tmp, {}, {{"PATH", (tmp / "nobin").string()}});
  // The report is still complete and useful without an interpreter, so the status stays zero.
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("\nPerl: not found (PATH)\nPerl version: not available: perl binary not found on PATH."),
            std::string::npos)
      << run.out;
}

TEST(Doctor, InterpreterSourcesAndVersionProbeOutcomes) {
  test::TempDir tmp;
  tmp.script("silent/perl", "exit 0\n");
  tmp.script("failing/perl", "exit 3\n");
  // The blanks around the message check that standard error is trimmed before it is quoted in the
  // report.
  tmp.script("noisy/perl", "echo '  it broke  ' >&2\nexit 2\n");
  // Prints its environment and its first two arguments. ":-clean" yields "clean" when a variable
  // is unset or empty, so the output shows both what the probe removed and how it calls perl.
  tmp.script("env/perl", "echo \"v9 ${PERL5LIB:-clean} ${PERL5OPT:-clean} $1 $2\"\n");
  // Follows perlbrew's layout, in which PERLBREW_PERL names the directory below perls.
  tmp.script("brew/perls/perl-5.38/bin/perl", "echo v5.38.0\n");
  tmp.script("plenv/versions/5.40/bin/perl", "echo v5.40.0\n");
  const std::string base = tmp.str();
  struct Case {
    std::map<std::string, std::string> env;
    std::string lines;
  };
  // In the last two rows PATH still offers the silent perl, so they show that perlbrew and plenv
  // settings take precedence over PATH. The label in brackets tells which source was used.
  for (const Case& c : std::vector<Case>{
           {{{"PATH", base + "/silent"}}, "Perl: " + base + "/silent/perl (PATH)\nPerl version: not available\n"},
           {{{"PATH", base + "/failing"}},
            "Perl: " + base + "/failing/perl (PATH)\nPerl version: not available: version probe exited with exit "
                              "status: 3\n"},
           {{{"PATH", base + "/noisy"}},
            "Perl: " + base + "/noisy/perl (PATH)\nPerl version: not available: version probe exited with exit "
                              "status: 2; stderr: it broke\n"},
           // The probe sees neither PERL5LIB nor PERL5OPT.
           {{{"PATH", base + "/env"}, {"PERL5LIB", "/x"}, {"PERL5OPT", "-Mstrict"}},
            "Perl: " + base + "/env/perl (PATH)\nPerl version: v9 clean clean -e print $^V\n"},
           {{{"PATH", base + "/silent"}, {"PERLBREW_ROOT", base + "/brew"}, {"PERLBREW_PERL", "perl-5.38"}},
            "Perl: " + base + "/brew/perls/perl-5.38/bin/perl (perlbrew)\nPerl version: v5.38.0\n"},
           {{{"PATH", base + "/silent"}, {"PLENV_ROOT", base + "/plenv"}, {"PLENV_VERSION", "5.40"}},
            "Perl: " + base + "/plenv/versions/5.40/bin/perl (plenv)\nPerl version: v5.40.0\n"},
       }) {
    const auto run = doctor_in(tmp, {}, c.env);
    EXPECT_EQ(run.status, 0);
    // The line feed in front anchors the match to the start of a line.
    EXPECT_NE(run.out.find("\n" + c.lines), std::string::npos) << run.out;
  }
}

TEST(Doctor, Perl5libAndProjectFileShapeTheRoots) {
  test::TempDir tmp;
  tmp.write("ws/lib/Foo.pm");
  // Makes vendor/x a regular file, so that naming it as an include path gives "not a directory".
  tmp.write("ws/vendor/x", "");
  tmp.write("elsewhere/y", "");
  // One entry for each outcome: an existing directory with a trailing slash, a path that leaves
  // the workspace, and a file.
  tmp.write("ws/.vandrel.toml", "[perl]\ninclude_paths = [\"lib/\", \"../elsewhere\", \"vendor/x\"]\n");
  tmp.write("off/.vandrel.toml", "[perl]\nuse_perl5lib = false\n");
  tmp.write("app/.vandrel.toml", "[perl]\nperl5lib_precedence = \"append\"\n");
  tmp.write("app/lib/A.pm");
  const std::string ws = canonical_text(tmp / "ws");
  const std::string cwd = canonical_text(tmp.path());
  // Four fields of which two count: the empty one between the colons is dropped and the second
  // "lib" repeats the first. That leaves "lib" and "/opt/none", the 2 paths in the messages below.
  const std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"}, {"PERL5LIB", "lib:/opt/none::lib"}};
  {
    const auto run = doctor_in(tmp, {"ws"}, env);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Project config: loaded .vandrel.toml\n"), std::string::npos);
    EXPECT_NE(run.out.find("PERL5LIB: enabled, 2 environment path(s) participate\n"), std::string::npos);
    // The configured list shows the project file as written, before PERL5LIB is merged in, so
    // "lib/" keeps its slash here. In the effective list it is gone: without the slash it equals
    // the "lib" of PERL5LIB, which came first.
    EXPECT_NE(run.out.find("Configured includePaths:\n"
                           "  - " + ws + "/lib/ (.vandrel.toml include_paths, exists; raw: lib/)\n"
                           "  - " + ws + "/../elsewhere (.vandrel.toml include_paths, unsafe: outside workspace; raw: "
                           "../elsewhere)\n"
                           "  - " + ws + "/vendor/x (.vandrel.toml include_paths, not a directory; raw: vendor/x)\n\n"),
              std::string::npos)
        << run.out;
    // Prepended PERL5LIB entries come first and own "lib"; a relative
    // PERL5LIB entry is resolved against the current directory and only
    // tested for existence.
    EXPECT_NE(run.out.find("Effective @INC roots:\n"
                           "  - " + cwd + "/lib (PERL5LIB, missing; raw: lib)\n"
                           "  - /opt/none (PERL5LIB, missing; raw: /opt/none)\n"
                           "  - " + ws + "/../elsewhere (.vandrel.toml include_paths, unsafe: outside workspace; raw: "
                           "../elsewhere)\n"
                           "  - " + ws + "/vendor/x (.vandrel.toml include_paths, not a directory; raw: vendor/x)\n\n"),
              std::string::npos)
        << run.out;
  }
  {
    const auto run = doctor_in(tmp, {"off"}, env);
    const std::string off = canonical_text(tmp / "off");
    // The ignored entries are still counted, so a user can see that the variable was set but had
    // no effect.
    EXPECT_NE(run.out.find("PERL5LIB: disabled by config, 2 environment path(s) ignored\n"), std::string::npos);
    // The bracket and comma match only the source label of a root, not the summary lines that also
    // mention PERL5LIB.
    EXPECT_EQ(run.out.find("(PERL5LIB,"), std::string::npos) << run.out;
  }
  {
    // Appended: "lib" keeps its include label.
    const auto run = doctor_in(tmp, {"app"}, env);
    const std::string app = canonical_text(tmp / "app");
    EXPECT_NE(run.out.find("PERL5LIB precedence: append\n"), std::string::npos);
    // "lib" comes from the defaults and exists under the workspace, so the PERL5LIB entry of the
    // same name is the duplicate this time and is dropped.
    EXPECT_NE(run.out.find("Effective @INC roots:\n  - " + app + "/lib (default includePaths, exists; raw: lib)\n  - " +
                           app + "/. (default includePaths, exists; raw: .)\n"),
              std::string::npos)
        << run.out;
    // The blank line after it shows that this is the last entry of its list, as appending
    // requires.
    EXPECT_NE(run.out.find("  - /opt/none (PERL5LIB, missing; raw: /opt/none)\n\n"), std::string::npos);
  }
}

// The normalized text is a plain string operation that never touches the file system.
TEST(Doctor, NormalizedPathTextTable) {
  struct Case {
    std::string in, out;
  };
  // Outer blanks are trimmed, then empty and "." segments go. " ./lib//x/./ " has the segments
  // ".", "lib", "", "x", "." and "", which leaves "lib/x". A leading slash is kept, and a path
  // made only of dots becomes "." instead of empty. ".." is never folded, so "../x/.." stays as it
  // is.
  for (const Case& c : std::vector<Case>{{"", ""},
                                         {"   ", ""},
                                         {"lib", "lib"},
                                         {"lib/", "lib"},
                                         {"./lib", "lib"},
                                         {" ./lib//x/./ ", "lib/x"},
                                         {".", "."},
                                         {"./.", "."},
                                         {"/", "/"},
                                         {"//usr//lib/", "/usr/lib"},
                                         {"../x/..", "../x/.."}}) {
    // Brackets around the input make blanks visible in a failure message.
    EXPECT_EQ(normalized_path_text(c.in), c.out) << "[" << c.in << "]";
  }
}

// The two directories serve as different bases: include paths are resolved against root, PERL5LIB
// entries against cwd.
TEST(Doctor, PathReportTable) {
  test::TempDir tmp;
  tmp.write("root/lib/A.pm");
  tmp.write("root/file", "");
  tmp.write("cwd/up/x", "");
  const std::string root = canonical_text(tmp / "root");
  const std::string cwd = canonical_text(tmp / "cwd");
  struct Case {
    std::string path;
    std::string_view source;
    std::string resolved;
    std::string_view status;
  };
  // "../cwd" appears twice on purpose. As an include path it leaves the workspace and is unsafe
  // although the directory exists, while as a PERL5LIB entry only existence counts. An absolute
  // "/" is accepted for either reason of being outside. The control character is written as two
  // adjacent literals because "\x01b" would be read as one longer hex escape.
  for (const Case& c : std::vector<Case>{
           {"lib", "default includePaths", root + "/lib", "exists"},
           {"nope", "default includePaths", root + "/nope", "missing"},
           {"file", "default includePaths", root + "/file", "not a directory"},
           {"../cwd", "default includePaths", root + "/../cwd", "unsafe: outside workspace"},
           {"li\x01" "b", "default includePaths", root + "/li\x01" "b", "unsafe: invalid path"},
           {"/", "default includePaths", "/", "exists"},
           {"../cwd", std::string_view("PERL5LIB"), cwd + "/../cwd", "exists"},
           {"up", std::string_view("PERL5LIB"), cwd + "/up", "exists"},
       }) {
    // The raw text is made different from the path, which shows that it is carried through for
    // display and not used for resolving.
    const PathReport report = path_report_with_raw(root, c.path, "raw " + c.path, c.source, cwd);
    EXPECT_EQ(report.resolved, c.resolved) << c.path;
    EXPECT_EQ(report.status, c.status) << c.path;
    EXPECT_EQ(report.raw, "raw " + c.path);
    EXPECT_EQ(report.source, c.source);
  }
}

TEST(Doctor, EmptyRootListsRenderAsNone) {
  // Everything not set below keeps its default, so there is no interpreter path and both root
  // lists are empty.
  DoctorReport report;
  report.workspace_root = "/w";
  // The error text appears on the version line, after the line that says no perl was found.
  report.perl_error = "boom";
  const std::string text = render_report(report);
  EXPECT_NE(text.find("Perl: not found (PATH)\nPerl version: not available: boom\n"), std::string::npos);
  // An empty list still gets its heading and a placeholder, so the sections of the report stay in
  // place.
  EXPECT_NE(text.find("Configured includePaths:\n  (none)\n\nEffective @INC roots:\n  (none)\n\nSystem @INC: disabled\n\n"),
            std::string::npos)
      << text;
}

} // namespace
} // namespace vandrel::app
