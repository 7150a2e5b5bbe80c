/*
 * Follows feature switches from the client's options to the announced capabilities.
 * gather_disabled_features() collects identifiers from the initialize params, select_features()
 * turns off the matching switches and returns enabled and advertised sets plus the unknown
 * identifiers, and capabilities_json() shows the outcome.
 */
#include "lsp/protocol/lifecycle/capabilities.hpp"
#include "lsp/lifecycle/features.hpp"
#include "lsp/protocol/lifecycle/client_capabilities.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vandrel::lsp::lifecycle {
namespace {
using nlohmann::json;

TEST(Features, ThirtyFourIdentifiers) {
  EXPECT_EQ(feature_identifiers().size(), 34u);
  // Two identifiers lead to the same switch, so there are fewer switches than identifiers, and
  // disabling either name turns off both.
  EXPECT_EQ(feature_switch("lsp.ranges_formatting"), feature_switch("lsp.range_formatting"));
  EXPECT_EQ(feature_switch("LSP.HOVER"), nullptr);
}

TEST(Features, DisabledIdentifiersFromBothPlaces) {
  const auto params = json::parse(R"({"initializationOptions":{
      "disabledFeatures":["lsp.hover","lsp.ranges_formatting","lsp.nope",3],
      "vandrel":{"disabledFeatures":["lsp.rename","LSP.COMPLETION"]}}})");
  const auto ids = gather_disabled_features(params);
  // Top-level entries come before the nested ones. The number 3 is dropped, while unknown names
  // are kept so that they can be reported.
  EXPECT_EQ(ids, (std::vector<std::string>{"lsp.hover", "lsp.ranges_formatting", "lsp.nope", "lsp.rename",
                                           "LSP.COMPLETION"}));
  const auto s = select_features(ids, false);
  EXPECT_EQ(s.unknown_ids, (std::vector<std::string>{"lsp.nope", "LSP.COMPLETION"}));
  EXPECT_FALSE(s.advertised.hover);
  EXPECT_FALSE(s.advertised.range_formatting);
  EXPECT_FALSE(s.advertised.rename);
  // Identifiers are case-sensitive, so the upper-case name ends up among the unknown ones and
  // completion stays on.
  EXPECT_TRUE(s.advertised.completion);
  EXPECT_FALSE(s.enabled.hover);
  const auto caps = capabilities_json(s.advertised);
  EXPECT_FALSE(caps.contains("hoverProvider"));
  EXPECT_FALSE(caps.contains("documentRangeFormattingProvider"));
}

TEST(Features, IllTypedOptionsContributeNothing) {
  for (const char* text : {R"({})", R"({"initializationOptions":[]})", R"({"initializationOptions":{"disabledFeatures":"lsp.hover"}})", "[]"}) {
    EXPECT_TRUE(gather_disabled_features(json::parse(text)).empty()) << text;
  }
}

TEST(Features, WorkspaceSymbolDisabledStillAdvertisesResolve) {
  const auto s = select_features({"lsp.workspace_symbol"}, false);
  EXPECT_FALSE(s.enabled.workspace_symbol);
  // Disabling turns off only the plain switch; the separate resolve switch still announces the
  // provider.
  EXPECT_EQ(capabilities_json(s.advertised)["workspaceSymbolProvider"], json::parse(R"({"resolveProvider":true})"));
}

TEST(Features, InlineValueFollowsTheStartUpSetting) {
  EXPECT_FALSE(select_features({}, false).advertised.inline_value);
  EXPECT_TRUE(select_features({}, true).advertised.inline_value);
  // An explicit disable wins over the start-up setting.
  EXPECT_FALSE(select_features({"lsp.inline_value"}, true).advertised.inline_value);
}

} // namespace
} // namespace vandrel::lsp::lifecycle
