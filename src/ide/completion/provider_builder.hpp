// Builds the per-request `CompletionProvider` of a parsed document.
#pragma once

#include <memory>
#include <string_view>

#include "ide/completion/provider.hpp"

namespace vandrel::parser {
class Node;
}

namespace vandrel::ide::completion {

struct ProviderInputs {
  // Set only when the workspace index is fully usable: then the type
  // inference runs too.
  std::shared_ptr<const workspace::WorkspaceIndex> workspace_index{};
  std::vector<std::filesystem::path> module_roots{};
  std::vector<std::filesystem::path> system_module_roots{};
  bool system_roots_enabled = false;
  std::size_t workspace_merge_cap = 100;
  std::shared_ptr<ModuleCompletionScanCache> module_scan_cache{};
  std::shared_ptr<workspace::installed::InstalledModuleLibrary> installed_modules{};
  // Type inference serves only method receivers: the caller may skip it
  // where no method call is being typed.
  bool infer_types = true;
  // A symbol table already built for exactly this text and tree, if any.
  std::shared_ptr<const semantic::SymbolTable> symbol_table{};
  // The class models already built of exactly this tree, if any.
  std::shared_ptr<const std::vector<semantic::classes::ClassModel>> class_models{};
  // The inference already made of exactly this tree, if any.
  std::shared_ptr<const semantic::types::FileInference> type_inference{};
};

CompletionProvider build_completion_provider(const parser::Node& tree, std::string_view text, ProviderInputs inputs);

} // namespace vandrel::ide::completion
