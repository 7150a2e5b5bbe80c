// The code-action requests in protocol form: `textDocument/codeAction`'s
// params read into the core's query and its answer written and finished
// for the client (code_action_lists.hpp); the pragma fix a
// `codeAction/resolve` completes; the "perl.generateTest" argument and the
// workspace edit that creates the test. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "lsp/protocol/json_box.hpp"
#include "lsp/protocol/json_rpc.hpp"
#include "lsp/protocol/lifecycle/client_capabilities.hpp"
#include "server/features/code_actions.hpp"

namespace vandrel::lsp::protocol {

struct CodeActionParams {
  server::CodeActionQuery query;
  std::vector<std::string> only; // context.only, its strings
};

// None for a request without params; -32602 for a missing document URI or
// range. An editor diagnostic is kept when its range, string code and
// string message are readable; a severity outside 1..4 reads as a warning.
base::Result<std::optional<CodeActionParams>, JsonRpcError> read_code_action_params(const nlohmann::json* params);

// The list for the client: explanations, the core's actions, the generated
// tests (for a client that creates files by workspace edits; without their
// command for one that resolves edits and keeps "data"), de-duplicated,
// with the source fix-all, pragma fixes as snippets where the client takes
// them, tags the client supports and only the kinds asked for. [] when the
// document is not open.
JsonBox code_actions_json(const std::string& uri, const std::optional<server::CodeActionAnswer>& answer,
                          const lifecycle::ClientCapabilities& client, const std::vector<std::string>& only);

// Whether the client is sent generated tests to resolve: it declares
// resolving "edit" and keeping "data".
bool generated_tests_resolved(const lifecycle::ClientCapabilities& client);

// The document and pragma line of a quick fix to resolve.
struct PragmaFix {
  std::string uri;
  std::string pragma;
};
// A quick fix's "data": {"uri", "pragma"}, or none.
std::optional<PragmaFix> read_pragma_fix(const nlohmann::json& action);
// The action with the fix's `edit` as its edit (when there is one) and its
// tags as the client supports them.
JsonBox resolved_code_action(nlohmann::json action, const std::optional<PragmaFix>& fix,
                             const std::optional<server::PlacedEdit>& edit, bool tag_support);

struct GenerateTestArgument {
  std::string uri;
  std::string name; // the subroutine, as sent
  std::string stem; // its file name: "::" as "_"
  std::optional<std::string> test; // the test's text; absent, it is made from the open document
  std::optional<std::uint32_t> document_key; // the document's number, when sent instead of `uri`
};
// The first argument, or the refusal text: uri (or the document's number
// as "document") and name (and test, when given) must be strings, and the name must make a file name of letters,
// digits and "_".
base::Result<GenerateTestArgument, std::string> read_generate_test_argument(const nlohmann::json& arguments);
base::Result<GenerateTestArgument, std::string> generate_test_argument(std::string uri, std::string name,
                                                                      std::optional<std::string> test);

// A generated-test action sent without its edit: "source", titled
// "Generate test for 'NAME'" with the document's number as "data"; or, as
// earlier answers wrote it, with "data" {"uri", "test": the subroutine's
// name}.
struct TestToResolve {
  std::optional<std::uint32_t> document_key; // the number, when sent one
  std::string uri;                           // else the URI
  std::string name;
};
std::optional<TestToResolve> read_test_to_resolve(const nlohmann::json& action);
// The action with the edit creating `target_uri` with the test's text; with
// no target (the document is in no workspace folder, or the test exists),
// the "perl.generateTest" command instead, which says why when run.
JsonBox resolved_test_action(nlohmann::json action, const GenerateTestArgument& argument,
                             const std::optional<std::string>& target_uri, bool tag_support);
// The `workspace/applyEdit` params creating `target_uri` (never
// overwritten) with the test's text.
nlohmann::json generate_test_edit(const GenerateTestArgument& argument, const std::string& target_uri);

} // namespace vandrel::lsp::protocol
