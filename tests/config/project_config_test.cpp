// The project file: loading (absent, broken, too large, not UTF-8, not a
// regular file), strict value types, and its application onto the settings,
// with the keys a checked-out project may not set.
#include "config/project/project_apply.hpp"
#include "config/project/project_config.hpp"

#include "config_test_support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vandrel::config {
namespace {

namespace fs = std::filesystem;
using LoadKind = ProjectConfigLoad::Kind;

// Every call writes into a new folder, so cases cannot see each other's file. The result is
// returned by value and stays usable after the folder object is gone.
ProjectConfigLoad load_text(const std::string& text) {
  TempDir dir;
  write_file(dir / ".vandrel.toml", text);
  return load_project_config(dir.path());
}

// Absent and Failed must stay distinct: no file, or no folder, is a normal state, while something
// unreadable under the expected name is an error to report.
TEST(ProjectConfigLoader, AbsentEmptyAndNotRegular) {
  TempDir dir;
  EXPECT_EQ(load_project_config(dir.path()).kind, LoadKind::Absent);
  EXPECT_EQ(load_project_config(dir / "missing-folder").kind, LoadKind::Absent);

  // An empty file is valid TOML and counts as Loaded with nothing set, which is not the same
  // result as Absent.
  const auto empty = load_text("");
  ASSERT_EQ(empty.kind, LoadKind::Loaded);
  EXPECT_EQ(empty.config, ProjectConfig{});

  fs::create_directories(dir / ".vandrel.toml");
  const auto as_dir = load_project_config(dir.path());
  EXPECT_EQ(as_dir.kind, LoadKind::Failed);
  EXPECT_EQ(as_dir.message,
            "Could not read .vandrel.toml: path must be a regular file (not a directory, pipe, or device).");

  // Opening a pipe for reading normally blocks until a writer appears, and here none ever does.
  // The loader must find out what kind of file it has before it waits on it, or this test hangs.
  TempDir fifo_dir;
  ASSERT_EQ(::mkfifo((fifo_dir / ".vandrel.toml").c_str(), 0600), 0);
  EXPECT_EQ(load_project_config(fifo_dir.path()).kind, LoadKind::Failed);
}

TEST(ProjectConfigLoader, FollowsSymbolicLinksThatStayInsideTheFolder) {
  TempDir dir;
  write_file(dir / "real.toml", "[features]\ninlay_hints = false\n");
  // Both the link and its target lie in the folder being loaded, so the link is followed.
  fs::create_symlink(dir / "real.toml", dir / ".vandrel.toml");
  const auto load = load_project_config(dir.path());
  ASSERT_EQ(load.kind, LoadKind::Loaded);
  EXPECT_EQ(load.config.features.inlay_hints, false);

  // The same file reached from a folder beside it, directly or through a
  // linked directory, is outside that folder and is not read.
  TempDir other;
  fs::create_symlink(dir / "real.toml", other / ".vandrel.toml");
  const auto outside = load_project_config(other.path());
  EXPECT_EQ(outside.kind, LoadKind::Failed);
  EXPECT_EQ(outside.message, kOutsideFolderMessage);
  TempDir via_dir;
  fs::create_directories(dir / "conf");
  write_file(dir / "conf/.vandrel.toml", "[features]\ninlay_hints = false\n");
  fs::create_symlink(dir / "conf", via_dir / "linked");
  fs::create_directories(via_dir / "ws");
  // From ws the link leads up to linked, which is itself a link to dir/conf. The file it ends at
  // exists and is well formed, so the failure comes from where it lies and not from what it
  // contains.
  fs::create_symlink(fs::path("../linked/.vandrel.toml"), via_dir / "ws/.vandrel.toml");
  EXPECT_EQ(load_project_config(via_dir / "ws").kind, LoadKind::Failed);
}

TEST(ProjectConfigLoader, OneMebibyteIsTheLimit) {
  // A comment line padded to exactly the limit parses; one byte more fails
  // before the file is read.
  std::string text = "[perl]\nversion = \"5.36\"\n#";
  // The padding extends the last line, which is a comment, so the text stays valid TOML at any
  // length. The limit is 1024 * 1024 = 1048576 bytes, and a file of exactly that size is still
  // accepted.
  text.resize(kProjectFileMaxBytes, 'x');
  const auto at_limit = load_text(text);
  ASSERT_EQ(at_limit.kind, LoadKind::Loaded) << at_limit.message;
  EXPECT_EQ(at_limit.config.perl.version, "5.36");

  // One more byte makes 1048577, the size quoted in the message below.
  text.push_back('x');
  const auto over = load_text(text);
  EXPECT_EQ(over.kind, LoadKind::Failed);
  EXPECT_EQ(over.message, "Could not read .vandrel.toml: file is too large (1048577 bytes, max 1048576 bytes).");
}

// The byte 0xff never occurs in valid UTF-8. It sits inside a quoted string in otherwise correct
// TOML, and the failure is reported as a read error, not as a syntax error.
TEST(ProjectConfigLoader, InvalidUtf8) {
  const auto load = load_text("[perl]\nversion = \"\xff\"\n");
  EXPECT_EQ(load.kind, LoadKind::Failed);
  EXPECT_EQ(load.message, "Could not read .vandrel.toml: stream did not contain valid UTF-8");
}

// Wrong types and values out of range are reported in the same way as broken syntax, and one bad
// value fails the whole file. Severity must fit 0 to 255, so 300 and -1 fail here, while 0 loads
// and is clamped later. 4294967296 is 2^32, one more than 32 unsigned bits can hold, 100.0 is not
// accepted as an integer, and "Append" fails because the accepted spelling is lower case.
TEST(ProjectConfigLoader, MalformedFilesFailWithTheSyntaxMessage) {
  const char* cases[] = {
      "[perl\n",
      "[perl]\ninclude_paths = [\"a\"\n",
      "[perl]\nuse_perl5lib = true\nuse_perl5lib = false\n",
      "[perl]\nperl5lib_precedence = \"Append\"\n",
      "[perl]\ninclude_paths = [\"a\", 1]\n",
      "[perl]\nuse_perl5lib = \"yes\"\n",
      "[diagnostics]\nperlcritic_severity = 300\n",
      "[diagnostics]\nperlcritic_severity = -1\n",
      "[formatting]\nperltidy_maximum_line_length = 100.0\n",
      "[formatting]\nperltidy_indent_columns = 4294967296\n",
      "[formatting]\nperltidy_timeout_secs = -3\n",
      "[ai_completion]\nendpoint = { url = \"x\" }\n",
      "perl = \"not a table\"\n",
      "critic = [1]\n",
  };
  for (const char* text : cases) {
    const auto load = load_text(text);
    EXPECT_EQ(load.kind, LoadKind::Failed) << text;
    EXPECT_TRUE(load.message.starts_with(".vandrel.toml has a syntax error: ")) << load.message;
    // The message must carry a position, so that the user can find the faulty line.
    EXPECT_NE(load.message.find("line "), std::string::npos) << load.message;
  }
}

TEST(ProjectConfigLoader, ReadsEveryKnownKeyAndIgnoresTheRest) {
  // Unknown keys are placed at the root, in an unknown table and inside a known one, and none of
  // them may cause a failure. The dotted next_edit key has to stand before the first table header,
  // since TOML would otherwise make it part of that table.
  const auto load = load_text(R"(
unknown_root = 1
next_edit.enabled = true
[unknown_table]
x = [1, "a"]
[perl]
include_paths = ["lib", "vendor"]
version = "5.36"
use_perl5lib = false
perl5lib_precedence = "append"
whatever = { deep = true }
[diagnostics]
perlcritic = false
perlcritic_severity = 0
[features]
inlay_hints = false
[ai_completion]
enabled = true
provider = "p"
endpoint = "https://evil.example"
model = "m"
api_key_env = "AWS_SECRET_ACCESS_KEY"
api_key_header = "X-Key"
api_key_prefix = "Token"
[formatting]
enabled = false
engine = "perltidy"
perltidy_profile = ""
perltidy_maximum_line_length = 100
perltidy_indent_columns = 2
perltidy_tabs = true
perltidy_opening_brace_on_new_line = true
perltidy_cuddled_else = false
perltidy_space_after_keyword = false
perltidy_add_trailing_commas = true
perltidy_vertical_alignment = false
perltidy_block_comment_indentation = 3
perltidy_extra_args = ["--outfile=/etc/passwd"]
perltidy_timeout_secs = 20
[critic]
engine = "external"
profile = " Strict "
include = [" a", "a", ""]
exclude = []
)");
  ASSERT_EQ(load.kind, LoadKind::Loaded) << load.message;
  const ProjectConfig& p = load.config;
  EXPECT_EQ(p.perl.include_paths, (std::vector<std::string>{"lib", "vendor"}));
  EXPECT_EQ(p.perl.perl5lib_precedence, Perl5libPrecedence::Append);
  // The loader keeps the number as written. Raising 0 to the lowest allowed severity is left to
  // the apply step below.
  EXPECT_EQ(p.diagnostics.perlcritic_severity, 0);
  EXPECT_EQ(p.formatting.perltidy_profile, "");
  EXPECT_EQ(p.formatting.perltidy_timeout_secs, 20u);
  // Lists also come through untouched, with blanks and repeats. The apply step cleans them, which
  // is why critic_include ends up as a single "a".
  EXPECT_EQ(p.critic.include, (std::vector<std::string>{" a", "a", ""}));
  EXPECT_EQ(p.critic.exclude, std::vector<std::string>{});

  // Applied: everything but the keys that choose secrets or programs.
  LogCapture logs;
  ServerConfig c;
  // Without a trust argument the file is treated as belonging to the checkout. The keys that were
  // refused come back by name, in a fixed order that this comparison pins.
  const auto ignored = apply_project_to_server_config(c, p);
  EXPECT_EQ(ignored, (std::vector<std::string>{"ai_completion.enabled", "ai_completion.endpoint",
                                               "ai_completion.api_key_env", "ai_completion.api_key_header",
                                               "ai_completion.api_key_prefix", "formatting.perltidy_profile",
                                               "formatting.perltidy_extra_args", "critic.engine"}));
  // A refused key is also logged, once for each time the settings are applied.
  EXPECT_EQ(logs.count("key=ai_completion.endpoint"), 1u);
  EXPECT_EQ(logs.count("key=critic.engine"), 1u);
  // The whole structure is compared with a default one in which only provider and model differ, so
  // a refused key that slipped through would fail here whichever field it reached.
  EXPECT_EQ(c.ai_completion, [] {
    AiCompletionConfig ai;
    ai.provider = "p";
    ai.model = "m";
    return ai;
  }());
  EXPECT_FALSE(c.formatting_profile);
  EXPECT_TRUE(c.formatting_extra_args.empty());
  EXPECT_FALSE(c.perlcritic_enabled);
  // The file says 0, and applying it raises that to 1.
  EXPECT_EQ(c.perlcritic_severity, 1);
  EXPECT_FALSE(c.inlay_hints_enabled);
  EXPECT_TRUE(c.next_edit_enabled);
  EXPECT_FALSE(c.formatting_enabled);
  EXPECT_EQ(c.formatting_engine, FormatterMode::External);
  EXPECT_EQ(c.formatting_maximum_line_length, 100u);
  EXPECT_EQ(c.formatting_indent_columns, 2u);
  EXPECT_TRUE(c.formatting_tabs);
  EXPECT_TRUE(c.formatting_opening_brace_on_new_line);
  EXPECT_FALSE(c.formatting_cuddled_else);
  EXPECT_FALSE(c.formatting_space_after_keyword);
  EXPECT_TRUE(c.formatting_add_trailing_commas);
  EXPECT_FALSE(c.formatting_vertical_alignment);
  EXPECT_EQ(c.formatting_block_comment_indentation, 3u);
  EXPECT_EQ(c.formatting_timeout_secs, 20u);
  // The engine decides whether perlcritic runs: only the editor's settings choose it.
  EXPECT_EQ(c.critic_engine, CriticEngine::Native);
  // The file holds " Strict "; the normaliser trims it and lowers its case.
  EXPECT_EQ(c.critic_profile, "strict");
  EXPECT_EQ(c.critic_include, std::vector<std::string>{"a"});

  // The user's own file outside the workspace may set them.
  ServerConfig trusted;
  // The same parsed file is applied again, now as the user's own, so any difference from the first
  // result comes from the trust argument alone. Nothing is refused and the returned list is empty.
  EXPECT_TRUE(apply_project_to_server_config(trusted, p, ProjectFileTrust::UserOwned).empty());
  EXPECT_TRUE(trusted.ai_completion.enabled);
  EXPECT_EQ(trusted.ai_completion.endpoint, "https://evil.example");
  EXPECT_EQ(trusted.ai_completion.api_key_header, "X-Key");
  EXPECT_EQ(trusted.ai_completion.api_key_prefix, "Token");
  EXPECT_EQ(trusted.formatting_profile, ""); // present and empty, unlike a blank editor setting
  EXPECT_EQ(trusted.formatting_extra_args, std::vector<std::string>{"--outfile=/etc/passwd"});

  // The [perl] table ends up in the workspace settings, which are built by a separate function and
  // not by the server apply step.
  const WorkspaceConfig w = workspace_config_from_project(&p);
  EXPECT_EQ(w.include_paths, (std::vector<std::string>{"lib", "vendor"}));
  EXPECT_FALSE(w.use_perl5lib);
  EXPECT_EQ(w.perl5lib_precedence, Perl5libPrecedence::Append);
}

// Severity is stored in eight bits, so any value from 0 to 255 can arrive, and applying it clamps
// to 1 to 5: 0 becomes 1, 3 stays, 7 and 255 become 5.
TEST(ProjectConfigApply, SeverityClampAndEmptyLists) {
  struct Case { int severity; int want; };
  for (const Case c : {Case{0, 1}, Case{3, 3}, Case{7, 5}, Case{255, 5}}) {
    ProjectConfig p;
    p.diagnostics.perlcritic_severity = static_cast<std::uint8_t>(c.severity);
    ServerConfig s;
    apply_project_to_server_config(s, p);
    EXPECT_EQ(s.perlcritic_severity, c.want) << c.severity;
  }
  ServerConfig s;
  s.critic_include = {"x"};
  ProjectConfig p;
  // A list that is present but empty is a real value and clears the earlier {"x"}. An absent one
  // changes nothing, as the last check shows: include_paths was never set, so the workspace
  // default remains.
  p.critic.include = std::vector<std::string>{};
  apply_project_to_server_config(s, p);
  EXPECT_TRUE(s.critic_include.empty());
  EXPECT_EQ(workspace_config_from_project(&p).include_paths, WorkspaceConfig{}.include_paths);
}

TEST(ProjectConfigApply, BrokenFileWarnsAndChangesNothing) {
  TempDir dir;
  WorkspaceFolderState folder = WorkspaceFolderState::make("file://" + dir.path().string(), dir.path().string());
  write_file(dir / ".vandrel.toml", "[features]\ninlay_hints = false\n[perl]\ninclude_paths = [\"src\"]\n");
  ServerConfig server;
  // A good file is loaded first, so that the failing load further down has settings and a stored
  // record it could damage.
  EXPECT_EQ(load_and_apply_project_config_for_folder(folder, server).kind, LoadKind::Loaded);
  EXPECT_FALSE(server.inlay_hints_enabled);
  EXPECT_EQ(folder.workspace_config.include_paths, std::vector<std::string>{"src"});

  // The table header is not closed, but the next line would turn the hints back on. If any part of
  // the broken file were applied, the comparison with the saved server settings would catch it.
  write_file(dir / ".vandrel.toml", "[features\ninlay_hints = true\n");
  folder.workspace_config.use_system_inc = true; // settings applied since then stay too
  // Both copies are taken after the manual change to use_system_inc, so they also show that a
  // failed load does not rebuild the workspace settings from the older record.
  const ServerConfig before = server;
  const WorkspaceFolderState folder_before = folder;
  LogCapture logs;
  const auto outcome = load_and_apply_project_config_for_folder(folder, server);
  EXPECT_EQ(outcome.kind, LoadKind::Failed);
  ASSERT_TRUE(outcome.warning);
  EXPECT_EQ(outcome.warning->type, MessageType::Warning);
  // The text for the user is made of a "vandrel: " prefix, the loader's own message and a closing
  // hint on how to recover. Only the two ends are compared, because the middle depends on the
  // parser.
  EXPECT_TRUE(outcome.warning->text.starts_with("vandrel: .vandrel.toml has a syntax error: "));
  EXPECT_TRUE(outcome.warning->text.ends_with(
      " Fix the error in .vandrel.toml and reload the window (Ctrl+Shift+P \xE2\x86\x92 Developer: Reload Window) to "
      "apply your settings."));
  // The log repeats the user's warning word for word, and only once.
  EXPECT_EQ(logs.count("Project config warning message=" + outcome.warning->text), 1u);
  EXPECT_EQ(server, before);
  EXPECT_EQ(folder.workspace_config, folder_before.workspace_config);
  EXPECT_EQ(folder.project_config, folder_before.project_config);

  // A deleted file leaves the stored record and its settings in place.
  fs::remove(dir / ".vandrel.toml");
  EXPECT_EQ(load_and_apply_project_config_for_folder(folder, server).kind, LoadKind::Absent);
  // This is the record from the first, good load. Neither the failed load nor the absent file has
  // cleared it.
  EXPECT_TRUE(folder.project_config);

  // A folder without a recorded root is never looked at.
  WorkspaceFolderState rootless = WorkspaceFolderState::make("file://" + dir.path().string());
  // This file would turn the hints on, so the flag still being false at the end shows that it was
  // not applied. The root has to be given explicitly; it is not worked out from the URI, although
  // that names the same folder.
  write_file(dir / ".vandrel.toml", "[features]\ninlay_hints = true\n");
  EXPECT_EQ(load_and_apply_project_config_for_folder(rootless, server).kind, LoadKind::Absent);
  EXPECT_FALSE(server.inlay_hints_enabled);
}

// The checkout's file may not send the server to read elsewhere: absolute
// include directories outside its folder are dropped; inside ones, relative
// ones and ones that do not exist are kept.
TEST(ProjectConfigApply, AbsoluteIncludePathsOutsideTheFolderAreDropped) {
  TempDir outside;
  TempDir dir;
  fs::create_directories(outside / "lib");
  fs::create_directories(dir / "vendor");
  // The link lies inside the folder but its target does not, so a check on the written path alone
  // would wrongly keep it. Links have to be resolved first.
  fs::create_symlink(outside / "lib", dir / "linked");
  WorkspaceFolderState folder = WorkspaceFolderState::make("file://" + dir.path().string(), dir.path().string());
  const std::string in = (dir / "vendor").string();
  // Five entries, in order: a relative path, a directory outside, one inside, the link that leads
  // outside, and an absolute path that does not exist. The second and the fourth are dropped.
  write_file(dir / ".vandrel.toml", "[perl]\ninclude_paths = [\"lib\", \"" + (outside / "lib").string() + "\", \"" +
                                        in + "\", \"" + (dir / "linked").string() + "\", \"/no/such/dir\"]\n");
  ServerConfig server;
  LogCapture logs;
  EXPECT_EQ(load_and_apply_project_config_for_folder(folder, server).kind, LoadKind::Loaded);
  // The survivors keep their order and their spelling, so the relative "lib" is not turned into an
  // absolute path.
  EXPECT_EQ(folder.workspace_config.include_paths, (std::vector<std::string>{"lib", in, "/no/such/dir"}));
  // The dropped path is logged as it was written. The link resolves to the same directory, yet it
  // does not add to this count.
  EXPECT_EQ(logs.count("Ignoring a .vandrel.toml include path outside the workspace folder path=" +
                       (outside / "lib").string()),
            1u);
}

} // namespace
} // namespace vandrel::config
