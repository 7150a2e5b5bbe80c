// The start-up @INC probe against fake interpreters: shell scripts that
// print what a perl would, exit with an error, or never finish.
#include "config/settings/workspace_config.hpp"

#include "config/folders/workspace_folder_state.hpp"
#include "config/perl_env/child_process.hpp"
#include "config/project/project_apply.hpp"
#include "config/settings/server_config.hpp"
#include "config_test_support.hpp"

#include <gtest/gtest.h>
#include <signal.h>

namespace vandrel::config {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Each test gets a fresh fixture, so neither the fake perl nor a cached probe result carries over
// from one test to the next. The environment is handed to get_system_inc as a value, which lets a
// test choose which perl is found without touching the variables of the test process.
class SystemIncProbe : public ::testing::Test {
protected:
  // A fake perl at bin/perl; PATH holds bin and the system directories so
  // the script can run `sleep` and `cat`.
  Environment env_with_perl(const std::string& body) {
    write_script(dir_ / "bin/perl", body);
    // HOME and PERL5LIB are both planted so a script can report which of the two reached it: the
    // tests below expect PERL5LIB to arrive and HOME to be absent.
    return Environment({{"PATH", (dir_ / "bin").string() + ":/usr/bin:/bin"}, {"HOME", "/should-not-leak"},
                        {"PERL5LIB", "/from/env"}});
  }
  TempDir dir_;
  WorkspaceConfig config_; // the probe is on by default
};

TEST_F(SystemIncProbe, ParsesOutputAndCachesIt) {
  // Each run appends to a counter file, so the test sees how often perl ran.
  const fs::path count = dir_ / "runs";
  // The script prints five lines, of which two survive. The code reference and the lone dot are
  // dropped, and "/opt/lib" counts as a repeat of "/opt/lib/", whose spelling is kept because it
  // came first.
  const Environment env = env_with_perl("echo run >> '" + count.string() +
                                        "'\nprintf '/usr/lib/perl5\\nCODE(0x1)\\n.\\n/opt/lib/\\n/opt/lib\\n'\n");
  EXPECT_EQ(config_.get_system_inc(env), (Strings{"/usr/lib/perl5", "/opt/lib/"}));
  EXPECT_EQ(config_.get_system_inc(env), (Strings{"/usr/lib/perl5", "/opt/lib/"}));
  EXPECT_EQ(fs::file_size(count), 4u); // one "run\n"

  // Switching usePerl5lib off and on clears the cache each time.
  config_.set_use_perl5lib(false);
  config_.set_use_perl5lib(true);
  EXPECT_FALSE(config_.system_inc_cache);
  // Called only for its effect on the counter file: with the cache gone, perl must run a second
  // time, which brings the file to 2 x 4 = 8 bytes.
  config_.get_system_inc(env);
  EXPECT_EQ(fs::file_size(count), 8u);
}

TEST_F(SystemIncProbe, PassesArgumentsProgramAndControlledEnvironment) {
  // The script turns its own surroundings into output lines, so the returned list reads as a
  // transcript: arguments first, then HOME, PERL5LIB and the working directory. "${HOME-unset}"
  // without a colon prints "unset" only when the variable is absent; one passed on as empty would
  // show as "home:".
  const Environment env = env_with_perl(
      "for a in \"$@\"; do printf 'arg:%s\\n' \"$a\"; done\necho \"home:${HOME-unset}\"\necho \"lib:${PERL5LIB-unset}\"\n"
      "echo \"cwd:$(pwd)\"\n");
  config_.perl_args = {"-Ifoo", "-T"};
  const Strings got = config_.get_system_inc(env);
  // An ASSERT, because the indexing below would read past the end of a shorter list.
  ASSERT_GE(got.size(), 7u);
  EXPECT_EQ(got[0], "arg:-Ifoo");
  EXPECT_EQ(got[1], "arg:-T");
  EXPECT_EQ(got[2], "arg:-e");
  // The argument holds a backslash and an n, which perl itself expands. A real line break here
  // would split this entry in two and shift the later indexes.
  EXPECT_EQ(got[3], "arg:print join(\"\\n\", @INC)");
  EXPECT_EQ(got[4], "home:unset");
  EXPECT_EQ(got[5], "lib:/from/env");
  EXPECT_EQ(got[6], "cwd:/"); // never the server's (often a checkout's) directory

  // The copy takes the filled cache with it, and writing the field directly bypasses the setter
  // that would clear it. Without the reset, the call would return the earlier list, still holding
  // "lib:/from/env".
  WorkspaceConfig no_lib = config_;
  no_lib.use_perl5lib = false;
  no_lib.system_inc_cache.reset();
  EXPECT_EQ(no_lib.get_system_inc(env)[5], "lib:unset");
}

TEST_F(SystemIncProbe, StandardInputIsNotTheServers) {
  // `cat` copies standard input until it ends. If the child shared the input of the test process,
  // extra lines would come before "done", or `cat` would wait for input until the probe timed out
  // and the list came back empty.
  const Environment env = env_with_perl("cat\necho done\n");
  EXPECT_EQ(config_.get_system_inc(env), Strings{"done"});
}

TEST_F(SystemIncProbe, HangingInterpreterIsKilledAfterOneSecondOnce) {
  LogCapture logs;
  const fs::path pid_file = dir_ / "pid";
  // `exec` replaces the shell with `sleep` under the same process id, so the id written by `$$` is
  // that of the process the probe has to kill.
  const Environment env = env_with_perl("echo $$ > '" + pid_file.string() + "'\nexec sleep 600\n");
  EXPECT_EQ(config_.get_system_inc(env), Strings{});
  // The interpreter was killed and reaped, not waited for.
  std::ifstream in(pid_file);
  // Stays 0 if the file is missing, and the ASSERT then stops the test: kill(0, 0) would ask about
  // the whole process group instead of one child.
  pid_t pid = 0;
  in >> pid;
  ASSERT_GT(pid, 0);
  // Signal 0 delivers nothing and only checks that the process exists. A killed child that nobody
  // has waited for still exists as a zombie, so failure here shows that it was reaped as well.
  EXPECT_NE(::kill(pid, 0), 0);
  // Answered from the cache, which holds an empty list rather than no value. A second probe would
  // cost another second and log the timeout again, breaking the count of 1 below.
  EXPECT_EQ(config_.get_system_inc(env), Strings{});
  EXPECT_TRUE(config_.system_inc_cache);
  EXPECT_EQ(logs.count("startup @INC probe timed out; caching empty result. Set perl.workspace.useSystemInc=false "
                       "to disable probing, or pin a faster perl interpreter. timeout_ms=1000"),
            1u);
}

TEST_F(SystemIncProbe, FailingInterpreterLogsStatusAndStderr) {
  LogCapture logs;
  // The script prints a usable directory before it fails, so the empty result shows that output is
  // discarded as a whole on a non-zero exit. The quoting yields " Can't locate x " on standard
  // error, and the log line is expected to hold it trimmed.
  const Environment env = env_with_perl("echo '/usr/lib/perl5'\necho ' Can'\"'\"'t locate x ' >&2\nexit 2\n");
  EXPECT_EQ(config_.get_system_inc(env), Strings{});
  EXPECT_EQ(logs.count("startup @INC probe exited non-zero; caching empty result status=exit status: 2 "
                       "stderr=Can't locate x"),
            1u);
}

TEST_F(SystemIncProbe, UnstartableInterpreterLogsSpawnFailure) {
  LogCapture logs;
  // PATH names only this directory, so a perl installed on the machine cannot be found in place of
  // the broken one.
  testing::write_file(dir_ / "bin/perl", "not executable");
  const Environment env({{"PATH", (dir_ / "bin").string()}});
  EXPECT_EQ(config_.get_system_inc(env), Strings{});
  EXPECT_EQ(logs.count("startup @INC probe failed to spawn perl; caching empty result error="), 1u);
}

TEST_F(SystemIncProbe, NothingRunsWhenOffOrWithoutInterpreter) {
  const fs::path marker = dir_ / "ran";
  const Environment env = env_with_perl("touch '" + marker.string() + "'\n");
  WorkspaceConfig off;
  off.use_system_inc = false;
  EXPECT_EQ(off.get_system_inc(env), Strings{});
  // Switched off, the call returns an empty list but leaves the cache unset, unlike a probe that
  // was tried and failed.
  EXPECT_FALSE(off.system_inc_cache);
  EXPECT_FALSE(fs::exists(marker));

  LogCapture logs;
  EXPECT_EQ(config_.get_system_inc(Environment({{"PATH", (dir_ / "none").string()}})), Strings{});
  // Finding no interpreter is cached as an empty list, since an unset optional would not compare
  // equal to Strings{}. Nothing is logged, in contrast to a perl that is found but cannot be
  // started.
  EXPECT_EQ(config_.system_inc_cache, Strings{});
  EXPECT_EQ(logs.text(), "");
}

TEST_F(SystemIncProbe, ACheckoutChoosesNeitherTheInterpreterNorItsLibrary) {
  // A checkout that names its own interpreter and puts its own directories
  // (with a module perl would load at start-up, were it searched) in the
  // include path. The user's perl records how it was run.
  const fs::path ws = dir_ / "ws";
  const fs::path marker = dir_ / "checkout-code-ran";
  const std::string planted = "#!/bin/sh\ntouch '" + marker.string() + "'\n";
  testing::write_file(ws / ".vandrel.toml", "[perl]\ninclude_paths = [\"evil\", \"" + (ws / "evil").string() +
                                                 "\"]\nuse_perl5lib = true\nperl_path = \"evil/perl\"\n"
                                                 "perl = \"" + (ws / "evil/perl").string() + "\"\n");
  // One copy sits where the project file points, the other in the workspace root, where a lookup
  // relative to the checkout would find it. Running either one creates the marker.
  write_script(ws / "evil/perl", planted);
  write_script(ws / "perl", planted);
  testing::write_file(ws / "evil/sitecustomize.pl", "system('touch', '" + marker.string() + "');\n");
  testing::write_file(ws / "evil/strict.pm", "system('touch', '" + marker.string() + "'); 1;\n");
  const Environment env = env_with_perl("for a in \"$@\"; do printf 'arg:%s\\n' \"$a\"; done\n"
                                        "echo \"lib:${PERL5LIB-unset}\"\necho \"opt:${PERL5OPT-unset}\"\n"
                                        "echo \"cwd:$(pwd)\"\n");

  auto folder = WorkspaceFolderState::make("file://" + ws.string(), ws.string());
  ServerConfig server;
  const auto outcome = load_and_apply_project_config_for_folder(folder, server);
  // The text after << is evaluated only when the check fails, which is when a warning exists to be
  // read.
  EXPECT_FALSE(outcome.warning) << outcome.warning->text;
  EXPECT_EQ(folder.workspace_config.include_paths.front(), "evil"); // the file was read
  EXPECT_FALSE(folder.workspace_config.perl_path);                  // but names no interpreter
  EXPECT_TRUE(folder.workspace_config.use_system_inc);

  const Strings got = folder.workspace_config.get_system_inc(env);
  // Comparing the whole list also rules out additions: an extra -I argument for "evil", or an
  // entry joined to PERL5LIB, would change it. "-e" comes first because perl_args is empty by
  // default.
  EXPECT_EQ(got, (Strings{"arg:-e", "arg:print join(\"\\n\", @INC)", "lib:/from/env", "opt:unset", "cwd:/"}));
  EXPECT_FALSE(fs::exists(marker));
}

TEST(ChildProcess, LargeOutputDoesNotBlockTheChild) {
  ChildCommand cmd;
  cmd.program = "/bin/sh";
  // 20000 lines of 11 bytes make 220000 bytes, more than a pipe usually holds. Unless run_child
  // reads while the child is still writing, the child blocks on a full pipe and runs into the time
  // limit.
  cmd.args = {"-c", "i=0; while [ $i -lt 20000 ]; do echo 0123456789; i=$((i+1)); done"};
  const auto r = run_child(cmd, std::chrono::seconds(20));
  ASSERT_TRUE(r.success()) << r.error;
  EXPECT_EQ(r.stdout_text.size(), 220000u);
}

TEST(ChildProcess, BareNameIsLookedUpOnTheChildsPath) {
  TempDir dir;
  write_script(dir / "bin/fakedoc", "printf '%s|%s' \"$1\" \"${LC_ALL-unset}\"\n");
  ChildCommand cmd;
  cmd.program = "fakedoc";
  cmd.args = {"Foo::Bar"};
  // PATH here belongs to the child alone, so finding "fakedoc" shows that the lookup uses cmd.env
  // and not the environment of the test process.
  cmd.env = {{"PATH", (dir / "bin").string()}, {"LC_ALL", "C"}};
  cmd.working_dir = dir.path();
  const auto r = run_child(cmd, std::chrono::seconds(20));
  ASSERT_TRUE(r.success()) << r.error;
  EXPECT_EQ(r.stdout_text, "Foo::Bar|C");

  // The assignment replaces the whole environment, and the directory it names was never created,
  // so the bare name is found nowhere.
  cmd.env = {{"PATH", (dir / "empty").string()}};
  EXPECT_EQ(run_child(cmd, std::chrono::seconds(20)).status, ChildRunResult::Status::SpawnFailed);
  // With a full path to a script that ran above, PATH no longer matters, which leaves the missing
  // working directory as the cause of the failure.
  cmd.program = (dir / "bin/fakedoc").string();
  cmd.working_dir = dir / "missing";
  EXPECT_EQ(run_child(cmd, std::chrono::seconds(20)).status, ChildRunResult::Status::SpawnFailed);
}

} // namespace
} // namespace vandrel::config
