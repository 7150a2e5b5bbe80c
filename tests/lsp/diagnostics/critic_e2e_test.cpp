// End-to-end: the external critic engine with stand-ins for `perlcritic`
// on PATH: what the program is given (its arguments, the unsaved buffer on
// standard input, a directory outside the workspace), how its lines become
// findings, the one-time warnings, and that typing never piles up runs.
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/lsp_session.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
using vandrel::test::LspSession;
using vandrel::test::SessionOptions;
using vandrel::test_support::TempDir;

const json kExternal = {{"perl", {{"critic", {{"engine", "external"}}}, {"perlcritic", {{"enabled", true}}}}}};

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

json pull_capabilities() { return {{"textDocument", {{"diagnostic", json::object()}}}}; }

SessionOptions critic_session(const TempDir& bin, bool pulls) {
  SessionOptions options;
  options.initialize = json{{"processId", nullptr}, {"rootUri", nullptr}, {"workspaceFolders", json::array()},
                            {"capabilities", pulls ? pull_capabilities() : json::object()}};
  options.env = {{"PATH", bin.str() + ":/usr/bin:/bin"}};
  options.args = {"--diagnostic-debounce-ms", "0"};
  return options;
}

std::vector<json> show_messages(const LspSession& editor) {
  std::vector<json> out;
  for (const auto& m : editor.seen())
    if (m.value("method", "") == "window/showMessage") out.push_back(m["params"]);
  return out;
}

// A pulling editor with the external engine on and `uri` open; the
// stand-in `perlcritic` runs `body`, given its own and the work directory (none when
// `body` gives nothing). `Path::BinOnly` leaves /usr/bin and /bin off PATH.
struct ExternalCritic {
  TempDir bin{"vandrel-critic-bin"};
  TempDir work{"vandrel-critic-work"};
  std::string uri = work.uri() + "/a.pl";
  LspSession editor;

  std::string pid_file() const { return (work / "pid").string(); }

  enum class Path { WithSystem, BinOnly };

  ExternalCritic(const std::function<std::string(const TempDir& bin, const TempDir& work)>& body,
                 std::chrono::milliseconds deadline = SessionOptions{}.deadline, Path path = Path::WithSystem)
      : editor(options(body, deadline, path)) {
    editor.configuration_answer = json::array({kExternal["perl"]});
    editor.push_settings(kExternal);
    editor.open(uri, "use strict;\n");
  }

private:
  SessionOptions options(const std::function<std::string(const TempDir& bin, const TempDir& work)>& body, std::chrono::milliseconds deadline,
                         Path path) {
    if (const std::string script = body(bin, work); !script.empty()) bin.script("perlcritic", script);
    SessionOptions o = critic_session(bin, true);
    o.deadline = deadline;
    if (path == Path::BinOnly) o.env = {{"PATH", bin.str()}};
    return o;
  }
};

// Writes its pid, then would sleep for 40 s.
std::string hanging_critic(const TempDir&, const TempDir& work) {
  return "echo $$ > " + (work / "pid").string() + "\ncat > /dev/null\nexec sleep 40\n";
}

// Logs its first argument (the severity) and reports one finding.
std::string severity_logging_critic(const TempDir&, const TempDir& work) {
  return "printf '%s\n' \"$1\" >> " + (work / "runs.log").string() +
         "\ncat > /dev/null\nprintf 'STDIN:1:1:4:Some::Policy:found\\n'\nexit 2\n";
}

