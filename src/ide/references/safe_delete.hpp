// Safe delete: the files that depend on files about to be deleted, and the
// one warning shown for them. Reads the workspace index and the open
// documents' texts; changes nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "workspace/index/workspace_index.hpp"

namespace vandrel::ide::references {

// One deleted file that other files depend on: its short name, how many
// dependents it has, and the short names of the first three.
struct DeleteWarning {
  std::string name;
  std::size_t count = 0;
  std::vector<std::string> preview;
};

// The modules a file defines: the one its location implies and the
// packages, classes and roles it declares.
std::set<std::string> collect_delete_target_module_names(const workspace::WorkspaceIndex& index, std::string_view uri);
// One warning per file of `uris` that other files (indexed or open, and not
// deleted with it) depend on: through `use`/`require` of a module it
// defines, through naming such a module in an open document's text, or
// through referring to a name it declares. `open_documents` pairs each open
// document's key with its current text.
std::vector<DeleteWarning> find_delete_warnings(const workspace::WorkspaceIndex& index,
                                                const std::vector<std::string>& uris,
                                                const std::vector<std::pair<std::string, std::string>>& open_documents);
// The one message shown for the warnings, or none when there are none.
std::optional<std::string> delete_warning_message(const std::vector<DeleteWarning>& warnings);

} // namespace vandrel::ide::references
