// The `initialize` answer: the capabilities object built from the feature
// switches, then adjusted for what the client declared, with the server's
// name and version. Pure functions; a fresh JSON value on every call.
#pragma once

#include "lsp/lifecycle/features.hpp"
#include "lsp/protocol/json_box.hpp"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::lsp::lifecycle {

// "quickfix", ["source.organizeImports"], "refactor", "refactor.extract",
// "refactor.inline", "refactor.rewrite", "source.fixAll".
std::vector<std::string> code_action_kinds(bool organize_imports);

// The commands of `executeCommandProvider`: those the command table lists.
std::vector<std::string> advertised_commands();

// The capabilities object as the switches alone decide it.
nlohmann::json capabilities_json(const AdvertisedFeatures& features);

// What of the client record shapes the answer.
struct InitializeClientTraits {
  bool inline_completion_dynamic_registration = false;
  bool code_action_documentation_support = false;
  bool workspace_folders = false;
};

// The whole `initialize` result: {capabilities, serverInfo}.
nlohmann::json initialize_result(const AdvertisedFeatures& features, const InitializeClientTraits& client);
// The same without the workspace capabilities (file operations, document
// content) of the methods `served` says are not served, boxed.
JsonBox initialize_result(const AdvertisedFeatures& features, const InitializeClientTraits& client,
                          const std::function<bool(std::string_view method)>& served);

} // namespace vandrel::lsp::lifecycle