TEST(CriticE2E, PerlcriticReadsTheBufferAndItsLinesBecomeFindings) {
  TempDir bin("vandrel-critic-bin");
  TempDir work("vandrel-critic-work");
  const std::string log = (work / "argv.log").string();
  const std::string input = (work / "stdin.log").string();
  bin.script("perlcritic", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + log + "\npwd >> " + log +
                               "\ncat > " + input +
                               "\nprintf 'STDIN:2:6:4:Variables::ProhibitPunctuationVars:Magic: punctuation\\n'\n"
                               "printf 'STDIN source OK\\n'\nexit 2\n");
  LspSession editor(critic_session(bin, true));
  editor.configuration_answer = json::array({kExternal["perl"]});
  editor.push_settings(kExternal);
  const std::string uri = work.uri() + "/a.pl";
  const std::string text = "use strict;\nmy $é = $0;\n";
  work.write("a.pl", "saved text differs\n");
  editor.open(uri, text);
  const json report = editor.reply("textDocument/diagnostic", {{"textDocument", {{"uri", uri}}}});
  ASSERT_TRUE(report.contains("result")) << report.dump();
  json found;
  for (const auto& item : report["result"]["items"])
    if (item.value("code", "") == "Variables::ProhibitPunctuationVars") found = item;
  ASSERT_FALSE(found.is_null()) << report.dump();
  EXPECT_EQ(found["source"], "perlcritic");
  EXPECT_EQ(found["message"], "Magic: punctuation");
  EXPECT_EQ(found["severity"], 2);
  // Column 6 counts characters: `$é` is two of them, and the finding sits
  // on `=` (UTF-16 column 6 as well, since é is one unit).
  EXPECT_EQ(found["range"], json::parse(R"({"start":{"line":1,"character":5},"end":{"line":1,"character":6}})"));
  EXPECT_EQ(found["data"], json::parse(R"({"category":"Other","code":"Variables::ProhibitPunctuationVars","fixable":false,"tags":[]})"));

  EXPECT_EQ(read_file(input), text) << "the unsaved buffer, not the file on disk";
  // No profile of its own: perlcritic never goes looking for one.
  EXPECT_EQ(read_file(log), "--severity=3\n--noprofile\n--verbose=%f:%l:%c:%s:%p:%m\\n\n--\n/\n");

  // The same text again: the cache answers, no second run.
  std::filesystem::remove(log);
  const json again = editor.reply("textDocument/diagnostic", {{"textDocument", {{"uri", uri}}}});
  EXPECT_EQ(again["result"]["items"], report["result"]["items"]);
  EXPECT_FALSE(std::filesystem::exists(log));
}

TEST(CriticE2E, AFailedRunIsShownOnceAndNothingIsCached) {
  TempDir bin("vandrel-critic-bin");
  TempDir work("vandrel-critic-work");
  // A bad profile: perlcritic exits 2 and writes only to stderr.
  bin.script("perlcritic", "cat > /dev/null\necho 'Could not parse profile \"x\": no such file' >&2\necho more >&2\nexit 2\n");
  LspSession editor(critic_session(bin, true));
  editor.configuration_answer = json::array({kExternal["perl"]});
  editor.push_settings(kExternal);
  const std::string uri = work.uri() + "/a.pl";
  editor.open(uri, "use strict;\n");
  for (int i = 0; i < 2; ++i) {
    const json report = editor.reply("textDocument/diagnostic", {{"textDocument", {{"uri", uri}}}});
    for (const auto& item : report["result"]["items"]) EXPECT_NE(item.value("source", ""), "perlcritic");
  }
  ASSERT_TRUE(editor.seen_or_wait_for_next({{"method", "window/showMessage"}}));
  const auto shown = show_messages(editor);
  ASSERT_EQ(shown.size(), 1u) << json(shown).dump();
  EXPECT_EQ(shown[0], json::parse(R"({"type":2,"message":"Perl::Critic execution failed: Could not parse profile \"x\": no such file"})"));
}

TEST(CriticE2E, AHangingRunIsKilledAtItsTimeLimit) {
  ExternalCritic run(hanging_critic, std::chrono::seconds(90));
  // The stand-in would sleep 40 s: the time-out message and a reaped process
  // show it was killed at its limit, not left to finish (no clock is read).
  const json report = run.editor.reply("textDocument/diagnostic", {{"textDocument", {{"uri", run.uri}}}});
  ASSERT_TRUE(report.contains("result")) << report.dump();
  // The warning is a notification of its own: it may follow the answer.
  ASSERT_TRUE(run.editor.seen_or_wait_for_next({{"method", "window/showMessage"}}));
  const auto shown = show_messages(run.editor);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["message"], "Perl::Critic execution failed: subprocess timed out after 30 seconds");
  const std::string pid = read_file(run.pid_file());
  ASSERT_FALSE(pid.empty());
  EXPECT_FALSE(std::filesystem::exists("/proc/" + pid.substr(0, pid.find('\n')))) << "reaped";
}

