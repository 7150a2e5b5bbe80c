// The configuration messages: the server's workspace/configuration request,
// its answer to an editor's request, and the section a pushed change names.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lsp/config/configuration_messages.hpp"

namespace vandrel::lsp {
namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;
using config::FormatterMode;
using config::Perl5libPrecedence;
using config::ServerConfig;
using config::WorkspaceConfig;

// Checks the three JSON shapes that carry settings between server and editor. The request asks for
// the `perl` section once without a scope and then once per folder, in the order given. The answer
// reads dotted keys out of the two config records, and a pushed change is searched for the object
// that holds the settings.
TEST(ConfigurationRequest, GlobalItemThenOnePerFolder) {
  EXPECT_EQ(workspace_configuration_params(Strings{"file:///a", "file:///b"}), json::parse(R"({"items": [
    {"section": "perl"}, {"scopeUri": "file:///a", "section": "perl"}, {"scopeUri": "file:///b", "section": "perl"}]})"));
}

TEST(ConfigurationAnswer, ValuesOfDottedKeys) {
  ServerConfig s;
  WorkspaceConfig w;
  // Entries whose section is missing or not a string add nothing to the answer, while a string
  // that names no known value adds null. The 13 entries here thus give 10 values: the third,
  // fourth and fifth are passed over, and "perl" alone, the unknown key and the capital P each
  // give null.
  const json params = json::parse(R"({"items": [
        {"section": "perl.workspace.resolutionTimeout"}, {"section": "perl.unknown"}, {"scopeUri": "file:///a"},
        {"section": 5}, "x", {"section": "perl"}, {"section": "perl.formatting.engine"},
        {"section": "perl.formatting.profile"}, {"section": "perl.testRunner.testArgs"},
        {"section": "perl.workspace.perl5libPrecedence"}, {"section": "perl.workspace.includePaths"},
        {"section": "perl.formatting.maximumLineLength"}, {"section": "Perl.inlayHints.enabled"}]})");
  const json answer = configuration_answer(&params, s, w);
  EXPECT_EQ(answer, json::parse(R"([50, null, null, "native", null, [], "prepend", ["lib", ".", "local/lib/perl5"], 80, null])"));

  s.formatting_engine = FormatterMode::External;
  s.formatting_profile = "p";
  s.formatting_maximum_line_length.reset();
  w.perl5lib_precedence = Perl5libPrecedence::Append;
  // A bare array is read like the `items` member. The test runner's keys here are testCommand and
  // testTimeout, whereas the settings reader takes command and timeout.
  const json array_params = json::parse(R"([{"section": "perl.formatting.engine"}, {"section": "perl.formatting.profile"},
    {"section": "perl.formatting.maximumLineLength"}, {"section": "perl.workspace.perl5libPrecedence"},
    {"section": "perl.testRunner.testCommand"}, {"section": "perl.testRunner.testTimeout"}])");
  EXPECT_EQ(configuration_answer(&array_params, s, w),
            json::parse(R"(["external-perltidy", "p", null, "append", "perl", 60000])"));
  // Params that hold no list, or no params at all, give an empty array, not null.
  const json scalar = 3;
  EXPECT_EQ(configuration_answer(&scalar, s, w), json::array());
  EXPECT_EQ(configuration_answer(nullptr, s, w), json::array());
}

TEST(PushedSettings, FindsTheSection) {
  const auto section = [](const char* params) {
    // The parsed params end with this call, so the returned section must not refer into them.
    const json p = json::parse(params);
    return pushed_settings_section(&p);
  };
  EXPECT_FALSE(pushed_settings_section(nullptr));
  EXPECT_FALSE(section("[]"));
  EXPECT_FALSE(section(R"({})"));
  EXPECT_FALSE(section(R"({"settings": null})"));
  EXPECT_EQ(section(R"({"settings": {"perl": {"inlayHints": {"enabled": false}}}})"),
            json::parse(R"({"inlayHints": {"enabled": false}})"));
  // Without a `perl` member the settings object itself is taken as the section; the same happens
  // below when `perl` is there but is not an object.
  EXPECT_EQ(section(R"({"settings": {"inlayHints": {"enabled": false}}})"),
            json::parse(R"({"inlayHints": {"enabled": false}})"));
  EXPECT_EQ(section(R"({"settings": {"perl": 1, "x": 2}})"), json::parse(R"({"perl": 1, "x": 2})"));
}

} // namespace
} // namespace vandrel::lsp
