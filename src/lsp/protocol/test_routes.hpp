// The answers of the program's own test routes, built here so their
// handlers never include the JSON library.
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "config/folders/workspace_folder_state.hpp"
#include "lsp/protocol/json_box.hpp"

namespace vandrel::lsp::protocol {

// The slow test operation's answers: the whole cancelled message it gives
// back as its result (with the request's id as sent), and its completion.
JsonBox slow_operation_cancelled(const nlohmann::json& id_value, std::int32_t code);
JsonBox slow_operation_complete(int iterations);

// The open documents' symbol index as the test route shows it: each
// document's names sorted, each name's count, and a search when one was asked.
struct SymbolIndexView {
  std::map<std::string, std::vector<std::string>> documents;
  std::map<std::string, std::uint64_t> counts;
  struct Search {
    std::vector<std::string> prefix;
    std::vector<std::string> fuzzy;
  };
  std::optional<Search> search;
};
JsonBox to_json_box(const SymbolIndexView& view);

// The settings of the folder a document belongs to: its URI, include paths
// and whether a project file was read; null outside every folder.
JsonBox document_config_box(const std::optional<config::WorkspaceFolderState>& folder);

} // namespace vandrel::lsp::protocol
