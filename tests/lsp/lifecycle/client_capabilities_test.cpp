/*
 * Checks how the client's initialize params are turned into typed flags and property sets.
 * read_client_capabilities() takes the whole params object and returns the capabilities together
 * with a separate decision on suppressing pushed diagnostics, which also depends on the client's
 * name. Input of the wrong type counts as not supported instead of failing, so most tests pair a
 * well-formed value with an ill-typed one. Some features count by mere presence and others need an
 * exact value, and the tests keep these rules apart.
 */
#include "lsp/protocol/lifecycle/client_capabilities.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vandrel::lsp::lifecycle {
namespace {
using nlohmann::json;

// Returns the capabilities only; tests of push suppression call read_client_capabilities()
// directly because that flag lies outside them.
ClientCapabilities read(const char* text) { return read_client_capabilities(json::parse(text)).capabilities; }

TEST(ClientCapabilities, BooleansCountOnlyWhenJsonTrue) {
  EXPECT_FALSE(read(R"({"capabilities":{"textDocument":{"declaration":{"linkSupport":"true"}}}})").declaration_link_support);
  EXPECT_TRUE(read(R"({"capabilities":{"textDocument":{"declaration":{"linkSupport":true}}}})").declaration_link_support);
  EXPECT_FALSE(read(R"({"capabilities":{"textDocument":{"inlineCompletion":{"dynamicRegistration":"yes"}}}})")
                   .inline_completion_dynamic_registration);
  EXPECT_FALSE(read(R"({"capabilities":{"window":{"workDoneProgress":1}}})").work_done_progress);
  EXPECT_TRUE(read(R"({"capabilities":{"window":{"workDoneProgress":true}}})").work_done_progress);
  // A container of the wrong type, here an array in place of the workspace object, reads as if it
  // were missing.
  EXPECT_FALSE(read(R"({"capabilities":{"workspace":[]}})").workspace_folders);
}

TEST(ClientCapabilities, InlayHintSupportIsPresenceUnderTextDocument) {
  // An empty object is enough, since the protocol defines no required member there. The workspace
  // entry of the same name only says whether the server may ask for a refresh, so it must not set
  // this flag.
  EXPECT_TRUE(read(R"({"capabilities":{"textDocument":{"inlayHint":{}}}})").inlay_hint_support);
  const auto c = read(R"({"capabilities":{"workspace":{"inlayHint":{"refreshSupport":true}}}})");
  EXPECT_FALSE(c.inlay_hint_support);
  EXPECT_TRUE(c.inlay_hint_refresh_support);
}

// The protocol's name is `workspace.diagnostics`; the singular form, read
// before, still counts.
TEST(ClientCapabilities, DiagnosticRefreshSupport) {
  EXPECT_TRUE(read(R"({"capabilities":{"workspace":{"diagnostics":{"refreshSupport":true}}}})").diagnostic_refresh_support);
  EXPECT_TRUE(read(R"({"capabilities":{"workspace":{"diagnostic":{"refreshSupport":true}}}})").diagnostic_refresh_support);
  EXPECT_FALSE(read(R"({"capabilities":{"workspace":{"diagnostics":{"refreshSupport":1}}}})").diagnostic_refresh_support);
  EXPECT_FALSE(read(R"({"capabilities":{"textDocument":{"diagnostic":{}}}})").diagnostic_refresh_support);
}

TEST(ClientCapabilities, TagSupportNeedsTheIntegerOne) {
  const std::pair<const char*, bool> cases[] = {
      {"[1]", true}, {"[2, 1]", true}, {"[1.0]", false}, {"[\"1\"]", false}, {"[2]", false}, {"1", false}};
  for (const auto& [value_set, expected] : cases) {
    // The five closing braces end tagSupport, codeAction, textDocument, capabilities and the
    // params object.
    const std::string text =
        std::string(R"({"capabilities":{"textDocument":{"codeAction":{"tagSupport":{"valueSet":)") + value_set + "}}}}}";
    EXPECT_EQ(read(text.c_str()).code_action_tag_support, expected) << value_set;
  }
}

TEST(ClientCapabilities, ItemDefaultsNeedsExactData) {
  EXPECT_TRUE(read(R"({"capabilities":{"textDocument":{"completion":{"completionList":{"itemDefaults":["commitCharacters","data"]}}}}})")
                  .completion_item_defaults_data);
  // The comparison is case-sensitive, so "Data" does not match.
  EXPECT_FALSE(read(R"({"capabilities":{"textDocument":{"completion":{"completionList":{"itemDefaults":["Data"]}}}}})")
                   .completion_item_defaults_data);
}

TEST(ClientCapabilities, ResolvePropertySets) {
  // The number 7 is skipped without rejecting the rest, and the repeated "command" collapses in
  // the set.
  auto c = read(R"({"capabilities":{"textDocument":{"codeLens":{"resolveSupport":{"properties":["command",7,"command"]}}}}})");
  EXPECT_EQ(c.code_lens_resolve_properties, std::set<std::string>{"command"});
  // A string in place of the array gives an empty set, not a set with one entry.
  c = read(R"({"capabilities":{"textDocument":{"inlayHint":{"resolveSupport":{"properties":"tooltip"}}}}})");
  EXPECT_TRUE(c.inlay_hint_resolve_properties.empty());
}

TEST(ClientCapabilities, JetBrainsFamilyLosesWatchedFileRegistration) {
  const char* tmpl = R"({"clientInfo":{"name":"%s"},"capabilities":{"workspace":{"didChangeWatchedFiles":{"dynamicRegistration":true}}}})";
  // The second name shows that a match on part of the name is enough, even inside an unrelated
  // word.
  const std::pair<const char*, bool> cases[] = {
      {"IntelliJ IDEA Ultimate", false}, {"Ideal Editor", false}, {"JetBrains Fleet", false}, {"Visual Studio Code", true}};
  for (const auto& [name, expected] : cases) {
    char buf[512];
    // The buffer has to hold the template and the longest name: snprintf cuts longer output short,
    // and the parser would then throw on incomplete JSON.
    std::snprintf(buf, sizeof buf, tmpl, name);
    EXPECT_EQ(read(buf).watched_files_dynamic_registration, expected) << name;
  }
}

TEST(ClientCapabilities, PullDiagnosticsSuppressPushExceptForOpenCode) {
  // Presence of the diagnostic member decides, so even null suppresses pushing. One client name is
  // exempt, and a missing clientInfo gives no exemption. The last row names a client but lacks the
  // member, so pushing stays on.
  const std::pair<const char*, bool> cases[] = {
      {R"({"clientInfo":{"name":"OpenCode"},"capabilities":{"textDocument":{"diagnostic":{}}}})", false},
      {R"({"clientInfo":{"name":"Neovim"},"capabilities":{"textDocument":{"diagnostic":{}}}})", true},
      {R"({"capabilities":{"textDocument":{"diagnostic":null}}})", true},
      {R"({"clientInfo":{"name":"Neovim"},"capabilities":{"textDocument":{}}})", false},
  };
  for (const auto& [text, suppress] : cases) {
    EXPECT_EQ(read_client_capabilities(json::parse(text)).suppress_push_diagnostics, suppress) << text;
  }
}

TEST(ClientCapabilities, NonObjectParamsLeaveDefaults) {
  for (const char* text : {"[]", "\"x\"", "null"}) {
    const auto r = read_client_capabilities(json::parse(text));
    // Comparing against a default-constructed value covers every field that takes part in
    // equality.
    EXPECT_EQ(r.capabilities, ClientCapabilities{});
    EXPECT_FALSE(r.suppress_push_diagnostics);
  }
}

} // namespace
} // namespace vandrel::lsp::lifecycle
