// The formatter configuration of a request, read from the server's settings
// and the profile discovered for the workspace root.
#include "server/features/formatting.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lsp/config/settings_reader.hpp"
#include "lsp/server/lsp_server.hpp"

namespace vandrel::lsp {
namespace {

using nlohmann::json;

// Gives each test its own in-process server, so settings changed in one test cannot leak into
// another.
std::shared_ptr<LspServer> make_formatting_server() {
  return std::make_shared<LspServer>(RuntimeTuning{}, closed_outbound_sender(), std::nullopt);
}

// Joins two sources at the moment of the call: the current settings and the profile path held by
// the server. The result is a snapshot, so build it again after changing either one.
ide::format::PerlTidyConfig build_perltidy_config(LspServer& server) {
  return server::perltidy_config_of(server.config->server_config(), server.perltidy_profile_path());
}

config::FormatterMode formatter_mode(LspServer& server) { return server.config->server_config().formatting_engine; }

// Callers pass only the inner keys. The values go through the settings reader, which a direct
// assignment to a ServerConfig field bypasses.
void apply(LspServer& server, const json& formatting) {
  server.config->with_server_config([&](config::ServerConfig& c) { update_from_value(c, {{"formatting", formatting}}); });
}

// The first seven editor-facing defaults are also spelled out in kDefaults of the profile
// end-to-end test, so a changed default has to be changed in both.
TEST(BuildPerltidyConfig, DefaultSettingsSetEveryValue) {
  auto server = make_formatting_server();
  const auto c = build_perltidy_config(*server);
  EXPECT_FALSE(c.profile);
  EXPECT_EQ(c.maximum_line_length, 80u);
  EXPECT_EQ(c.indent_columns, 4u);
  EXPECT_EQ(c.block_comment_indentation, 0u);
  EXPECT_EQ(c.timeout_secs, 10u);
  // tabs, opening brace on a new line, cuddled else, space after keyword,
  // trailing commas, vertical alignment.
  EXPECT_EQ(c.tabs, false);
  EXPECT_EQ(c.opening_brace_on_new_line, false);
  EXPECT_EQ(c.cuddled_else, true);
  EXPECT_EQ(c.space_after_keyword, true);
  EXPECT_EQ(c.add_trailing_commas, false);
  EXPECT_EQ(c.vertical_alignment, true);
  EXPECT_TRUE(c.extra_args.empty());
  // The perltidy values above are filled in even though the default engine is the native one.
  EXPECT_EQ(formatter_mode(*server), config::FormatterMode::Native);
}

TEST(BuildPerltidyConfig, ProfileSettingBeforeTheDiscoveredOne) {
  auto server = make_formatting_server();
  server->set_perltidy_profile_path("/w/.perltidyrc");
  // With no profile in the settings, the discovered path is used.
  EXPECT_EQ(build_perltidy_config(*server).profile, "/w/.perltidyrc");
  // The setting now wins over the discovered path, and its outer blanks are dropped: " /etc/tidyrc
  // " is read back as "/etc/tidyrc".
  apply(*server, {{"profile", " /etc/tidyrc "}, {"extraArgs", {"-l=100"}}, {"timeoutSecs", 3}, {"tabs", true}});
  auto c = build_perltidy_config(*server);
  EXPECT_EQ(c.profile, "/etc/tidyrc");
  EXPECT_EQ(c.extra_args, std::vector<std::string>{"-l=100"});
  EXPECT_EQ(c.timeout_secs, 3u);
  EXPECT_EQ(c.tabs, true);
  // A profile of blanks counts as none (the project file keeps such a
  // value as written).
  server->config->with_server_config([](config::ServerConfig& s) { s.formatting_profile = "  "; });
  // The discovered path was kept while the setting overrode it, so it applies again.
  EXPECT_EQ(build_perltidy_config(*server).profile, "/w/.perltidyrc");
}

TEST(FormatterMode, EngineTexts) {
  auto server = make_formatting_server();
  // Outer blanks and letter case are ignored. The mode starts as Native, so an unrecognised text
  // would fail here.
  apply(*server, {{"engine", " Perltidy_Compat "}});
  EXPECT_EQ(formatter_mode(*server), config::FormatterMode::Compat);
  apply(*server, {{"engine", "PERLTIDY"}});
  EXPECT_EQ(formatter_mode(*server), config::FormatterMode::External);
  apply(*server, {{"engine", "tidy"}});
  EXPECT_EQ(formatter_mode(*server), config::FormatterMode::External);
}

} // namespace
} // namespace vandrel::lsp
