// Test discovery and live test runs on the core.
#include "server/features/testing.hpp"

#include "ide/testing/test_runner.hpp"
#include "server/core.hpp"
#include "server/features/commands.hpp"

namespace vandrel::server {

namespace {

// The snapshot only proves that the document is open: the engine gets the id and the context, not
// the document's text.
LiveTestRun run(const Core& core, std::string_view uri, std::string_view test_id, const base::CancelToken& cancel) {
  if (!core.snapshot(uri)) return {LiveTestRun::Outcome::DocumentNotFound, {}};
  const auto workspace = command_workspace(core);
  ide::testing::TestRunContext context;
  // With several workspace roots the first one is used; with none, the context keeps its default
  // root.
  if (!workspace.roots.empty()) context.root = workspace.roots.front();
  context.environment = &core.environment();
  context.cancel = cancel.flag();
  return {LiveTestRun::Outcome::Ran, ide::testing::run_test(context, test_id)};
}

} // namespace

LiveTestRun run_test(const Core& core, std::string_view test_id, const base::CancelToken& cancel) {
  const auto separator = test_id.find("::");
  if (separator == std::string_view::npos) return {LiveTestRun::Outcome::InvalidId, {}};
  return run(core, test_id.substr(0, separator), test_id, cancel);
}

LiveTestRun run_test_file(const Core& core, std::string_view uri, const base::CancelToken& cancel) {
  // The URI doubles as the test id, so no "::" is needed here.
  return run(core, uri, uri, cancel);
}

std::vector<ide::testing::TestItem> discover_tests(const Core& core, std::string_view uri) {
  const auto doc = core.snapshot(uri);
  if (!doc || !doc->ast) return {};
  return ide::testing::discover_tests(*doc->ast, doc->text, uri);
}

} // namespace vandrel::server