TEST(CriticE2E, MissingPerlcriticIsShownOncePerSide) {
  // perl is on PATH, perlcritic is not.
  const auto perl_only = [](const TempDir& bin, const TempDir&) {
    std::filesystem::create_symlink("/usr/bin/perl", bin / "perl");
    return std::string();
  };
  ExternalCritic run(perl_only, SessionOptions{}.deadline, ExternalCritic::Path::BinOnly);
  LspSession& editor = run.editor;
  const std::string& uri = run.uri;
  editor.reply("textDocument/diagnostic", {{"textDocument", {{"uri", uri}}}});
  editor.reply("textDocument/diagnostic", {{"textDocument", {{"uri", uri}}}});
  std::size_t missing = 0;
  for (const auto& m : show_messages(editor))
    if (m["message"] == "Perl::Critic is enabled but `perlcritic` was not found on PATH. Install Perl::Critic (for "
                        "example: `cpanm Perl::Critic`) or disable perl.perlcritic.enabled.") {
      EXPECT_EQ(m["type"], 2);
      ++missing;
    }
  EXPECT_EQ(missing, 1u);
}

// A change of a critic setting drops the analyzer with its cached findings
// and the warnings shown: the next pull of the same text runs perlcritic
// again with the new settings. Settings that leave the critic's alone (the
// same values again, or only the engine) reset nothing.
TEST(CriticE2E, ACriticSettingChangeStartsAfresh) {
  ExternalCritic run(severity_logging_critic);
  LspSession& editor = run.editor;
  const std::string& uri = run.uri;
  const std::string log = (run.work / "runs.log").string();
  const auto pull_finds = [&] {
    const json report = editor.reply("textDocument/diagnostic", {{"textDocument", {{"uri", uri}}}});
    for (const auto& item : report["result"]["items"])
      if (item.value("code", "") == "Some::Policy") return true;
    return false;
  };
  EXPECT_TRUE(pull_finds());
  EXPECT_EQ(read_file(log), "--severity=3\n");

  json severe = kExternal;
  severe["perl"]["perlcritic"]["severity"] = 5;
  editor.push_settings(severe);
  EXPECT_TRUE(pull_finds());
  EXPECT_EQ(read_file(log), "--severity=3\n--severity=5\n") << "the cache went with the old settings";

  editor.push_settings(severe);
  EXPECT_TRUE(pull_finds());
  json engine_only = severe;
  engine_only["perl"]["critic"]["engine"] = "native";
  editor.push_settings(engine_only);
  editor.push_settings(severe);
  EXPECT_TRUE(pull_finds());
  EXPECT_EQ(read_file(log), "--severity=3\n--severity=5\n") << "nothing the critic reads changed";
}

// A workspace folder added with a project file that sets what the critic
// reads starts it afresh as pushed settings do.
TEST(CriticE2E, AProjectFileThatChangesTheCriticStartsItAfresh) {
  TempDir other("vandrel-critic-other");
  ExternalCritic run(severity_logging_critic);
  LspSession& editor = run.editor;
  const std::string& uri = run.uri;
  const std::string log = (run.work / "runs.log").string();
  const json pull = {{"textDocument", {{"uri", uri}}}};
  editor.reply("textDocument/diagnostic", pull);
  EXPECT_EQ(read_file(log), "--severity=3\n");
  other.write(".vandrel.toml", "[diagnostics]\nperlcritic_severity = 5\n");
  editor.notify("workspace/didChangeWorkspaceFolders",
                {{"event", {{"added", json::array({{{"uri", other.uri()}, {"name", "other"}}})}, {"removed", json::array()}}}});
  editor.reply("textDocument/diagnostic", pull);
  EXPECT_EQ(read_file(log), "--severity=3\n--severity=5\n");
}

