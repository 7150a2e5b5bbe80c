/*
 * Checks the JSON that the server announces at start-up, in two stages. capabilities_json() turns
 * a set of feature switches into provider members, and initialize_result() wraps such an object
 * with server info and adjusts it to what the client reported. The tests build switches by hand or
 * through AdvertisedFeatures::all(), then compare whole objects where an extra member would matter
 * and single members elsewhere. Expected values are mostly literal JSON, so a change to the
 * announced protocol surface has to be made here as well.
 */
#include "lsp/protocol/lifecycle/capabilities.hpp"

#include "lsp/commands/command_table.hpp"

#include "lsp/protocol/lifecycle/semantic_token_legend.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vandrel::lsp::lifecycle {
namespace {
using nlohmann::json;

TEST(Capabilities, AllSwitchesOffLeavesOnlyTextDocumentSync) {
  // Comparing the whole object makes any provider that appears without its switch fail the test.
  EXPECT_EQ(capabilities_json({}), json::parse(R"({"textDocumentSync":{"openClose":true,"change":1,"save":true}})"));
}

TEST(Capabilities, WorkspaceSymbolProviderForms) {
  AdvertisedFeatures f;
  f.workspace_symbol = true;
  EXPECT_EQ(capabilities_json(f)["workspaceSymbolProvider"], true);
  // The two switches are independent: the first alone gives a plain true, and resolve alone still
  // announces the provider, as an object.
  f.workspace_symbol = false;
  f.workspace_symbol_resolve = true;
  EXPECT_EQ(capabilities_json(f)["workspaceSymbolProvider"], json::parse(R"({"resolveProvider":true})"));
}

TEST(Capabilities, EveryMemberOfTheFullObject) {
  // The argument switches inline values on; with false, inlineValueProvider is missing, as a later
  // test checks.
  const auto c = capabilities_json(AdvertisedFeatures::all(true));
  EXPECT_EQ(c["completionProvider"], json::parse(R"({"resolveProvider":true,
      "triggerCharacters":["$","@","%","-",">",":","/","\\","\"","'"],
      "completionItem":{"labelDetailsSupport":true,"insertTextModes":[1,2]}})"));
  EXPECT_EQ(c["signatureHelpProvider"], json::parse(R"({"triggerCharacters":["(",","],"retriggerCharacters":[",","@","%","{","["]})"));
  EXPECT_EQ(c["codeActionProvider"]["codeActionKinds"],
            json::parse(R"(["quickfix","source.organizeImports","refactor","refactor.extract","refactor.inline","refactor.rewrite","source","source.fixAll","source.modernize"])"));
  EXPECT_EQ(c["documentRangeFormattingProvider"], json::parse(R"({"rangesSupport":true})"));
  EXPECT_EQ(c["documentOnTypeFormattingProvider"], json::parse(R"({"firstTriggerCharacter":"}","moreTriggerCharacter":[";","\n"]})"));
  EXPECT_EQ(c["typeHierarchyProvider"], json::parse(R"({"workDoneProgressOptions":{}})"));
  EXPECT_EQ(c["experimental"], json::parse(R"({"typeHierarchyProvider":true})"));
  EXPECT_EQ(c["inlineCompletionProvider"], json::object());
  EXPECT_EQ(c["diagnosticProvider"], json::parse(R"({"identifier":"vandrel","interFileDependencies":false,"workspaceDiagnostics":true})"));
  EXPECT_EQ(c["notebookDocumentSync"], json::parse(R"({"notebookSelector":[{"notebook":"jupyter-notebook","cells":[{"language":"perl"}]}],"save":true})"));
  // The expected list is read from the command table, so a new command needs no edit here.
  EXPECT_EQ(c["executeCommandProvider"]["commands"], json(advertised_command_names()));
  EXPECT_EQ(c["semanticTokensProvider"]["legend"]["tokenTypes"].size(), kSemanticTokenTypes.size());
  // Position matters as much as the name: clients read token modifiers as bits numbered by legend
  // index, so index 12 stands for bit value 4096. Inserting a modifier before it would shift the
  // meaning of the later bits.
  EXPECT_EQ(c["semanticTokensProvider"]["legend"]["tokenModifiers"][12], "hashVariable");
  EXPECT_EQ(c["semanticTokensProvider"]["full"], true);
  for (const char* member : {"hoverProvider", "definitionProvider", "typeDefinitionProvider", "implementationProvider",
                             "referencesProvider", "documentHighlightProvider", "documentSymbolProvider",
                             "documentFormattingProvider", "colorProvider", "foldingRangeProvider",
                             "declarationProvider", "callHierarchyProvider", "monikerProvider",
                             "linkedEditingRangeProvider", "inlineValueProvider", "selectionRangeProvider"}) {
    EXPECT_EQ(c[member], true) << member;
  }
  // The total catches a member that was added without an expectation above.
  EXPECT_EQ(c.size(), 34u);
  // These two members come from initialize_result(), not from the switches.
  EXPECT_FALSE(c.contains("positionEncoding"));
  EXPECT_FALSE(c.contains("workspace"));
}

TEST(Capabilities, OrganizeImportsOffGivesEightKinds) {
  // The full list above has nine kinds; without source.organizeImports eight remain. When present
  // it sits at index 1, directly after quickfix.
  EXPECT_EQ(code_action_kinds(false).size(), 8u);
  EXPECT_EQ(code_action_kinds(true)[1], "source.organizeImports");
}

// This switch has no counterpart in the announced object, so setting it must give the same JSON as
// the defaults.
TEST(Capabilities, NotebookCellExecutionChangesNothing) {
  AdvertisedFeatures f;
  f.notebook_cell_execution = true;
  EXPECT_EQ(capabilities_json(f), capabilities_json({}));
}

TEST(InitializeResult, InlineCompletionDependsOnDynamicRegistration) {
  const auto all = AdvertisedFeatures::all(false);
  // A client that can register inline completion dynamically gets no static provider, which avoids
  // announcing it twice. The streaming request is an experimental member and stays announced
  // either way.
  auto r = initialize_result(all, {.inline_completion_dynamic_registration = true});
  EXPECT_FALSE(r["capabilities"].contains("inlineCompletionProvider"));
  EXPECT_EQ(r["capabilities"]["experimental"]["perlInlineCompletionStream"], true);
  r = initialize_result(all, {});
  EXPECT_EQ(r["capabilities"]["inlineCompletionProvider"], json::object());
  auto off = all;
  // With the feature itself off, both the static provider and the streaming flag disappear,
  // although the client has no dynamic registration.
  off.inline_completion = false;
  r = initialize_result(off, {});
  EXPECT_FALSE(r["capabilities"].contains("inlineCompletionProvider"));
  EXPECT_FALSE(r["capabilities"]["experimental"].contains("perlInlineCompletionStream"));
  // This absence comes from all(false), not from the inline completion switch.
  EXPECT_FALSE(r["capabilities"].contains("inlineValueProvider"));
}

TEST(InitializeResult, FixedMembersAndServerInfo) {
  const auto r = initialize_result(AdvertisedFeatures::all(false), {.workspace_folders = true});
  const auto& c = r["capabilities"];
  EXPECT_EQ(c["positionEncoding"], "utf-16");
  // The result replaces the smaller sync object of capabilities_json(): it adds the two will-save
  // members and asks for the text on save. Change kind 1 means that clients send the full document
  // text.
  EXPECT_EQ(c["textDocumentSync"], json::parse(R"({"openClose":true,"change":1,"willSave":true,"willSaveWaitUntil":true,"save":{"includeText":true}})"));
  EXPECT_EQ(c["workspace"]["workspaceFolders"], json::parse(R"({"supported":true,"changeNotifications":true})"));
  EXPECT_EQ(c["workspace"]["textDocumentContent"], json::parse(R"({"schemes":["perldoc"]})"));
  const auto filters = json::parse(R"({"filters":[{"pattern":{"glob":"**/*.pl"}},{"pattern":{"glob":"**/*.pm"}},{"pattern":{"glob":"**/*.t"}},{"pattern":{"glob":"**/*.psgi"}}]})");
  // The count is checked first because the loop below would pass on an empty object. All six
  // operations share one filter list.
  EXPECT_EQ(c["workspace"]["fileOperations"].size(), 6u);
  for (const auto& [op, value] : c["workspace"]["fileOperations"].items()) EXPECT_EQ(value, filters) << op;
  // The client did not report support for documentation, so the member is left out entirely.
  EXPECT_FALSE(c["codeActionProvider"].contains("documentation"));
  EXPECT_EQ(r["serverInfo"], json({{"name", "vandrel"}, {"version", VANDREL_VERSION}}));
}

TEST(InitializeResult, CodeActionDocumentationWhenTheClientAsks) {
  const auto r = initialize_result(AdvertisedFeatures::all(false), {.code_action_documentation_support = true});
  const auto& docs = r["capabilities"]["codeActionProvider"]["documentation"];
  // Stops the test before docs[2] would index past the end of a shorter array.
  ASSERT_EQ(docs.size(), 3u);
  EXPECT_EQ(docs[2], json::parse(R"({"kind":"source.fixAll","command":{"title":"Explain Perl fix-all actions",
      "command":"perl.explainProviderDecision","arguments":[{"provider":"diagnostics",
      "receipt_id":"docs/lsp-conformance-boundary.md#code-action-documentation",
      "scenario":"lsp_318_code_action_documentation_fix_all"}]}})"));
}

} // namespace
} // namespace vandrel::lsp::lifecycle
