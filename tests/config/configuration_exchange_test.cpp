// Both directions of workspace/configuration, and pushed settings.
#include "config/configuration_exchange.hpp"
#include "config/did_change_configuration.hpp"

#include "config_test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vandrel::config {
namespace {

using nlohmann::json;
using testing::LogCapture;
using Strings = std::vector<std::string>;
// The include paths of a folder when neither a push, a configuration answer nor a project file
// sets any.
const Strings kDefaultPaths{"lib", ".", "local/lib/perl5"};

// Only the second folder has a project file, so each test can compare a folder that falls back to
// the defaults with one that falls back to project settings. Setting project_config alone leaves
// workspace_config as it was; the project values show up there once results or a push are applied.
std::vector<WorkspaceFolderState> two_folders() {
  std::vector<WorkspaceFolderState> f;
  f.push_back(WorkspaceFolderState::make("file:///a", "/a"));
  f.push_back(WorkspaceFolderState::make("file:///b", "/b"));
  ProjectConfig project;
  project.perl.include_paths = {"proj"};
  project.perl.use_perl5lib = false;
  f[1].project_config = project;
  return f;
}

// The first item has no scopeUri and asks for the global settings; the folders follow in the order
// given. That order matters because the answers carry no URI and are matched to folders by
// position.
TEST(ConfigurationRequest, GlobalItemThenOnePerFolder) {
  EXPECT_EQ(workspace_configuration_params(Strings{"file:///a", "file:///b"}), json::parse(R"({"items": [
    {"section": "perl"}, {"scopeUri": "file:///a", "section": "perl"}, {"scopeUri": "file:///b", "section": "perl"}]})"));
}

TEST(ConfigurationResults, LayersDefaultsProjectGlobalAndFolderItem) {
  auto folders = two_folders();
  folders[0].workspace_config.system_inc_cache = Strings{"/old"};
  apply_workspace_configuration_results(folders, workspace_folder_uris(folders), true, json::parse(R"([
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
  LogCapture logs;
  auto folders = two_folders();
  apply_workspace_configuration_results(folders, workspace_folder_uris(folders), true,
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
  apply_workspace_configuration_results(folders, Strings{"file:///gone", "file:///b"}, true,
                                        json::parse(R"([{}, {"workspace": {"includePaths": ["X"]}}, {}])"), 1);
  EXPECT_EQ(folders[0].workspace_config.include_paths, Strings{"kept"});
  EXPECT_EQ(folders[1].workspace_config.include_paths, Strings{"proj"});
  apply_workspace_configuration_results(folders, Strings{"file:///a"}, true, json::parse(R"({"not": "array"})"), 2);
  EXPECT_EQ(folders[0].workspace_config.include_paths, Strings{"kept"});
  // Without a global item, value i belongs to folder i.
  apply_workspace_configuration_results(folders, Strings{"file:///a"}, false,
                                        json::parse(R"([{"workspace": {"includePaths": ["B"]}}])"), 3);
  EXPECT_EQ(folders[0].workspace_config.include_paths, Strings{"B"});
}

TEST(ConfigurationAnswer, ValuesOfDottedKeys) {
  ServerConfig s;
  WorkspaceConfig w;
  const json params = json::parse(R"({"items": [
        {"section": "perl.workspace.resolutionTimeout"}, {"section": "perl.unknown"}, {"scopeUri": "file:///a"},
        {"section": 5}, "x", {"section": "perl"}, {"section": "perl.formatting.engine"},
        {"section": "perl.formatting.profile"}, {"section": "perl.testRunner.testArgs"},
        {"section": "perl.workspace.perl5libPrecedence"}, {"section": "perl.workspace.includePaths"},
        {"section": "perl.formatting.maximumLineLength"}, {"section": "Perl.inlayHints.enabled"}]})");
  // Thirteen items give ten values: the five between resolutionTimeout and formatting.engine yield
  // just two nulls, so a value's position need not equal its item's. The last null shows that
  // section names are case-sensitive.
  const json answer = handle_configuration(&params, s, w);
  EXPECT_EQ(answer, json::parse(R"([50, null, null, "native", null, [], "prepend", ["lib", ".", "local/lib/perl5"], 80, null])"));

  s.formatting_engine = FormatterMode::External;
  s.formatting_profile = "p";
  s.formatting_maximum_line_length.reset();
  w.perl5lib_precedence = Perl5libPrecedence::Append;
  // A bare array of items is accepted as well as an object with an items key. An unset line length
  // is answered as null.
  const json array_params = json::parse(R"([{"section": "perl.formatting.engine"}, {"section": "perl.formatting.profile"},
    {"section": "perl.formatting.maximumLineLength"}, {"section": "perl.workspace.perl5libPrecedence"},
    {"section": "perl.testRunner.testCommand"}, {"section": "perl.testRunner.testTimeout"}])");
  EXPECT_EQ(handle_configuration(&array_params, s, w),
            json::parse(R"(["external-perltidy", "p", null, "append", "perl", 60000])"));
  const json scalar = 3;
  EXPECT_EQ(handle_configuration(&scalar, s, w), json::array());
  EXPECT_EQ(handle_configuration(nullptr, s, w), json::array());
}

