// End-to-end: the workspace commands through the real binary, over a copy
// of Debian's Mojolicious tree (its findings compared with perlcritic's own
// output, run here), and with hostile test children: each is answered
// within its deadline, the server answers meanwhile, and nothing is left
// behind; more running children than the server has read slots never keep
// a hover waiting. Skipped where Mojolicious or perlcritic is missing.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/file_text.hpp"
#include "support/lsp_session.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

json command(const std::string& name, json arguments) { return {{"command", name}, {"arguments", std::move(arguments)}}; }

vandrel::test::SessionOptions options(const fs::path& root, vandrel::test::LspClient::Env env = {}) {
  vandrel::test::SessionOptions o;
  o.initialize = vandrel::test::folder_initialize("file://" + root.string(), "root");
  o.deadline = std::chrono::seconds(120);
  o.env = std::move(env);
  o.log = false;
  return o;
}

// perlcritic's own lines for `file`, as the command line gives them.
std::vector<std::string> perlcritic_lines(const fs::path& file, const fs::path& out) {
  const std::string cmd = "cd / && perlcritic --severity=3 '--verbose=%f:%l:%c:%s:%p:%m\\n' -- '" + file.string() +
                          "' > '" + out.string() + "' 2>/dev/null";
  (void)std::system(cmd.c_str());
  std::vector<std::string> lines;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string as_line(const json& v) {
  return v["file"].get<std::string>() + ":" + std::to_string(v["line"].get<int>()) + ":" +
         std::to_string(v["column"].get<int>()) + ":" + std::to_string(v["severity"].get<int>()) + ":" +
         v["policy"].get<std::string>() + ":" + v["description"].get<std::string>();
}

TEST(CommandsE2E, OverTheMojoliciousTree) {
  if (!fs::exists(vandrel::test::kSystemMojoDom)) GTEST_SKIP() << "Debian's Mojolicious is not installed";
  if (std::system("command -v perlcritic >/dev/null 2>&1") != 0) GTEST_SKIP() << "perlcritic is not installed";
  vandrel::test_support::TempDir ws("vandrel-mojo-commands");
  const fs::path root = fs::canonical(ws.path());
  fs::create_directories(root / "lib");
  fs::copy("/usr/share/perl5/Mojo", root / "lib/Mojo", fs::copy_options::recursive);
  fs::copy_file("/usr/share/perl5/Mojo.pm", root / "lib/Mojo.pm");
  const std::string dom_t =
      "use strict;\nuse warnings;\nuse FindBin;\nuse lib \"$FindBin::Bin/../lib\";\nuse Test::More;\nuse Mojo::DOM;\n\n"
      "subtest 'parse' => sub {\n  my $dom = Mojo::DOM->new('<p>hi</p>');\n  is $dom->at('p')->text, 'hi', 'text';\n};\n\n"
      "done_testing;\n";
  ws.write("t/dom.t", dom_t);
  const fs::path dom = root / "lib/Mojo/DOM.pm";
  const std::string dom_t_uri = "file://" + root.string() + "/t/dom.t";

  {
    vandrel::test::LspSession s(options(root));
    ASSERT_TRUE(s.wait_for(vandrel::test::index_ready(), std::chrono::seconds(120)));
    const json critic = s.reply("workspace/executeCommand", command("perl.runCritic", {dom.string()}));
    ASSERT_TRUE(critic.contains("result")) << critic.dump();
    const json& r = critic["result"];
    EXPECT_EQ(r["analyzerUsed"], "external");
    EXPECT_EQ(r["violationCount"], 81);
    ASSERT_FALSE(r["violations"].empty());
    const json& first = r["violations"][0];
    EXPECT_EQ(first["line"], 18);
    EXPECT_EQ(first["column"], 1);
    EXPECT_EQ(first["policy"], "Subroutines::RequireArgUnpacking");
    EXPECT_EQ(first["severity"], 4);
    // Line for line what perlcritic prints itself.
    std::vector<std::string> ours;
    for (const auto& v : r["violations"]) ours.push_back(as_line(v));
    EXPECT_EQ(ours, perlcritic_lines(dom, root / "critic.out"));

    EXPECT_EQ(s.reply("workspace/executeCommand", command("perl.goToTest", {dom.string()})),
              json({{"result", {{"found", true}, {"module", "Mojo::DOM"}, {"path", (root / "t/dom.t").string()}}}}));

    s.open(dom_t_uri, dom_t);
    const json discovered =
        s.reply("experimental/testDiscovery", {{"textDocument", {{"uri", dom_t_uri}}}});
    ASSERT_EQ(discovered["result"].size(), 1u) << discovered.dump();
    EXPECT_EQ(discovered["result"][0]["label"], "dom.t");
    EXPECT_EQ(discovered["result"][0]["kind"], "file");

    const json file_run = s.reply("workspace/executeCommand", command("perl.runTestFile", {dom_t_uri}));
    ASSERT_EQ(file_run["result"]["status"], "success") << file_run.dump();
    ASSERT_FALSE(file_run["result"]["results"].empty()) << file_run.dump();
    for (const auto& result : file_run["result"]["results"]) EXPECT_EQ(result["status"], "passed") << result.dump();
    const json runs = s.reply("workspace/executeCommand", command("perl.runTests", {(root / "t/dom.t").string()}));
    EXPECT_EQ(runs["result"]["success"], true) << runs.dump();
  }
  {
    // perlcritic off the server's PATH: the built-in policies answer.
    fs::create_directories(root / "nobin");
    vandrel::test::LspSession s(options(root, {{"PATH", (root / "nobin").string()}}));
    ASSERT_TRUE(s.wait_for(vandrel::test::index_ready(), std::chrono::seconds(120)));
    const json critic = s.reply("workspace/executeCommand", command("perl.runCritic", {dom.string()}));
    EXPECT_EQ(critic["result"]["analyzerUsed"], "builtin") << critic.dump();
    EXPECT_EQ(critic["result"]["status"], "success");
  }
}

// A workspace reached through a link (as /usr/share/perl/5.36 is): the
// findings name the file as the user did, as perlcritic does given that
// path, with perlcritic and with the built-in policies alike.
TEST(CommandsE2E, CriticNamesTheFileAsGivenThroughALink) {
  if (std::system("command -v perlcritic >/dev/null 2>&1") != 0) GTEST_SKIP() << "perlcritic is not installed";
  vandrel::test_support::TempDir ws("vandrel-critic-link");
  const fs::path real = fs::canonical(ws.path());
  ws.write("real/lib/Loose.pm", "package Loose;\nsub f { return eval \"1\" }\n");
  fs::create_directory_symlink(real / "real", real / "link");
  const fs::path linked = real / "link";
  const fs::path file = linked / "lib/Loose.pm";
  const std::vector<std::string> expected = perlcritic_lines(file, real / "critic.out");
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(expected[0].rfind(file.string() + ":", 0), 0u) << expected[0];
  for (const std::string& argument : {file.string(), "file://" + file.string()}) {
    vandrel::test::LspSession s(options(linked));
    const json critic = s.reply("workspace/executeCommand", command("perl.runCritic", {argument}));
    ASSERT_EQ(critic["result"]["analyzerUsed"], "external") << critic.dump();
    std::vector<std::string> ours;
    for (const auto& v : critic["result"]["violations"]) ours.push_back(as_line(v));
    EXPECT_EQ(ours, expected) << argument;
  }
  fs::create_directories(real / "nobin");
  vandrel::test::LspSession s(options(linked, {{"PATH", (real / "nobin").string()}}));
  const json builtin = s.reply("workspace/executeCommand", command("perl.runCritic", {file.string()}));
  ASSERT_EQ(builtin["result"]["analyzerUsed"], "builtin") << builtin.dump();
  ASSERT_FALSE(builtin["result"]["violations"].empty());
  for (const auto& v : builtin["result"]["violations"]) EXPECT_EQ(v["file"], file.string());
}

// A /proc file's text; empty when the process went away meanwhile (reading
// a vanished process's file fails with ESRCH, which a stream would throw).
std::string read_proc_file(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// Every process whose parent is `pid`, with its state letter.
std::vector<std::pair<int, char>> children_of(int pid) {
  std::vector<std::pair<int, char>> out;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return out;
  while (dirent* e = ::readdir(proc)) {
    const std::string name = e->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string line = read_proc_file("/proc/" + name + "/stat");
    line = line.substr(0, line.find('\n'));
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 4 >= line.size()) continue;
    const char state = line[close + 2];
    const int ppid = std::atoi(line.c_str() + close + 4);
    if (ppid == pid) out.emplace_back(std::stoi(name), state);
  }
  ::closedir(proc);
  return out;
}

bool marker_running(const std::string& marker) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  bool found = false;
  while (dirent* e = ::readdir(proc)) {
    const std::string name = e->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string text = read_proc_file("/proc/" + name + "/cmdline");
    if (text.find(marker) != std::string::npos && text.find("sh -c") == std::string::npos) found = true;
  }
  ::closedir(proc);
  return found;
}

