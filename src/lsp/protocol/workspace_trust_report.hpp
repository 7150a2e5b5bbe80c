// The workspace trust report at the protocol boundary: the editor's
// `client_runtime_state` read into its record (only known members of known
// types survive), and the report's facts written as the
// "workspace_trust_report.v1" document with its copyable subset. Pure.
#pragma once

#include "ide/reports/workspace_trust.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace vandrel::lsp::protocol {

// From the command's first argument (any value; absent when none).
ide::reports::ClientRuntimeState read_client_runtime_state(const nlohmann::json* argument);

// The sanitised summary: "not_supplied", null and empty objects where the
// editor said nothing usable.
nlohmann::json client_runtime_state_summary(const ide::reports::ClientRuntimeState& state);

nlohmann::json workspace_config_summary_json(const ide::reports::WorkspaceConfigSummary& summary);

// The whole document; `root_class` and `root_hash` name the report's roots.
nlohmann::json workspace_trust_report_json(const ide::reports::WorkspaceTrustReport& report,
                                           const std::string& root_class, const std::optional<std::string>& root_hash);

} // namespace vandrel::lsp::protocol
