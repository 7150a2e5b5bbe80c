// Building the capabilities object and the `initialize` result.
#include "lsp/protocol/lifecycle/capabilities.hpp"

#include "lsp/commands/command_table.hpp"
#include "lsp/protocol/lifecycle/semantic_token_legend.hpp"

#include <nlohmann/json.hpp>

namespace vandrel::lsp::lifecycle {
namespace {

using nlohmann::json;

// Each glob becomes one filter in every file operation, so a new extension added here reaches all
// six operations at once.
constexpr const char* kPerlGlobs[] = {"**/*.pl", "**/*.pm", "**/*.t", "**/*.psgi"};

// Keeps the order of `items`. The token legend relies on this, since semantic tokens name their
// type by its index in the list sent.
json string_array(const auto& items) {
  json a = json::array();
  for (const auto& s : items) a.push_back(std::string(s));
  return a;
}

// One entry per row, each tying an action kind to a command whose single argument object tells it
// which provider and scenario to explain.
json code_action_documentation() {
  struct Row {
    const char* kind;
    const char* title;
    const char* provider;
    const char* scenario;
  };
  static constexpr Row kRows[] = {
      {"quickfix", "Explain Perl quick fixes", "diagnostics", "lsp_318_code_action_documentation_quickfix"},
      {"refactor", "Explain Perl refactors", "rename", "lsp_318_code_action_documentation_refactor"},
      {"source.fixAll", "Explain Perl fix-all actions", "diagnostics", "lsp_318_code_action_documentation_fix_all"},
  };
  json out = json::array();
  for (const auto& r : kRows) {
    // The library reads a braced list of string-keyed pairs as an object, so `json::array` is
    // spelled out to keep `arguments` an array holding one object.
    out.push_back({{"kind", r.kind},
                   {"command",
                    {{"title", r.title},
                     {"command", "perl.explainProviderDecision"},
                     {"arguments",
                      json::array({{{"provider", r.provider},
                                    {"receipt_id", "docs/lsp-conformance-boundary.md"
                                                   "#code-action-documentation"},
                                    {"scenario", r.scenario}}})}}}});
  }
  return out;
}

json file_operation_filters() {
  json filters = json::array();
  for (const char* glob : kPerlGlobs) filters.push_back({{"pattern", {{"glob", glob}}}});
  return {{"filters", filters}};
}

} // namespace

// Returns eight kinds, or nine with `organize_imports`, whose kind then comes second, right after
// "quickfix".
std::vector<std::string> code_action_kinds(bool organize_imports) {
  std::vector<std::string> kinds = {"quickfix"};
  if (organize_imports) kinds.emplace_back("source.organizeImports");
  for (const char* k : {"refactor", "refactor.extract", "refactor.inline", "refactor.rewrite", "source", "source.fixAll",
                        "source.modernize"}) {
    kinds.emplace_back(k);
  }
  return kinds;
}

std::vector<std::string> advertised_commands() { return advertised_command_names(); }

// Builds the members that depend on the server's features alone. A feature that is off leaves its
// member out rather than writing false, and a later assignment to the same key replaces the
// earlier value whole, so the order of the lines matters. `initialize_result` then adjusts this
// object for the client.
json capabilities_json(const AdvertisedFeatures& f) {
  json c = json::object();
  // `initialize_result` replaces this whole member with a fuller one, so a change made only here
  // does not reach the `initialize` answer.
  c["textDocumentSync"] = {{"openClose", true}, {"change", 1}, {"save", true}};
  if (f.hover) c["hoverProvider"] = true;
  if (f.completion) {
    c["completionProvider"] = {
        {"resolveProvider", true},
        {"triggerCharacters", json::array({"$", "@", "%", "-", ">", ":", "/", "\\", "\"", "'"})},
        {"completionItem", {{"labelDetailsSupport", true}}}};
  }
  if (f.signature_help) {
    c["signatureHelpProvider"] = {{"triggerCharacters", json::array({"(", ","})},
                                  {"retriggerCharacters", json::array({",", "@", "%", "{", "["})}};
  }
  if (f.definition) c["definitionProvider"] = true;
  if (f.type_definition) c["typeDefinitionProvider"] = true;
  if (f.implementation) c["implementationProvider"] = true;
  if (f.references) c["referencesProvider"] = true;
  if (f.document_highlight) c["documentHighlightProvider"] = true;
  if (f.document_symbol) c["documentSymbolProvider"] = true;
  if (f.workspace_symbol) c["workspaceSymbolProvider"] = true;
  // Must follow the plain `workspaceSymbolProvider` line: with both flags on, the object
  // overwrites `true` and so also announces resolving.
  if (f.workspace_symbol_resolve) c["workspaceSymbolProvider"] = {{"resolveProvider", true}};
  if (f.code_action) {
    c["codeActionProvider"] = {{"codeActionKinds", code_action_kinds(f.organize_imports)}, {"resolveProvider", true}};
  }
  if (f.code_lens) c["codeLensProvider"] = {{"resolveProvider", true}};
  if (f.formatting) c["documentFormattingProvider"] = true;
  if (f.range_formatting) c["documentRangeFormattingProvider"] = true;
  if (f.on_type_formatting) {
    c["documentOnTypeFormattingProvider"] = {{"firstTriggerCharacter", "}"},
                                             {"moreTriggerCharacter", json::array({";", "\n"})}};
  }
  if (f.rename) c["renameProvider"] = {{"prepareProvider", true}};
  if (f.document_link) c["documentLinkProvider"] = {{"resolveProvider", true}};
  if (f.document_color) c["colorProvider"] = true;
  if (f.folding_range) c["foldingRangeProvider"] = true;
  if (f.selection_range) c["selectionRangeProvider"] = true;
  if (f.declaration) c["declarationProvider"] = true;
  if (f.execute_command) c["executeCommandProvider"] = {{"commands", advertised_commands()}};
  if (f.call_hierarchy) c["callHierarchyProvider"] = true;
  if (f.semantic_tokens) {
    // The legend must list the types and modifiers in the order the token encoder numbers them, or
    // clients would colour tokens wrongly.
    c["semanticTokensProvider"] = {
        {"legend",
         {{"tokenTypes", string_array(kSemanticTokenTypes)}, {"tokenModifiers", string_array(kSemanticTokenModifiers)}}},
        {"range", true},
        {"full", true}};
  }
  if (f.moniker) c["monikerProvider"] = true;
  if (f.linked_editing_range) c["linkedEditingRangeProvider"] = true;
  if (f.inline_value) c["inlineValueProvider"] = true;
  if (f.inlay_hint) c["inlayHintProvider"] = {{"resolveProvider", true}};
  if (f.pull_diagnostics) {
    // With `interFileDependencies` false, the client is told that an edit in one file does not
    // change the diagnostics of another.
    c["diagnosticProvider"] = {
        {"identifier", "vandrel"}, {"interFileDependencies", false}, {"workspaceDiagnostics", true}};
  }
  if (f.notebook_document_sync) {
    c["notebookDocumentSync"] = {
        {"notebookSelector", json::array({{{"notebook", "jupyter-notebook"},
                                           {"cells", json::array({{{"language", "perl"}}})}}})},
        {"save", true}};
  }
  if (f.type_hierarchy) c["experimental"] = {{"typeHierarchyProvider", true}};

  // Members the typed record cannot express.
  if (f.type_hierarchy) c["typeHierarchyProvider"] = {{"workDoneProgressOptions", json::object()}};
  // Overwrites the `true` set above, so it has to stay below that line for `rangesSupport` to be
  // sent.
  if (f.range_formatting) c["documentRangeFormattingProvider"] = {{"rangesSupport", true}};
  if (f.inline_completion) c["inlineCompletionProvider"] = json::object();
  // Adds to the `completionItem` object built above, beside `labelDetailsSupport`. Using `find`
  // means no member is created when the provider is absent.
  if (f.completion) {
    auto it = c.find("completionProvider");
    if (it != c.end() && it->is_object()) {
      auto item = it->find("completionItem");
      if (item != it->end() && item->is_object()) (*item)["insertTextModes"] = json::array({1, 2});
    }
  }
  return c;
}

// Starts from `capabilities_json` and overrides or extends members by what the client supports.
// File operations and `textDocumentContent` are offered unconditionally here; the overload taking
// `served` trims them.
json initialize_result(const AdvertisedFeatures& f, const InitializeClientTraits& client) {
  json c = capabilities_json(f);
  // A capability should be offered either statically or by registration, not both. With the
  // feature on, a client without dynamic registration keeps `{}`, while one with it sees no member
  // here.
  if (f.inline_completion && !client.inline_completion_dynamic_registration) {
    c["inlineCompletionProvider"] = json::object();
  } else {
    // Registered dynamically after `initialized`, or switched off.
    c.erase("inlineCompletionProvider");
  }
  // Columns count UTF-16 code units, so a character outside the Basic Multilingual Plane advances
  // `character` by two.
  c["positionEncoding"] = "utf-16";
  if (f.declaration) c["declarationProvider"] = true;
  // Sent only to clients that announced support. It joins the kinds already in the provider object
  // instead of replacing them.
  if (f.code_action && client.code_action_documentation_support) {
    auto it = c.find("codeActionProvider");
    if (it != c.end() && it->is_object()) (*it)["documentation"] = code_action_documentation();
  }
  // `willSaveWaitUntil` makes the client wait for the server's edits before it saves, and
  // `includeText` makes it send the document's text with the save notification.
  c["textDocumentSync"] = {{"openClose", true},
                           {"change", 1},
                           {"willSave", true},
                           {"willSaveWaitUntil", true},
                           {"save", {{"includeText", true}}}};
  json ops = json::object();
  // These keys must match the member names in the `served` overload, which erases by name; a
  // mismatch would leave an unserved operation advertised.
  for (const char* op : {"willCreate", "didCreate", "willRename", "didRename", "willDelete", "didDelete"}) {
    ops[op] = file_operation_filters();
  }
  c["workspace"] = {{"workspaceFolders", {{"supported", client.workspace_folders}, {"changeNotifications", true}}},
                    {"fileOperations", ops},
                    {"textDocumentContent", {{"schemes", json::array({"perldoc"})}}}};
  // Depends on the feature alone, so the stream is announced even when the static provider was
  // erased above. An existing `experimental` object is kept: with type hierarchy also on, it ends
  // up holding both members.
  if (f.inline_completion) {
    if (!c.contains("experimental") || !c["experimental"].is_object()) c["experimental"] = json::object();
    c["experimental"]["perlInlineCompletionStream"] = true;
  }
  return {{"capabilities", std::move(c)}, {"serverInfo", {{"name", "vandrel"}, {"version", VANDREL_VERSION}}}};
}

// Offers only the workspace methods that `served` accepts, so the client is not invited to send
// requests nobody answers. The other members pass through from the two-argument overload
// unchanged.
JsonBox initialize_result(const AdvertisedFeatures& features, const InitializeClientTraits& client,
                          const std::function<bool(std::string_view method)>& served) {
  json result = initialize_result(features, client);
  // A reference into `result`, so the erasures below edit the answer in place and must be done
  // before `result` is moved into the box.
  auto& workspace = result["capabilities"]["workspace"];
  // Only the first entry names `std::pair`; it fixes the list's element type, to which the other
  // braces convert.
  for (auto [method, member] : {std::pair{"workspace/willCreateFiles", "willCreate"},
                                {"workspace/didCreateFiles", "didCreate"},
                                {"workspace/willRenameFiles", "willRename"},
                                {"workspace/didRenameFiles", "didRename"},
                                {"workspace/willDeleteFiles", "willDelete"},
                                {"workspace/didDeleteFiles", "didDelete"}}) {
    // If `served("workspace/willRenameFiles")` is false, for instance, just `willRename` goes.
    // With all six refused, `fileOperations` remains as an empty object.
    if (!served(method)) workspace["fileOperations"].erase(member);
  }
  if (!served("workspace/textDocumentContent")) workspace.erase("textDocumentContent");
  return JsonBox(std::move(result));
}

} // namespace vandrel::lsp::lifecycle