TEST(CommandsE2E, HostileChildrenAreBoundedAndLeaveNothing) {
  vandrel::test_support::TempDir ws("vandrel-hostile");
  const fs::path root = fs::canonical(ws.path());
  const std::string marker = "vandrel-hostile-grandchild-" + root.filename().string();
  ws.write("t/hang.t", "sleep 100;\n");
  ws.write("bin/sleep.pl", "sleep 40;\n");
  ws.write("t/flood.t", "print 'x' x 1048576, \"\\n\";\nprint \"ok 1\\n1..1\\n\";\n");
  ws.write("t/stdin.t", "my $line = <STDIN>;\nprint defined $line ? \"not ok 1 - read\\n\" : \"ok 1 - eof\\n\";\nprint \"1..1\\n\";\n");
  ws.write("t/fork.t", "if (!fork) { $0 = '" + marker + "'; sleep 100; exit 0 }\nprint \"ok 1 - parent\\n1..1\\n\";\n");
  vandrel::test::LspSession s(options(root));
  ASSERT_TRUE(s.wait_for(vandrel::test::index_ready(), std::chrono::seconds(120)));
  const auto started = std::chrono::steady_clock::now();
  // Two children that never end by themselves: one sleeps, one leaves a
  // forked helper holding its output open (prove waits for the end of that
  // output): both are killed at the deadline, helper included.
  const json hang = s.send_request("workspace/executeCommand", command("perl.runTests", {(root / "t/hang.t").string()}));
  const json sleeper =
      s.send_request("workspace/executeCommand", command("perl.runFile", {(root / "bin/sleep.pl").string()}));
  const json fork = s.send_request("workspace/executeCommand", command("perl.runTests", {(root / "t/fork.t").string()}));
  struct Row {
    const char* file;
    const char* expected_output_part;
  } rows[] = {{"t/flood.t", "ok 1"}, {"t/stdin.t", "ok 1 - eof"}};
  for (const auto& row : rows) {
    const json answer = s.reply("workspace/executeCommand", command("perl.runTests", {(root / row.file).string()}));
    ASSERT_TRUE(answer.contains("result")) << row.file << answer.dump();
    EXPECT_EQ(answer["result"]["success"], true) << row.file;
    EXPECT_NE(answer["result"]["output"].get<std::string>().find(row.expected_output_part), std::string::npos)
        << row.file;
  }
  // The server answers while they run.
  EXPECT_EQ(s.reply("experimental/testDiscovery", json(nullptr)), json({{"result", json::array()}}));
  const auto figure = [&](const char* name) {
    RecordProperty(name, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - started)
                                              .count()));
  };
  figure("small_runs_answered_by_ms");
  for (const json& id : {hang, fork}) {
    const json answer = s.answer_to(id);
    figure(id == hang ? "hang_answered_by_ms" : "fork_answered_by_ms");
    ASSERT_TRUE(answer.contains("result")) << answer.dump();
    EXPECT_EQ(answer["result"]["success"], false);
    EXPECT_EQ(answer["result"]["error"], "Failed to run prove: command timed out after 30 seconds");
  }
  const json slept = s.answer_to(sleeper);
  figure("sleep_answered_by_ms");
  EXPECT_EQ(slept["result"], json({{"command", "perl"},
                                                  {"error", "Failed to run file: command timed out after 30 seconds"},
                                                  {"output", ""},
                                                  {"success", false}}));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(40));
  // Nothing of the runs is left: no child of the server, zombie or not,
  // and the forked helper is gone.
  bool clean = false;
  for (int i = 0; i < 100 && !clean; ++i) {
    clean = children_of(s.pid()).empty() && !marker_running(marker);
    if (!clean) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(clean) << "children left: " << children_of(s.pid()).size();
}

