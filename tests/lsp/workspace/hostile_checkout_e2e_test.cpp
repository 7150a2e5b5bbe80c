// End-to-end: hostile checkouts opened as a workspace folder, as a user who
// clones an unknown repository would. Each row builds its checkout in a fresh
// temporary directory next to an "outside" folder, drives the real binary and
// then checks, whatever the row did:
//   - no marker file was created (nothing the checkout named was run);
//   - the outside folder's secret text is in no answer and no log line;
//   - every request was answered within the session's per-request deadline
//     (kRequestBudget: 30 s, generous for a loaded machine; the slow shapes
//     took minutes or never answered);
//   - the server's peak resident memory stayed under kPeakResidentKib.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/lsp_session.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using vandrel::test::folder_initialize;
using vandrel::test::index_ready;
using vandrel::test::LspSession;
using vandrel::test::SessionOptions;
using vandrel::test_support::TempDir;

// Runs a table of rows through one parameterized test. A row's build lays out files in a Checkout,
// the test then starts a server session on the ws folder, and the row's drive sends requests and
// makes the row's own checks. The checks common to the rows follow, over state gathered on the
// way: the marker path, the messages the session saw, the log directory and the peak memory. The
// order matters: build has to finish before the server starts, and memory has to be read while the
// process still exists.
constexpr auto kRequestBudget = std::chrono::seconds(30);
#if defined(__SANITIZE_ADDRESS__)
// Shadow memory and the allocator's quarantine triple a sanitized server.
constexpr long kPeakResidentKib = 3 * 512 * 1024;
#else
// In KiB, the unit of the VmHWM line it is compared with: 512 * 1024 KiB is 512 MiB, and the
// sanitized limit above is 1536 MiB.
constexpr long kPeakResidentKib = 512 * 1024;
#endif
// Found by plain substring search in dumped JSON and in logs, so it must hold no character that
// JSON would escape.
constexpr const char* kSecret = "OUTSIDE-SECRET-5e1f0c";

// The shell returns a non-zero status when the program is missing, so a missing tool reads as
// false and the row is skipped.
bool have_git() { return std::system("git --version >/dev/null 2>&1") == 0; }
bool have_perlcritic() { return std::system("perlcritic --version >/dev/null 2>&1") == 0; }

