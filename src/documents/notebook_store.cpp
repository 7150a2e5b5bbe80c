// The notebook maps and their reverse-entry invariant.
#include "documents/notebook_store.hpp"

namespace vandrel::documents {

void NotebookStore::register_notebook(NotebookDocState state) {
  // The URI and the cell documents are copied out here because `state` is moved into the map
  // before the reverse entries are written.
  const std::string uri = state.uri;
  std::vector<std::string> documents;
  for (const auto& c : state.cells) documents.push_back(c.document);
  std::optional<NotebookDocState> replaced;
  {
    std::lock_guard lock(notebooks_mutex_);
    if (auto it = notebooks_.find(uri); it != notebooks_.end()) replaced = std::move(it->second);
    notebooks_.insert_or_assign(uri, std::move(state));
  }
  std::lock_guard lock(cells_mutex_);
  // Old entries are erased before new ones are added, so a cell in both versions stays mapped:
  // replacing cells a, b with b, c erases a and b, then writes b and c.
  if (replaced) {
    for (const auto& c : replaced->cells) cell_to_notebook_.erase(c.document);
  }
  for (const auto& d : documents) cell_to_notebook_[d] = uri;
}

// Holds both locks, notebooks before cells, so the cell list and the reverse entries change
// together. Code that needs both at once must take them in this order or risk a deadlock. An
// unknown notebook changes nothing.
void NotebookStore::update_cells(std::string_view notebook_uri, std::vector<NotebookCellState> cells) {
  std::lock_guard lock(notebooks_mutex_);
  auto it = notebooks_.find(std::string(notebook_uri));
  if (it == notebooks_.end()) return;
  std::lock_guard cells_lock(cells_mutex_);
  for (const auto& c : it->second.cells) cell_to_notebook_.erase(c.document);
  for (const auto& c : cells) cell_to_notebook_[c.document] = it->first;
  // Moved last, as the loop above still reads `cells`.
  it->second.cells = std::move(cells);
}

std::optional<NotebookDocState> NotebookStore::notebook_snapshot(std::string_view notebook_uri) {
  std::lock_guard lock(notebooks_mutex_);
  if (auto it = notebooks_.find(std::string(notebook_uri)); it != notebooks_.end()) return it->second;
  return std::nullopt;
}

void NotebookStore::set_version(std::string_view notebook_uri, std::int32_t version) {
  std::lock_guard lock(notebooks_mutex_);
  if (auto it = notebooks_.find(std::string(notebook_uri)); it != notebooks_.end()) it->second.version = version;
}

void NotebookStore::set_execution_summary(std::string_view cell_uri, CellExecutionSummary summary) {
  // The lookup releases the cells lock before the notebooks lock is taken, which keeps clear of
  // the opposite order. The notebook may be removed or lose the cell in between, so both are
  // looked for again below, and the summary is dropped if either is gone.
  const std::optional<std::string> notebook = notebook_for_cell(cell_uri);
  if (!notebook) return;
  std::lock_guard lock(notebooks_mutex_);
  auto it = notebooks_.find(*notebook);
  if (it == notebooks_.end()) return;
  for (auto& c : it->second.cells) {
    if (c.document == cell_uri) {
      c.execution_summary = summary;
      return;
    }
  }
}

void NotebookStore::remove_notebook(std::string_view notebook_uri) {
  std::optional<NotebookDocState> removed;
  {
    std::lock_guard lock(notebooks_mutex_);
    if (auto it = notebooks_.find(std::string(notebook_uri)); it != notebooks_.end()) {
      // Moved out so that its cell list outlives the erase and can drive the removal of the
      // reverse entries.
      removed = std::move(it->second);
      notebooks_.erase(it);
    }
  }
  if (!removed) return;
  std::lock_guard lock(cells_mutex_);
  for (const auto& c : removed->cells) cell_to_notebook_.erase(c.document);
}

std::optional<std::string> NotebookStore::notebook_for_cell(std::string_view cell_uri) {
  std::lock_guard lock(cells_mutex_);
  // Returns a copy of the URI, which stays valid once the lock is released.
  if (auto it = cell_to_notebook_.find(std::string(cell_uri)); it != cell_to_notebook_.end()) return it->second;
  return std::nullopt;
}

} // namespace vandrel::documents
