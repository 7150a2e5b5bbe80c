// Workspace-index symbols appended to a completion answer, up to the cap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/inc/inc_context.hpp"
#include "ide/completion/completion_item.hpp"

namespace vandrel::workspace {
class WorkspaceIndex;
}
namespace vandrel::ide::completion {
struct WorkspaceSearch;
}

namespace vandrel::ide::completion {

struct WorkspaceMergeInputs {
  std::string_view text;
  std::size_t cursor = 0;
  std::string_view document_uri;
  std::string_view current_package = "main";
  std::size_t cap = 100;
  // The document's @INC context, asked for only in a module context.
  std::function<std::optional<config::EffectiveIncContext>()> inc_context{};
  // The URI of the folder holding the document when there are two or more
  // folders (the one with the longest path), or nothing.
  std::optional<std::string> document_folder{};
  // The search the engine made for this request: reused when it asked the
  // same query of the same index.
  const ide::completion::WorkspaceSearch* searched = nullptr;
};

// Whether a symbol the index's substring search found for the unqualified
// `prefix` can become an item of the merge (judged before it is copied).
bool merge_may_offer(std::string_view name, std::uint8_t kind, std::string_view prefix);

// Whether the word before the cursor follows `use` or `require`: the merge
// then offers packages by name whether or not the document reaches them.
bool merge_module_context(std::string_view text, std::size_t cursor);

// Whether the cursor's line is a module name after `use` or `require`.
bool is_module_name_line(std::string_view text, std::size_t cursor);

// Appends the index's symbols whose names are not yet labels; answers true
// when the cap dropped candidates.
bool add_runtime_workspace_completions(ide::completion::CompletionItems& items, const workspace::WorkspaceIndex& index,
                                       const WorkspaceMergeInputs& inputs);

std::string workspace_symbol_qualified_name(std::string_view name, std::uint8_t kind,
                                            const std::optional<std::string>& qualified,
                                            const std::optional<std::string>& container);

} // namespace vandrel::ide::completion
