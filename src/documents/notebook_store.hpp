// `NotebookStore`: the open notebooks as the client described them (type,
// version, metadata, ordered cells naming their text documents) and the map
// from a cell's document URI to its notebook. Cell texts are ordinary open
// documents of the `DocumentStore`. URIs are used exactly as sent.
//
// Thread-safety: two mutexes, `notebooks` then `cell_to_notebook`; only
// `update_cells` holds both (in that order); every operation is safe from
// any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vandrel::documents {

struct CellExecutionSummary {
  std::optional<std::uint32_t> execution_order;
  std::optional<bool> success;
  friend bool operator==(const CellExecutionSummary&, const CellExecutionSummary&) = default;
};

struct NotebookCellState {
  std::string document;                     // the cell's text document URI
  std::int32_t kind = 2;                    // 1 markup, 2 code, else as received
  std::optional<std::string> metadata_json; // a JSON object as received, serialised
  std::optional<CellExecutionSummary> execution_summary;
  friend bool operator==(const NotebookCellState&, const NotebookCellState&) = default;
};

struct NotebookDocState {
  std::string uri;
  std::string notebook_type;
  std::int32_t version = 1;
  std::optional<std::string> metadata_json;
  std::vector<NotebookCellState> cells;
  friend bool operator==(const NotebookDocState&, const NotebookDocState&) = default;
};

class NotebookStore {
 public:
  // Stores the notebook, replacing one under the same URI; the replaced
  // notebook's cells lose their reverse entries before the new ones gain theirs.
  void register_notebook(NotebookDocState state);
  // Replaces the cell list of a registered notebook; nothing otherwise.
  void update_cells(std::string_view notebook_uri, std::vector<NotebookCellState> cells);
  std::optional<NotebookDocState> notebook_snapshot(std::string_view notebook_uri);
  void set_version(std::string_view notebook_uri, std::int32_t version);
  // The first cell with that document, in the notebook the cell maps to.
  void set_execution_summary(std::string_view cell_uri, CellExecutionSummary summary);
  void remove_notebook(std::string_view notebook_uri);
  std::optional<std::string> notebook_for_cell(std::string_view cell_uri);

 private:
  std::mutex notebooks_mutex_;
  std::unordered_map<std::string, NotebookDocState> notebooks_;
  std::mutex cells_mutex_;
  std::unordered_map<std::string, std::string> cell_to_notebook_;
};

} // namespace vandrel::documents