// The perl object is used when there is one. Otherwise the whole settings object is taken as the
// section, also when perl is present but is not an object, as with the value 1 below.
TEST(PushedSettings, FindsTheSection) {
  const auto section = [](const char* params) {
    const json p = json::parse(params);
    return pushed_settings_section(&p);
  };
  EXPECT_FALSE(pushed_settings_section(nullptr));
  EXPECT_FALSE(section("[]"));
  EXPECT_FALSE(section(R"({})"));
  EXPECT_FALSE(section(R"({"settings": null})"));
  EXPECT_EQ(section(R"({"settings": {"perl": {"inlayHints": {"enabled": false}}}})"),
            json::parse(R"({"inlayHints": {"enabled": false}})"));
  EXPECT_EQ(section(R"({"settings": {"inlayHints": {"enabled": false}}})"),
            json::parse(R"({"inlayHints": {"enabled": false}})"));
  EXPECT_EQ(section(R"({"settings": {"perl": 1, "x": 2}})"), json::parse(R"({"perl": 1, "x": 2})"));
}

// The check compares what the push asks for with the current settings, so restating the defaults,
// severity 3 and profile recommended, is no change. The upper-case STRICT is not taken for strict,
// and an empty exclude list equals the default.
TEST(PushedSettings, CriticChangeCheck) {
  ServerConfig configured;
  configured.perlcritic_profile = "/p";
  // The table holds references, so both configurations must be declared before it and outlive it.
  struct Case { const ServerConfig& current; const char* section; bool changed; };
  const ServerConfig defaults;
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
    EXPECT_EQ(critic_settings_changed(c.current, json::parse(c.section)), c.changed) << c.section;
  }
}

TEST(PushedSettings, AppliedToServerWideAndRebuiltFolders) {
  auto folders = two_folders();
  ServerConfig server;
  WorkspaceConfig server_wide;
  const auto outcome = apply_pushed_settings(
      server, server_wide, folders,
      json::parse(R"({"perlcritic": {"severity": 4}, "workspace": {"includePaths": ["A"], "usePerl5lib": true}})"));
  EXPECT_TRUE(outcome.critic_changed);
  EXPECT_EQ(server.perlcritic_severity, 4);
  EXPECT_EQ(server_wide.include_paths, Strings{"A"});
  EXPECT_EQ(folders[0].workspace_config.include_paths, Strings{"A"});
  EXPECT_EQ(folders[1].workspace_config.include_paths, Strings{"A"}); // the push wins over the project file
  EXPECT_TRUE(folders[1].workspace_config.use_perl5lib);

  // A later push without include paths: the server-wide list keeps A, the
  // folders return to their project file or the defaults.
  apply_pushed_settings(server, server_wide, folders, json::parse(R"({"workspace": {"useSystemInc": true}})"));
  EXPECT_EQ(server_wide.include_paths, Strings{"A"});
  EXPECT_EQ(folders[0].workspace_config.include_paths, kDefaultPaths);
  EXPECT_EQ(folders[1].workspace_config.include_paths, Strings{"proj"});
  EXPECT_FALSE(folders[1].workspace_config.use_perl5lib);
  // The second push has no perlcritic section, and the severity of 4 from the first push stays in
  // the server configuration.
  EXPECT_EQ(server.perlcritic_severity, 4);
}

} // namespace
} // namespace vandrel::config
