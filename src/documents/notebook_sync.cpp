// The four notebook notifications over the notebook store and TextSync.
#include "documents/notebook_sync.hpp"

#include <algorithm>
#include <limits>

namespace vandrel::documents {

// Notebook notifications become calls on two collaborators: cell texts go through `TextSync` as
// ordinary documents, and the notebook's structure goes to the store. A change is applied as
// version, structure, execution summaries, then text edits, so a cell opened by a change can be
// edited by that same change. Items that could not be read arrive as errors in their original
// place; the first one reached ends the operation, and the result lists the cell work done before
// it. Cell lists are edited on a local copy and written back in one call.
std::string_view notebook_error_message(NotebookError error) {
  switch (error) {
  case NotebookError::MissingParams: return "Missing params";
  case NotebookError::MissingNotebookUri: return "Missing notebookDocument.uri";
  case NotebookError::MissingNotebookCells: return "Missing notebookDocument.cells";
  case NotebookError::MissingCellDocument: return "Missing cell.document";
  case NotebookError::MissingCellTextDocuments: return "Missing cellTextDocuments";
  case NotebookError::MissingCellUri: return "Missing cell uri";
  case NotebookError::MissingCellText: return "Missing cell text";
  case NotebookError::MissingTextContentUri: return "Missing document uri in textContent";
  }
  // Reached only by a value outside the enumerators, so the function still returns a valid string.
  return "Missing params";
}

void splice_cells(std::vector<NotebookCellState>& cells, std::uint64_t start, std::uint64_t delete_count,
                  std::vector<NotebookCellState> added) {
  const std::uint64_t len = cells.size();
  // Both bounds are clamped to the list: with 5 cells, start 9 gives the empty range [5, 5) and
  // `added` is appended.
  const std::uint64_t first = std::min(start, len);
  // The sum is tested before it is formed. With 5 cells, start 3 and the largest delete count, a
  // plain addition would wrap to 2 and put the end before the start; here the end becomes 5.
  const std::uint64_t end =
      std::min(len, delete_count > std::numeric_limits<std::uint64_t>::max() - first ? std::numeric_limits<std::uint64_t>::max()
                                                                                      : first + delete_count);
  // `erase` returns the position after the removed cells, still valid for the insertion even when
  // nothing was removed or the list is empty.
  const auto at = cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(first),
                              cells.begin() + static_cast<std::ptrdiff_t>(end));
  cells.insert(at, std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
}

void NotebookSync::log(const std::string& message) { text_.log(LogLevel::Debug, kNotebookTarget, message); }

SyncOutcome NotebookSync::open_cell(const CellTextDocument& cell) {
  return text_.did_open(OpenRequest{cell.uri, cell.text, cell.version, cell.language_id});
}

NotebookResult NotebookSync::did_open(const NotebookOpen& open) {
  NotebookResult result;
  // Texts are opened before the notebook is registered, so an unreadable item leaves the earlier
  // cells open and this call registers nothing.
  for (const auto& item : open.cell_text_documents) {
    if (!item) {
      result.error = item.error();
      return result;
    }
    result.cell_outcomes.emplace_back(item->uri, open_cell(*item));
    log("Notebook cell opened cell_uri=" + item->uri + " notebook_uri=" + open.uri);
  }
  store_.register_notebook(
      NotebookDocState{open.uri, open.notebook_type, open.version, open.metadata_json, open.cells});
  log("Notebook opened uri=" + open.uri + " notebook_type=" + open.notebook_type +
      " version=" + std::to_string(open.version));
  return result;
}

NotebookResult NotebookSync::did_change(const NotebookChange& change) {
  NotebookResult result;
  // Applied ahead of the early return below, since a change may carry a version and no cells.
  if (change.version) store_.set_version(change.uri, *change.version);
  log("Notebook changed uri=" + change.uri);
  if (!change.has_cells) return result;

  if (change.structure) {
    std::vector<NotebookCellState> cells;
    // An unregistered notebook gives an empty list here, and the later `update_cells` ignores it;
    // its cell texts are still opened and closed.
    if (auto snapshot = store_.notebook_snapshot(change.uri)) cells = std::move(snapshot->cells);
    bool changed = false;
    if (change.structure->array) {
      const auto& array = *change.structure->array;
      if (!array) {
        result.error = array.error();
        return result;
      }
      splice_cells(cells, array->start, array->delete_count, array->cells);
      changed = true;
    }
    for (const auto& item : change.structure->did_open) {
      if (!item) {
        result.error = item.error();
        return result;
      }
      result.cell_outcomes.emplace_back(item->uri, open_cell(*item));
      log("New cell opened cell_uri=" + item->uri);
      // The splice normally lists the new cell already, so only a missing one is appended, as code
      // (kind 2). With cells A and B, opening B adds nothing, while opening C gives A, B, C.
      const bool listed =
          std::any_of(cells.begin(), cells.end(), [&](const NotebookCellState& c) { return c.document == item->uri; });
      if (!listed) {
        cells.push_back(NotebookCellState{item->uri, 2, std::nullopt, std::nullopt});
        changed = true;
      }
    }
    for (const auto& item : change.structure->did_close) {
      if (!item) {
        result.error = item.error();
        return result;
      }
      result.closed.push_back(text_.did_close(*item));
      log("Cell closed cell_uri=" + *item);
      const auto before = cells.size();
      // Drops every entry naming this document, duplicates included; the size comparison tells
      // whether there is anything to store.
      std::erase_if(cells, [&](const NotebookCellState& c) { return c.document == *item; });
      if (cells.size() != before) changed = true;
    }
    // The single write of the edited list. An error return above skips it, leaving the stored
    // cells as they were.
    if (changed) store_.update_cells(change.uri, std::move(cells));
  }

  for (const auto& data : change.data) {
    if (!data.execution_summary) continue;
    store_.set_execution_summary(data.document, *data.execution_summary);
    const auto& order = data.execution_summary->execution_order;
    log("Cell execution summary updated cell_uri=" + data.document +
        " execution_order=" + (order ? std::to_string(*order) : std::string("none")));
  }

  for (const auto& item : change.text_content) {
    if (!item) {
      result.error = item.error();
      return result;
    }
    // A record without changes is skipped, so it adds no entry to the outcomes.
    if (!item->changes) continue;
    ChangeRequest request{item->uri, item->version, item->changes};
    result.cell_outcomes.emplace_back(item->uri, text_.did_change(request));
    log("Cell text changed cell_uri=" + item->uri);
  }
  return result;
}

void NotebookSync::did_save(std::string_view notebook_uri) { log("Notebook saved uri=" + std::string(notebook_uri)); }

NotebookResult NotebookSync::did_close(std::string_view notebook_uri,
                                       const std::vector<NotebookItem<std::string>>& cell_uris) {
  NotebookResult result;
  for (const auto& item : cell_uris) {
    if (!item) {
      result.error = item.error();
      return result;
    }
    result.closed.push_back(text_.did_close(*item));
    log("Cell closed cell_uri=" + *item);
  }
  // The notebook entry goes last, after its cell texts are closed; an unreadable URI returns
  // before this point.
  store_.remove_notebook(notebook_uri);
  log("Notebook closed uri=" + std::string(notebook_uri));
  return result;
}

} // namespace vandrel::documents