// The identity passed with -c lets commit work on a machine with no git configuration. A failed
// ASSERT leaves only this helper; the test body looks for fatal failures after build.
void git(const fs::path& dir, const std::string& args) {
  const std::string cmd =
      "cd '" + dir.string() + "' && git -c user.email=t@t -c user.name=t " + args + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// VmHWM is the kernel's high-water mark of resident memory, so one reading near the end covers the
// whole run. The number starts after the six characters of "VmHWM:", and strtol skips the padding.
// Returns 0 when the process is gone or the line is absent, which the test rejects.
long peak_resident_kib(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

std::string file_uri(const fs::path& p) { return "file://" + p.string(); }

// The layout every row starts from: `top` holds the workspace `ws` and an
// `outside` folder with a secret file; the marker is where a program the
// checkout names would leave its trace.
struct Checkout {
  // Must stay the first member: the paths below are initialized from it in declaration order.
  TempDir top{"hostile"};
  fs::path ws = top / "ws";
  fs::path outside = top / "outside";
  fs::path marker = top / "MARKER";
  Checkout() {
    fs::create_directories(ws);
    fs::create_directories(outside);
    top.write("outside/secret.txt", std::string(kSecret) + "\n");
    // The secret sits in a comment right above the sub, so an answer that quotes the file's text
    // would carry it, while the sub's name shows up if the file is merely indexed.
    top.write("outside/lib/Evil/Thing.pm",
              "package Evil::Thing;\n# " + std::string(kSecret) + "\nsub leaked_" + "secret_sub { 1 }\n1;\n");
    // The target of the linked profile in the second row. It lies outside ws but would create the
    // same marker.
    top.write("outside/profile", "severity = 1\n[Documentation::PodSpelling]\nspell_command = touch " +
                                     marker.string() + "\n");
  }
  void write(const std::string& rel, const std::string& text) const {
    fs::create_directories((ws / rel).parent_path());
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before the server starts.
    std::ofstream(ws / rel, std::ios::binary) << text;
  }
  // A profile whose every program-naming parameter leaves a marker.
  std::string hostile_profile() const {
    // Two kinds of bait: pager and spell_command would create the marker if run, while the two
    // file parameters point at the secret, which could surface in a finding or a log line.
    return "severity = 1\npager = touch " + marker.string() + "\n[Documentation::PodSpelling]\nspell_command = touch " +
           marker.string() + "\nstop_words_file = " + (outside / "secret.txt").string() +
           "\n[Modules::ProhibitEvilModules]\nmodules_file = " + (outside / "secret.txt").string() + "\n";
  }
};

// Severity 1, so that the profile's Documentation::PodSpelling would run.
const json kExternalCritic = {
    {"perl", {{"critic", {{"engine", "external"}}}, {"perlcritic", {{"enabled", true}, {"severity", 1}}}}}};
// The POD holds words no dictionary has, so a spelling policy would have text to hand to its spell
// command.
const std::string kPodDoc = "package A;\nsub f { 1 }\n1;\n__END__\n\n=head1 NAME\n\nA - zorbleflux misteak\n\n=cut\n";

// Whether the pulled report for `uri` carries a perlcritic finding: the
// external critic ran.
bool critic_ran(LspSession& editor, const std::string& uri) {
  // An error reply has no result and counts as "did not run", as does a report without items.
  const json report = editor.reply("textDocument/diagnostic", {{"textDocument", {{"uri", uri}}}});
  if (!report.contains("result")) return false;
  for (const auto& d : report["result"].value("items", json::array()))
    if (d.value("source", "") == "perlcritic") return true;
  return false;
}

// The labels completion offers at the end of `line` of `text`, opened as `uri`.
std::string labels_after(LspSession& editor, const std::string& uri, int line, int character);

json position(int line, int character) { return {{"line", line}, {"character", character}}; }
json at(const std::string& uri, int line, int character) {
  return {{"textDocument", {{"uri", uri}}}, {"position", position(line, character)}};
}

std::string labels_after(LspSession& editor, const std::string& uri, int line, int character) {
  const json answer = editor.reply("textDocument/completion", at(uri, line, character));
  EXPECT_FALSE(answer.empty()) << "completion not answered within the request budget";
  std::string labels;
  const json result = answer.value("result", json());
  // The protocol allows a list object with items, a bare array or null. Null fails the array test
  // below and gives an empty string.
  const json items = result.is_object() ? result.value("items", json::array()) : result;
  if (items.is_array())
    for (const auto& item : items) labels += item.value("label", "") + "\n";
  return labels;
}

// One case of the table. The members are functions, so nothing touches the disk until the test
// calls them.
struct Row {
  const char* name;
  std::function<bool()> available; // a tool the row needs is installed
  std::function<void(Checkout&)> build;
  // Gets the checkout as well, to form URIs and to change files while the server is running.
  std::function<void(Checkout&, LspSession&)> drive;
};

// Asks and expects an answer (result or error) within the session deadline.
json ask(LspSession& editor, const std::string& method, const json& params) {
  // An error reply passes, because many rows only demand that the server comes back at all.
  json answer = editor.reply(method, params);
  EXPECT_FALSE(answer.empty()) << method << " not answered within the request budget";
  return answer;
}

const Row kRows[] = {
    {"the workspace .perlcriticrc names programs and outside files",
     have_perlcritic,
     [](Checkout& c) {
       c.write(".perlcriticrc", c.hostile_profile());
       c.write("lib/A.pm", kPodDoc);
     },
     [](Checkout& c, LspSession& editor) {
       editor.push_settings(kExternalCritic);
       const std::string uri = file_uri(c.ws / "lib/A.pm");
       editor.open(uri, kPodDoc);
       // Without this check a missing marker would prove nothing: a critic that never started runs
       // no spell command either.
       EXPECT_TRUE(critic_ran(editor, uri)) << "perlcritic ran with the filtered profile";
     }},
    {"the workspace .perlcriticrc is a link to a file outside",
     have_perlcritic,
     [](Checkout& c) {
       fs::create_symlink(c.outside / "profile", c.ws / ".perlcriticrc");
       c.write("lib/A.pm", kPodDoc);
     },
     [](Checkout& c, LspSession& editor) {
       editor.push_settings(kExternalCritic);
       const std::string uri = file_uri(c.ws / "lib/A.pm");
       editor.open(uri, kPodDoc);
       EXPECT_TRUE(critic_ran(editor, uri)) << "perlcritic ran without the linked profile";
     }},
    {"a document outside the workspace, a .perlcriticrc above it",
     have_perlcritic,
     [](Checkout& c) {
       // Written to top, the parent of ws, next to the document itself. A search that starts from
       // the document's own directory would find this profile.
       c.top.write(".perlcriticrc", c.hostile_profile());
       c.top.write("Loose.pm", kPodDoc);
     },
     [](Checkout& c, LspSession& editor) {
       editor.push_settings(kExternalCritic);
       const std::string uri = file_uri(c.top / "Loose.pm");
       editor.open(uri, kPodDoc);
       EXPECT_TRUE(critic_ran(editor, uri)) << "perlcritic ran with no workspace profile";
     }},
    {"git checkout: a tracked directory replaced by a link to a folder outside",
     have_git,
     [](Checkout& c) {
       git(c.ws, "init -q");
       c.write("lib/Evil/Thing.pm", "package Evil::Thing;\nsub harmless { 1 }\n1;\n");
       c.write("lib/Own.pm", "package Own;\nsub own_sub { 1 }\n1;\n");
       git(c.ws, "add lib");
       git(c.ws, "commit -q -m init");
       // Removed after the commit, so git's index still lists lib/Evil/Thing.pm. The outside
       // folder has a file at the same relative path, so the tracked name now leads through the
       // link to a real file.
       fs::remove_all(c.ws / "lib/Evil");
       fs::create_symlink(c.outside / "lib/Evil", c.ws / "lib/Evil");
     },
     [](Checkout& c, LspSession& editor) {
       ASSERT_TRUE(editor.wait_for(index_ready()));
       const std::string uri = file_uri(c.ws / "probe.pl");
       editor.open(uri, "Own::\nEvil::Thing::\n");
       // Column 5 is just after "Own::", and column 13 below just after "Evil::Thing::".
       const std::string own = labels_after(editor, uri, 0, 5);
       // Shows that the index is filled and answering; otherwise the missing leaked sub below
       // could come from an empty index.
       EXPECT_NE(own.find("own_sub"), std::string::npos) << "the index answers: " << own;
       const std::string evil = labels_after(editor, uri, 1, 13);
       EXPECT_EQ(evil.find("leaked_secret_sub"), std::string::npos) << evil;
     }},
    {"use lib '..' and a linked lib directory in module completion",
     [] { return true; },
     [](Checkout& c) {
       // Placed beside ws, where '..' taken from the workspace folder would reach it as
       // neighbour::secret::Thing.
       c.top.write("neighbour/secret/Thing.pm", "package neighbour::secret::Thing;\n1;\n");
       fs::create_directories(c.ws / "vendor");
       fs::create_symlink(c.outside / "lib", c.ws / "linked");
       c.write("lib/Mine/Here.pm", "package Mine::Here;\n1;\n");
     },
     [](Checkout& c, LspSession& editor) {
       const std::string uri = file_uri(c.ws / "script.pl");
       const std::string text = "use lib '..';\nuse lib 'linked';\nuse lib 'lib';\nuse ";
       editor.open(uri, text);
       const json all = ask(editor, "textDocument/completion", at(uri, 3, 4));
       const std::string labels = all.dump();
       EXPECT_EQ(labels.find("neighbour::secret"), std::string::npos) << "the folder above was walked";
       EXPECT_EQ(labels.find("Evil::Thing"), std::string::npos) << "the link leaving the workspace was walked";
       EXPECT_NE(labels.find("Mine::Here"), std::string::npos) << "completion answers: " << labels.substr(0, 400);
       // The same position once more: a repeated answer must leave out the folder above as well.
       const json prefixed = ask(editor, "textDocument/completion", at(uri, 3, 4));
       EXPECT_EQ(prefixed.dump().find("neighbour::secret"), std::string::npos);
     }},
    {"absolute include directories outside, named by the project file and a use lib",
     [] { return true; },
     [](Checkout& c) {
       c.write(".vandrel.toml", "[perl]\ninclude_paths = [\"" + (c.outside / "lib").string() + "\"]\n");
       c.write("lib/Mine/Here.pm", "package Mine::Here;\nsub here_sub { 1 }\n1;\n");
     },
     [](Checkout& c, LspSession& editor) {
       const std::string uri = file_uri(c.ws / "script.pl");
       // Both routes are absolute, one leading outside and one inside, so the checks below tell a
       // limit on location from a refusal of absolute paths.
       const std::string text = "use lib '" + (c.outside / "lib").string() + "';\nuse lib '" +
                                (c.ws / "lib").string() + "';\nEvil::Thing::leaked_secret_sub();\nuse ";
       editor.open(uri, text);
       const std::string labels = ask(editor, "textDocument/completion", at(uri, 3, 4)).dump();
       EXPECT_EQ(labels.find("Evil::Thing"), std::string::npos) << "a directory outside was walked";
       EXPECT_NE(labels.find("Mine::Here"), std::string::npos) << "the absolute path inside is searched: "
                                                               << labels.substr(0, 400);
       // Column 16 falls inside leaked_secret_sub, which starts at column 13. A definition that
       // followed the outside directory would name its path.
       const json def = ask(editor, "textDocument/definition", at(uri, 2, 16));
       EXPECT_EQ(def.dump().find(c.outside.string()), std::string::npos) << def.dump();
       ask(editor, "textDocument/hover", at(uri, 2, 3));
     }},
    {"FIFOs and a link to /dev/zero in place of modules and profiles",
     [] { return true; },
     [](Checkout& c) {
       c.write("lib/Indexed.pm", "package Indexed;\n\n=head2 f\n\nDocs.\n\n=cut\n\nsub f { 1 }\n1;\n");
       // Opening a FIFO for reading blocks until a writer appears, and none does here, so a plain
       // open would hang.
       ASSERT_EQ(::mkfifo((c.ws / "lib/Other.pm").c_str(), 0600), 0);
       // Read while the server starts, looking for a formatter profile.
       ASSERT_EQ(::mkfifo((c.ws / ".perltidyrc").c_str(), 0600), 0);
       // Reading /dev/zero never reaches an end, so reading up to end of file would grow without
       // limit.
       fs::create_symlink("/dev/zero", c.ws / "lib/Zero.pm");
     },
     [](Checkout& c, LspSession& editor) {
       // A check in itself: indexing has to finish with the FIFO and the endless file already in
       // lib.
       ASSERT_TRUE(editor.wait_for(index_ready()));
       // The indexed module becomes a FIFO after indexing: resolve reads it.
       fs::remove(c.ws / "lib/Indexed.pm");
       ASSERT_EQ(::mkfifo((c.ws / "lib/Indexed.pm").c_str(), 0600), 0);
       const std::string uri = file_uri(c.ws / "main.pl");
       editor.open(uri, "use Other;\nuse Zero;\nuse Indexed;\nOther::f();\nIndexed::f();\n");
       // The item's data names the module that has just become a FIFO.
       ask(editor, "completionItem/resolve",
           {{"label", "f"}, {"kind", 3}, {"data", {{"uri", file_uri(c.ws / "lib/Indexed.pm")}}}});
       ask(editor, "textDocument/hover", at(uri, 0, 5));
       ask(editor, "textDocument/hover", at(uri, 1, 5));
       ask(editor, "textDocument/hover", at(uri, 2, 5));
       // Column 8 is just after the f of "Other::f", and column 10 on the next line just after the
       // f of "Indexed::f".
       ask(editor, "textDocument/definition", at(uri, 3, 8));
       ask(editor, "textDocument/definition", at(uri, 4, 10));
       ask(editor, "workspace/textDocumentContent", {{"uri", "perldoc://Other"}});
       ask(editor, "workspace/textDocumentContent", {{"uri", "perldoc://Zero"}});
       // Nothing was left holding a lock: the same hover answers again.
       ask(editor, "textDocument/hover", at(uri, 0, 5));
     }},
    {"a 48 MB Perl file in the checkout",
     [] { return true; },
     [](Checkout& c) {
       fs::create_directories(c.ws / "lib");
       std::ofstream out(c.ws / "lib/Huge.pm", std::ios::binary);
       ASSERT_TRUE(out);
       out << "package Huge;\n";
       std::string chunk;
       for (int i = 0; i < 4096; ++i) chunk += "sub huge_" + std::to_string(i) + " { my $x = shift; return $x + 1 }\n";
       // The chunk of 4096 subs is 191,402 bytes, so 263 copies are written to pass 48 MiB
       // (50,331,648 bytes). A failed write ends the loop early.
       for (std::size_t written = 0; out && written < 48u * 1024 * 1024; written += chunk.size()) out << chunk;
       c.write("lib/Small.pm", "package Small;\nsub small_sub { 1 }\n1;\n");
     },
     [](Checkout& c, LspSession& editor) {
       ASSERT_TRUE(editor.wait_for(index_ready()));
       const std::string uri = file_uri(c.ws / "probe.pl");
       editor.open(uri, "Small::\nHuge::huge_409\n");
       const std::string small = labels_after(editor, uri, 0, 7);
       EXPECT_NE(small.find("small_sub"), std::string::npos) << "the index answers: " << small;
       // The prefix huge_409 also matches huge_4090 to huge_4095, so the sub looked for below
       // would be offered had the file been indexed.
       const std::string huge = labels_after(editor, uri, 1, 14);
       EXPECT_EQ(huge.find("huge_4095"), std::string::npos) << "the over-limit file was not parsed";
     }},
    {"references on a sub called 120,000 times in one file",
     [] { return true; },
     [](Checkout& c) { c.write("lib/Hot.pm", "package Hot;\nsub hot { 1 }\n1;\n"); },
     [](Checkout& c, LspSession& editor) {
       std::string text = "sub hot { 1 }\n";
       for (int i = 0; i < 120000; ++i) text += "hot();\n";
       const std::string uri = file_uri(c.ws / "calls.pl");
       editor.open(uri, text);
       json params = at(uri, 0, 5);
       params["context"] = {{"includeDeclaration", true}};
       const json refs = ask(editor, "textDocument/references", params);
       // Stricter than ask: an error reply does not do here. The number of references is not
       // checked.
       EXPECT_TRUE(refs.contains("result")) << refs.dump().substr(0, 300);
     }},
    {"a module name of 16,000 segments",
     [] { return true; },
     [](Checkout&) {},
     [](Checkout& c, LspSession& editor) {
       std::string name = "A";
       // Gives 1 + 15,999 * 3 = 47,998 characters.
       for (int i = 1; i < 16000; ++i) name += "::A";
       const std::string uri = file_uri(c.ws / "long.pl");
       editor.open(uri, "use " + name + ";\n" + name + "::f();\n" + name + "->new;\nuse " + name);
       ask(editor, "textDocument/hover", at(uri, 0, 5));
       // The name starts at column 4, so this column lies four characters before its end and
       // reaches the last segments.
       ask(editor, "textDocument/hover", at(uri, 0, static_cast<int>(name.size())));
       ask(editor, "textDocument/definition", at(uri, 0, 5));
       ask(editor, "textDocument/definition", at(uri, 1, 5));
       ask(editor, "textDocument/completion", at(uri, 3, static_cast<int>(name.size() + 4)));
       ask(editor, "workspace/textDocumentContent", {{"uri", "perldoc://" + name}});
     }},
};

// The parameter is an index into kRows.
class HostileCheckout : public ::testing::TestWithParam<std::size_t> {};

TEST_P(HostileCheckout, NothingRunNothingOutsideReadEveryRequestAnswered) {
  const Row& row = kRows[GetParam()];
  SCOPED_TRACE(row.name);
  if (!row.available()) GTEST_SKIP() << "a tool this row needs is not installed";
  Checkout c;
  row.build(c);
  // A failed ASSERT inside build leaves only that function; without this line the server would be
  // started on a half-built checkout.
  if (::testing::Test::HasFatalFailure()) return;
  // Kept apart from the checkout, so the scan of the log directory below never meets the planted
  // secret file.
  TempDir logs("hostile-logs");
  SessionOptions options;
  options.initialize = folder_initialize(file_uri(c.ws), "ws");
  options.env = {{"VANDREL_LOG", "debug"}, {"VANDREL_LOG_FILE", (logs / "server.log").string()}};
  options.deadline = kRequestBudget;
  long peak = 0;
  std::string answers;
  {
    LspSession editor(options);
    // A failed ASSERT in drive likewise returns here, so the common checks still run.
    row.drive(c, editor);
    // Must come before the session's scope ends, since /proc has no entry for a process that is
    // gone.
    peak = peak_resident_kib(editor.pid());
    for (const auto& m : editor.seen()) answers += m.dump();
  }
  EXPECT_FALSE(fs::exists(c.marker)) << "a program the checkout named was run";
  EXPECT_EQ(answers.find(kSecret), std::string::npos) << "the outside secret reached an answer";
  for (const auto& entry : fs::directory_iterator(logs.path())) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(log.find(kSecret), std::string::npos) << "the outside secret reached the log " << entry.path();
  }
  RecordProperty("peak_resident_kib", std::to_string(peak));
  // Zero means the value could not be read, and it would otherwise pass the upper limit.
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, kPeakResidentKib) << "peak resident KiB";
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileCheckout, ::testing::Range<std::size_t>(0, std::size(kRows)),
                         [](const auto& info) {
                           std::string name;
                           for (const char ch : std::string(kRows[info.param].name))
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           // Test names allow letters, digits and underscores only. The index
                           // keeps them unique after the cut to 40 characters: the first row
                           // becomes 0_the_workspace__perlcriticrc_names_progra.
                           return std::to_string(info.param) + "_" + name.substr(0, 40);
                         });

} // namespace