// A run still going when a critic setting changes is stopped: the pull
// that waited for it answers without its findings, and no time-out is shown.
TEST(CriticE2E, ACriticSettingChangeStopsTheRunningRun) {
  ExternalCritic run(hanging_critic, std::chrono::seconds(90));
  const json id = run.editor.send_request("textDocument/diagnostic", {{"textDocument", {{"uri", run.uri}}}});
  while (!std::filesystem::exists(run.pid_file()) || read_file(run.pid_file()).empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  json severe = kExternal;
  severe["perl"]["perlcritic"]["severity"] = 5;
  run.editor.push_settings(severe);
  const json answer = run.editor.answer_to(id);
  ASSERT_TRUE(answer.contains("result")) << answer.dump();
  for (const auto& item : answer["result"]["items"]) EXPECT_NE(item.value("source", ""), "perlcritic");
  const std::string pid = read_file(run.pid_file());
  EXPECT_FALSE(std::filesystem::exists("/proc/" + pid.substr(0, pid.find('\n')))) << "killed and reaped";
  run.editor.reply("textDocument/hover", {{"textDocument", {{"uri", run.uri}}}, {"position", {{"line", 0}, {"character", 0}}}});
  EXPECT_TRUE(show_messages(run.editor).empty()) << json(show_messages(run.editor)).dump();
}

TEST(CriticE2E, AWarningIsShownAgainAfterACriticSettingChanges) {
  ExternalCritic run([](const TempDir&, const TempDir&) { return std::string(); }, SessionOptions{}.deadline,
                     ExternalCritic::Path::BinOnly);
  LspSession& editor = run.editor;
  const std::string& uri = run.uri;
  const auto pull_and_count = [&] {
    editor.reply("textDocument/diagnostic", {{"textDocument", {{"uri", uri}}}});
    std::size_t missing = 0;
    for (const auto& m : show_messages(editor))
      if (m["message"].get<std::string>().starts_with("Perl::Critic is enabled but `perlcritic` was not found")) ++missing;
    return missing;
  };
  EXPECT_EQ(pull_and_count(), 1u);
  EXPECT_EQ(pull_and_count(), 1u);
  json theme = kExternal;
  theme["perl"]["perlcritic"]["theme"] = "core";
  editor.push_settings(theme);
  EXPECT_EQ(pull_and_count(), 2u);
  EXPECT_EQ(pull_and_count(), 2u);
}

// Typing into a large file with a slow perlcritic: each run of the document
// is killed by the next change, so two never run at once, and the last push
// carries the last version with the program's finding.
TEST(CriticE2E, TypingNeverPilesUpRuns) {
  TempDir bin("vandrel-critic-bin");
  TempDir work("vandrel-critic-work");
  const std::string lock = (work / "lock").string();
  const std::string log = (work / "runs.log").string();
  // flock on a descriptor the exec'd perl keeps: the lock goes with the
  // process, also when it is killed.
  bin.script("perlcritic", "exec 9>>" + lock + "\nflock -n 9 || echo OVERLAP >> " + log + "\necho start >> " + log +
                               "\ncat > /dev/null\nexec perl -e 'sleep 2; print qq{STDIN:1:1:4:Slow::Policy:slow\\n}; "
                               "exit 2'\n");
  LspSession editor(critic_session(bin, false));
  editor.configuration_answer = json::array({kExternal["perl"]});
  editor.push_settings(kExternal);
  std::string text = "use strict;\nuse warnings;\n";
  for (int i = 0; i < 10000; ++i) text += "my $v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  const std::string uri = work.uri() + "/big.pl";
  editor.open(uri, text);
  for (int version = 2; version <= 51; ++version) {
    editor.change(uri, version,
                  json::array({{{"range", vandrel::test::protocol_range(0, 0, 0, 0)}, {"text", "#"}}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::optional<json> last;
  // Generous: each change computes the full set of 10,000 lines (slow
  // under the sanitizers); only the order of events is asserted.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  while (std::chrono::steady_clock::now() < deadline) {
    auto p = editor.next_publication(uri, std::chrono::seconds(60));
    if (!p) break;
    last = p;
    bool slow = false;
    for (const auto& d : (*p)["diagnostics"]) slow = slow || d.value("code", "") == "Slow::Policy";
    if ((*p)["version"] == 51 && slow) break;
  }
  ASSERT_TRUE(last);
  EXPECT_EQ((*last)["version"], 51);
  bool slow = false;
  for (const auto& d : (*last)["diagnostics"]) slow = slow || d.value("code", "") == "Slow::Policy";
  EXPECT_TRUE(slow) << "the finding of the last version's run arrives in a later push";
  const std::string runs = read_file(log);
  EXPECT_EQ(runs.find("OVERLAP"), std::string::npos) << runs;
  std::size_t started = 0;
  for (std::size_t at = runs.find("start"); at != std::string::npos; at = runs.find("start", at + 1)) ++started;
  EXPECT_GE(started, 1u);
  std::cout << "perlcritic runs started for 50 changes: " << started << "\n";
}

} // namespace
