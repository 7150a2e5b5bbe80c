// The per-request engine record the completion sources read, and the
// request's cancellation probe. Built by the request handler for a document
// with a syntax tree, lent read-only to the engine, dropped afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/cancel_token.hpp"
#include "semantic/classes/class_model.hpp"
#include "semantic/symbols/symbol_table.hpp"
#include "semantic/types/inference_cache.hpp"

namespace vandrel::workspace::installed {
class InstalledModuleLibrary;
}

namespace vandrel::workspace {
class WorkspaceIndex;
}

namespace vandrel::ide::completion {

class ModuleCompletionScanCache; // the per-server cache of module-name walks

// Module name -> the names the document imports from it.
using ImportMap = std::map<std::string, std::set<std::string, std::less<>>, std::less<>>;
using UsedModules = std::set<std::string, std::less<>>;

struct CompletionProvider {
  // Shared with the document's stored analysis when it has one: a large
  // file's table is never copied per request. Never null once built.
  std::shared_ptr<const semantic::SymbolTable> symbol_table = std::make_shared<const semantic::SymbolTable>();
  // Shared with the document's stored analysis when it has them. Never null once built.
  std::shared_ptr<const std::vector<semantic::classes::ClassModel>> class_models =
      std::make_shared<const std::vector<semantic::classes::ClassModel>>();
  // Present only when the workspace index is fully usable.
  // Shared with the document's stored analysis when it inferred this tree.
  std::shared_ptr<const semantic::types::FileInference> type_inference{};
  std::shared_ptr<const workspace::WorkspaceIndex> workspace_index{};
  ImportMap import_map{};
  UsedModules used_modules{};
  std::vector<std::filesystem::path> module_roots{};
  std::vector<std::filesystem::path> system_module_roots{};
  std::shared_ptr<ModuleCompletionScanCache> module_scan_cache{};
  bool system_roots_enabled = false;
  // The most items the workspace merge fills the answer up to.
  std::size_t workspace_merge_cap = 100;
  // Installed modules, read on demand for the methods of classes the
  // workspace does not define (looked for under the roots above); null: none.
  std::shared_ptr<workspace::installed::InstalledModuleLibrary> installed_modules{};
};

// The cancellation probe of one request. Each call counts one poll; it looks
// at the token only on calls 0, 5, 10, 15, then every 25th (25, 50, ...), so
// polling stays cheap inside tight source loops.
class CompletionCancelProbe {
public:
  CompletionCancelProbe() = default;
  explicit CompletionCancelProbe(base::CancelToken token)
      : token_(std::move(token)), counter_(std::make_shared<std::atomic<std::uint32_t>>(0)) {}

  // True only when this call looked and found the request cancelled.
  bool operator()() const {
    if (!counter_) return false;
    const std::uint32_t n = counter_->fetch_add(1, std::memory_order_relaxed);
    const bool look = n < 20 ? n % 5 == 0 : n % 25 == 0;
    return look && token_.is_cancelled();
  }

  std::uint32_t calls() const { return counter_ ? counter_->load(std::memory_order_relaxed) : 0; }

private:
  base::CancelToken token_{};
  std::shared_ptr<std::atomic<std::uint32_t>> counter_{};
};

} // namespace vandrel::ide::completion
