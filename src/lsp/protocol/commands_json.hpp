// The answers of the workspace commands as JSON: each engine record written
// with the keys in byte order, as editors have always read them.
// Pure functions; safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "lsp/protocol/json_box.hpp"

#include "ide/commands/critic_command.hpp"
#include "ide/commands/go_to.hpp"
#include "ide/commands/run_commands.hpp"
#include "ide/testing/tap.hpp"
#include "ide/testing/test_discovery.hpp"

namespace vandrel::lsp::protocol {

nlohmann::json go_to_test_json(const ide::commands::GoToTestAnswer& answer);
nlohmann::json module_lookup_json(const std::optional<ide::commands::ModuleLookupAnswer>& answer);
// {"error":"Debugging support coming soon","output":"Debug mode not yet
// implemented for <path>","success":false}
// {"error","output","success"} and the extra key ("command", "subroutine").
nlohmann::json command_run_json(const ide::commands::CommandRunResult& result);
// {"analyzerUsed","error"?,"status","violationCount","violations"}, each
// violation with one-based line and column.
nlohmann::json critic_answer_json(const ide::commands::CriticCommandAnswer& answer);
// {"results":[{"duration","message","status","testId"}…],"status":"success"}
nlohmann::json test_results_json(const std::vector<ide::testing::TestResult>& results);
// {"message":…,"status":"error"}
nlohmann::json test_error_json(std::string_view message);
// The items of a discovery, two levels deep.
nlohmann::json test_items_json(const std::vector<ide::testing::TestItem>& items);
// The same answer written straight to its compact text (byte for byte the
// library's dump of test_items_json): a file of thousands of tests answers
// without building a tree of them first.
JsonBox test_items_box(const std::vector<ide::testing::TestItem>& items);
nlohmann::json debug_unavailable_json(const std::filesystem::path& file);

} // namespace vandrel::lsp::protocol