// A test file that never ends, run from the test explorer: killed at the
// runner's deadline and reported failed in the runner's words. prove
// started, so nothing runs it again under perl: one deadline, not two.
TEST(CommandsE2E, HangingTestRunsOnceAndIsReportedFailed) {
  vandrel::test_support::TempDir ws("vandrel-hanging-test");
  const fs::path root = fs::canonical(ws.path());
  const std::string text = "use Test::More;\nsleep 100;\nok(1);\ndone_testing;\n";
  ws.write("t/hang.t", text);
  const std::string uri = "file://" + root.string() + "/t/hang.t";
  vandrel::test::LspSession s(options(root));
  s.open(uri, text);
  const auto started = std::chrono::steady_clock::now();
  const json answer = s.reply("workspace/executeCommand", command("perl.runTestFile", {uri}));
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(answer.contains("result")) << answer.dump();
  const json& r = answer["result"];
  EXPECT_EQ(r["status"], "success") << r.dump();
  ASSERT_EQ(r["results"].size(), 1u) << r.dump();
  EXPECT_EQ(r["results"][0]["testId"], (root / "t/hang.t").string());
  EXPECT_EQ(r["results"][0]["status"], "failed");
  EXPECT_EQ(r["results"][0]["message"], "command timed out after 30 seconds");
  EXPECT_TRUE(r["results"][0]["duration"].is_number_unsigned()) << r.dump();
  EXPECT_GE(took, std::chrono::seconds(30));
  EXPECT_LT(took, std::chrono::seconds(50)) << "the test ran more than once";
  RecordProperty("answered_after_ms",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  bool clean = false;
  for (int i = 0; i < 100 && !clean; ++i) {
    clean = children_of(s.pid()).empty();
    if (!clean) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(clean) << "children left: " << children_of(s.pid()).size();
}

// The server's children with their state letters, once at least `n` are
// running (none when the session ends first).
bool wait_for_children(int pid, std::size_t n) {
  for (int i = 0; i < 2000; ++i) {
    if (children_of(pid).size() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Whether a response to `id` is among the messages read so far.
bool answered(const vandrel::test::LspSession& s, const json& id) {
  return std::any_of(s.seen().begin(), s.seen().end(),
                     [&](const json& m) { return m.contains("id") && m["id"] == id && !m.contains("method"); });
}

// Six runs that would each take 100 s (more than the server has read slots)
// are all under way or waiting when a hover and a definition come: both are
// answered while none of the runs has been, the runs are then cancelled
// (their children killed, the waiting ones never started) and every one is
// answered "cancelled", with no child left behind.
TEST(CommandsE2E, RunningChildrenNeverKeepAHoverWaiting) {
  vandrel::test_support::TempDir ws("vandrel-busy-children");
  const fs::path root = fs::canonical(ws.path());
  ws.write("t/slow.t", "sleep 100;\nprint \"ok 1\\n1..1\\n\";\n");
  ws.write("bin/slow.pl", "sleep 100;\n");
  const std::string text = "package Greeter;\nsub greet { return 1 }\ngreet();\n";
  ws.write("lib/Greeter.pm", text);
  const std::string uri = "file://" + root.string() + "/lib/Greeter.pm";
  vandrel::test::LspSession s(options(root));
  s.open(uri, text);
  std::vector<json> runs;
  for (int i = 0; i < 3; ++i) {
    runs.push_back(s.send_request("workspace/executeCommand", command("perl.runTests", {(root / "t/slow.t").string()})));
    runs.push_back(s.send_request("workspace/executeCommand", command("perl.runFile", {(root / "bin/slow.pl").string()})));
  }
  // Four runs have started their children; two wait for a runner.
  ASSERT_TRUE(wait_for_children(s.pid(), 4)) << "the runs never started";
  const json position = {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 2}, {"character", 1}}}};
  const json hover = s.reply("textDocument/hover", position);
  ASSERT_TRUE(hover.contains("result")) << hover.dump();
  EXPECT_NE(hover["result"].dump().find("greet"), std::string::npos) << hover.dump();
  const json definition = s.reply("textDocument/definition", position);
  ASSERT_TRUE(definition.contains("result")) << definition.dump();
  EXPECT_EQ(definition["result"][0]["range"]["start"]["line"], 1) << definition.dump();
  for (const json& id : runs) EXPECT_FALSE(answered(s, id)) << "run " << id << " answered before the hover";

  for (const json& id : runs) s.notify("$/cancelRequest", {{"id", id}});
  for (const json& id : runs) {
    const json answer = s.answer_to(id);
    ASSERT_TRUE(answer.contains("error")) << answer.dump();
    EXPECT_EQ(answer["error"]["code"], -32800) << answer.dump();
  }
  bool clean = false;
  for (int i = 0; i < 100 && !clean; ++i) {
    clean = children_of(s.pid()).empty();
    if (!clean) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(clean) << "children left: " << children_of(s.pid()).size();
}

// `exit` while a child runs: the child is killed and the server ends at
// once rather than at the child's deadline.
TEST(CommandsE2E, ExitEndsTheRunningChildren) {
  vandrel::test_support::TempDir ws("vandrel-exit-children");
  const fs::path root = fs::canonical(ws.path());
  ws.write("bin/slow.pl", "sleep 100;\n");
  vandrel::test::SessionOptions o = options(root);
  o.exit_deadline = std::chrono::seconds(20); // well under the run's 30 s deadline
  vandrel::test::LspSession s(o);
  s.send_request("workspace/executeCommand", command("perl.runFile", {(root / "bin/slow.pl").string()}));
  ASSERT_TRUE(wait_for_children(s.pid(), 1)) << "the run never started";
  EXPECT_EQ(s.shutdown_and_exit(), 0);
}

} // namespace

namespace {

// The servers' children whose command line is exactly `sleep <seconds>`.
std::size_t sleepers(int pid, const std::string& seconds) {
  std::size_t n = 0;
  for (const auto& [child, state] : children_of(pid))
    if (state != 'Z' && read_proc_file("/proc/" + std::to_string(child) + "/cmdline") == "sleep" + std::string(1, '\0') + seconds + std::string(1, '\0')) ++n;
  return n;
}

} // namespace

// The user's own perltidy and perlcritic (first on the PATH the server was
// started with) that never finish: formatting requests and diagnostic pulls
// waiting on them, more than the server has read slots, never keep a hover
// or a definition waiting; a cancel kills each perltidy and answers every
// request -32800, and `exit` ends the server at once though perlcritic still runs.
TEST(CommandsE2E, SlowFormatterAndCriticNeverHoldAReadSlot) {
  vandrel::test_support::TempDir ws("vandrel-slow-tools");
  const fs::path root = fs::canonical(ws.path());
  // Each sleeps under a number of its own, so their children can be told apart.
  ws.script("bin/perltidy", "[ \"$1\" = --version ] && { echo 'This is perltidy, v20220613'; exit 0; }\nexec sleep 101\n");
  ws.script("bin/perlcritic", "exec sleep 102\n");
  const std::string text = "package Greeter;\nsub greet { return 1 }\ngreet();\n";
  std::vector<std::string> uris;
  for (int i = 0; i < 3; ++i) {
    ws.write("lib/G" + std::to_string(i) + ".pm", text);
    uris.push_back("file://" + root.string() + "/lib/G" + std::to_string(i) + ".pm");
  }
  vandrel::test::SessionOptions o = options(root, {{"PATH", (root / "bin").string() + ":/usr/bin:/bin"}});
  (*o.initialize)["capabilities"] = {{"textDocument", {{"diagnostic", json::object()}}}};
  o.exit_deadline = std::chrono::seconds(20); // well under perlcritic's 30 s deadline
  vandrel::test::LspSession s(o);
  const json settings = {{"perl",
                          {{"formatting", {{"engine", "perltidy"}}},
                           {"critic", {{"engine", "external"}}},
                           {"perlcritic", {{"enabled", true}}}}}};
  s.configuration_answer = json::array({settings["perl"]});
  s.push_settings(settings);
  for (const auto& uri : uris) s.open(uri, text);
  const json position = {{"textDocument", {{"uri", uris[0]}}}, {"position", {{"line", 2}, {"character", 1}}}};
  // A round trip, so the settings (and the editor's answer to the server's
  // question for them) are in before anything waits on a child.
  ASSERT_TRUE(s.reply("textDocument/hover", position).contains("result"));

  std::vector<json> waiting;
  for (int i = 0; i < 4; ++i)
    waiting.push_back(s.send_request("textDocument/formatting",
                                     {{"textDocument", {{"uri", uris[i % 3]}}},
                                      {"options", {{"tabSize", 4}, {"insertSpaces", true}}}}));
  for (int i = 0; i < 2; ++i)
    waiting.push_back(s.send_request("textDocument/diagnostic", {{"textDocument", {{"uri", uris[i]}}}}));
  // Four perltidy children hold the four tool runners; the pulls wait.
  bool started = false;
  for (int i = 0; i < 2000 && !started; ++i) {
    started = sleepers(s.pid(), "101") >= 4;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(started) << "the formatting runs never started";
  const json hover = s.reply("textDocument/hover", position);
  EXPECT_NE(hover["result"].dump().find("greet"), std::string::npos) << hover.dump();
  const json definition = s.reply("textDocument/definition", position);
  EXPECT_EQ(definition["result"][0]["range"]["start"]["line"], 1) << definition.dump();
  for (const json& id : waiting) EXPECT_FALSE(answered(s, id)) << "request " << id << " answered before the hover";

  // Cancelling the first formatting frees a runner: a pull starts perlcritic.
  s.notify("$/cancelRequest", {{"id", waiting[0]}});
  EXPECT_EQ(s.answer_to(waiting[0])["error"]["code"], -32800);
  started = false;
  for (int i = 0; i < 2000 && !started; ++i) {
    started = sleepers(s.pid(), "102") >= 1;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(started) << "no pull started perlcritic";
  for (std::size_t i = 1; i < waiting.size(); ++i) s.notify("$/cancelRequest", {{"id", waiting[i]}});
  for (std::size_t i = 1; i < waiting.size(); ++i) {
    const json answer = s.answer_to(waiting[i]);
    ASSERT_TRUE(answer.contains("error")) << answer.dump();
    EXPECT_EQ(answer["error"]["code"], -32800) << answer.dump();
  }
  bool clean = false;
  for (int i = 0; i < 100 && !clean; ++i) {
    clean = sleepers(s.pid(), "101") == 0;
    if (!clean) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(clean) << "perltidy children left: " << sleepers(s.pid(), "101");
  EXPECT_EQ(s.shutdown_and_exit(), 0);
}
