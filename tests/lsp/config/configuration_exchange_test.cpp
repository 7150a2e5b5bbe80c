// Applying workspace/configuration answers and pushed settings to the
// records, the settings read from the client's JSON as the server reads them.
#include "config/store/configuration_exchange.hpp"
#include "config/store/did_change_configuration.hpp"

#include "config/config_test_support.hpp"
#include "lsp/config/settings_reader.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vandrel::config {
namespace {

using nlohmann::json;
using testing::LogCapture;
using Strings = std::vector<std::string>;
// These are the include paths a folder returns to when neither settings nor a project file name
// others.
const Strings kDefaultPaths{"lib", ".", "local/lib/perl5"};

// The answer as the server hands it on: the items of its array; any other
// value is rejected before it reaches the records.
void apply_answer(std::span<WorkspaceFolderState> folders, std::span<const std::string> folder_uris, bool global,
                  const json& values, std::int64_t request_id) {
  // Here folder_uris is the list as it was requested, which may differ from the folders that exist
  // now. The items are matched to folders through it, not by position in folders.
  if (const auto items = lsp::JsonSettingsItems::read(&values)) {
    apply_workspace_configuration_results(folders, folder_uris, global, items->items(), request_id);
  }
}

PushedSettingsOutcome apply_pushed(ServerConfig& server, WorkspaceConfig& server_wide,
                                   std::span<WorkspaceFolderState> folders, const json& section) {
  return apply_pushed_settings(server, server_wide, folders, lsp::JsonSettingsSection(section));
}

std::vector<WorkspaceFolderState> two_folders() {
  std::vector<WorkspaceFolderState> f;
  f.push_back(WorkspaceFolderState::make("file:///a", "/a"));
  f.push_back(WorkspaceFolderState::make("file:///b", "/b"));
  // Folder b carries project settings and folder a has none. Setting project_config does not
  // itself touch b's workspace_config; "proj" shows up there once an answer or a push rebuilds the
  // folder.
  ProjectConfig project;
  project.perl.include_paths = {"proj"};
  project.perl.use_perl5lib = false;
  f[1].project_config = project;
  return f;
}

TEST(ConfigurationResults, LayersDefaultsProjectGlobalAndFolderItem) {
  auto folders = two_folders();
  // A leftover probe result is planted so the test can see that rebuilding the folder clears it.
  folders[0].workspace_config.system_inc_cache = Strings{"/old"};
  // Item 0 is global and reaches both folders, item 1 belongs to folder a, and the null is for
  // folder b. So a ends with "A", while b keeps "proj" from its project file and still gets
  // useSystemInc.
  apply_answer(folders, workspace_folder_uris(folders), true, json::parse(R"([
    {"workspace": {"useSystemInc": true}},
    {"workspace": {"includePaths": ["A"]}},
    null])"), 7);
  EXPECT_EQ(folders[0].workspace_config.include_paths, Strings{"A"});
  EXPECT_TRUE(folders[0].workspace_config.use_system_inc);
  EXPECT_FALSE(folders[0].workspace_config.system_inc_cache); // the old probe is discarded
  EXPECT_EQ(folders[1].workspace_config.include_paths, Strings{"proj"});
  EXPECT_FALSE(folders[1].workspace_config.use_perl5lib);
  EXPECT_TRUE(folders[1].workspace_config.use_system_inc);
}

TEST(ConfigurationResults, MissingItemsWarnPerFolder) {
  // The capture has to exist before the answer is applied, or the warnings would go unseen.
  LogCapture logs;
  auto folders = two_folders();
  // The array holds the global item alone, so both folders lack their own. Each still takes the
  // timeout 9 from it and logs one warning.
  apply_answer(folders, workspace_folder_uris(folders), true,
                                        json::parse(R"([{"workspace": {"resolutionTimeout": 9}}])"), 12);
  EXPECT_EQ(folders[0].workspace_config.resolution_timeout_ms, 9u);
  EXPECT_EQ(folders[1].workspace_config.resolution_timeout_ms, 9u);
  EXPECT_EQ(folders[1].workspace_config.include_paths, Strings{"proj"});
  EXPECT_EQ(logs.count("workspace/configuration response missing folder item; using TOML/default config for folder "
                       "request_id=12 folder_uri=file:///"),
            2u);
}

TEST(ConfigurationResults, RemovedFoldersAndOddAnswersAreHarmless) {
  auto folders = two_folders();
  folders[0].workspace_config.include_paths = {"kept"};
  // The request named a folder that has since gone, along with b. The "X" meant for the missing
  // folder must not slide over to another one: a was not asked about and stays as it was, and b is
  // rebuilt from its empty item and its project file.
  apply_answer(folders, Strings{"file:///gone", "file:///b"}, true,
                                        json::parse(R"([{}, {"workspace": {"includePaths": ["X"]}}, {}])"), 1);
  EXPECT_EQ(folders[0].workspace_config.include_paths, Strings{"kept"});
  EXPECT_EQ(folders[1].workspace_config.include_paths, Strings{"proj"});
  // An object is not a list of items, so the helper never calls the apply function and "kept"
  // survives.
  apply_answer(folders, Strings{"file:///a"}, true, json::parse(R"({"not": "array"})"), 2);
  EXPECT_EQ(folders[0].workspace_config.include_paths, Strings{"kept"});
  // Without a global item, value i belongs to folder i.
  apply_answer(folders, Strings{"file:///a"}, false,
                                        json::parse(R"([{"workspace": {"includePaths": ["B"]}}])"), 3);
  EXPECT_EQ(folders[0].workspace_config.include_paths, Strings{"B"});
}

TEST(PushedSettings, CriticChangeCheck) {
  ServerConfig configured;
  configured.perlcritic_profile = "/p";
  // The cases hold a reference to their configuration, so configured and defaults must both be
  // declared before the table and outlive it.
  struct Case { const ServerConfig& current; const char* section; bool changed; };
  const ServerConfig defaults;
  // Against the defaults, sending severity 3, enabled true or the profile "recommended" changes
  // nothing, because those are the default values. Severity 259 also compares equal, as 259 - 256
  // = 3. Profile names are case-sensitive: "strict" is a change, "STRICT" is not.
  const Case cases[] = {
      {defaults, R"({"inlayHints": {"enabled": false}, "critic": {"engine": "external"}})", false},
      {defaults, R"({"perlcritic": {"severity": 3, "enabled": true}, "critic": {"profile": "recommended"}})", false},
      {defaults, R"({"perlcritic": {"severity": 4}})", true},
      {defaults, R"({"perlcritic": {"severity": 259}})", false}, // low 8 bits: 3
      {defaults, R"({"perlcritic": {"profile": "  "}})", true},  // compared as sent: an extra reset
      {defaults, R"({"critic": {"profile": "strict"}})", true},
      {defaults, R"({"critic": {"profile": "STRICT"}})", false},
      {defaults, R"({"critic": {"include": ["a"]}})", true},
      {defaults, R"({"critic": {"exclude": []}})", false},
      {configured, R"({"inlayHints": {}})", true}, // no perlcritic section: no profile
  };
  for (const auto& c : cases) {
    // The check takes the current configuration and the raw section and applies nothing, so the
    // cases cannot influence one another.
    EXPECT_EQ(lsp::critic_settings_changed(c.current, json::parse(c.section)), c.changed) << c.section;
  }
}

TEST(PushedSettings, AppliedToServerWideAndRebuiltFolders) {
  auto folders = two_folders();
  ServerConfig server;
  WorkspaceConfig server_wide;
  // One push updates three places: the server record, the server-wide workspace settings and both
  // folders. Severity 4 differs from the default 3, which sets critic_changed.
  const auto outcome = apply_pushed(
      server, server_wide, folders,
      json::parse(R"({"perlcritic": {"severity": 4}, "workspace": {"includePaths": ["A"], "usePerl5lib": true}})"));
  EXPECT_TRUE(outcome.critic_changed);
  EXPECT_EQ(server.perlcritic_severity, 4);
  EXPECT_EQ(server_wide.include_paths, Strings{"A"});
  EXPECT_EQ(folders[0].workspace_config.include_paths, Strings{"A"});
  EXPECT_EQ(folders[1].workspace_config.include_paths, Strings{"A"}); // the push wins over the project file
  // The pushed true overrides the false in b's project file. After the next push, which leaves
  // usePerl5lib out, the project file's false is back.
  EXPECT_TRUE(folders[1].workspace_config.use_perl5lib);

  // A later push without include paths: the server-wide list keeps A, the
  // folders return to their project file or the defaults.
  apply_pushed(server, server_wide, folders, json::parse(R"({"workspace": {"useSystemInc": true}})"));
  EXPECT_EQ(server_wide.include_paths, Strings{"A"});
  EXPECT_EQ(folders[0].workspace_config.include_paths, kDefaultPaths);
  EXPECT_EQ(folders[1].workspace_config.include_paths, Strings{"proj"});
  EXPECT_FALSE(folders[1].workspace_config.use_perl5lib);
  // The second push has no perlcritic section, and the severity set by the first stays at 4.
  EXPECT_EQ(server.perlcritic_severity, 4);
}

} // namespace
} // namespace vandrel::config
