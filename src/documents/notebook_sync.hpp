// Notebook synchronisation on plain records: a notebook's cells are opened,
// changed and closed as ordinary text documents through `TextSync`, and only
// the notebook's structure is kept in the `NotebookStore`. The protocol layer
// reads the JSON into these records; an item it cannot read is kept in
// place as its error, so that the items before it still take effect, in
// order, exactly as they would have.
#pragma once

#include "base/result.hpp"
#include "documents/notebook_store.hpp"
#include "documents/text_sync.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::documents {

enum class NotebookError : std::uint8_t {
  MissingParams,
  MissingNotebookUri,
  MissingNotebookCells,
  MissingCellDocument,
  MissingCellTextDocuments,
  MissingCellUri,
  MissingCellText,
  MissingTextContentUri,
};

// "Missing params", "Missing notebookDocument.uri", ... (answered as -32602).
std::string_view notebook_error_message(NotebookError error);

template <class T>
using NotebookItem = base::Result<T, NotebookError>;

// A cell text document of didOpen or of a structure change's didOpen.
struct CellTextDocument {
  std::string uri;
  std::string language_id = "perl";
  std::int32_t version = 1;
  std::string text;
};

struct NotebookOpen {
  std::string uri;
  std::string notebook_type = "jupyter-notebook";
  std::int32_t version = 1;
  std::optional<std::string> metadata_json;
  std::vector<NotebookCellState> cells;
  std::vector<NotebookItem<CellTextDocument>> cell_text_documents;
};

struct CellArraySplice {
  std::uint64_t start = 0;
  std::uint64_t delete_count = 0;
  std::vector<NotebookCellState> cells;
};

struct NotebookStructureChange {
  std::optional<NotebookItem<CellArraySplice>> array;
  std::vector<NotebookItem<CellTextDocument>> did_open;
  std::vector<NotebookItem<std::string>> did_close; // cell document URIs
};

struct CellDataChange {
  std::string document;
  std::optional<CellExecutionSummary> execution_summary; // none: no "executionSummary" key
};

struct CellTextChange {
  std::string uri;
  std::int64_t version = 1;
  std::optional<std::vector<ContentChange>> changes; // none: no "changes" array, skipped
};

struct NotebookChange {
  std::string uri;
  std::optional<std::int32_t> version;
  bool has_cells = false; // "change" and its "cells" are objects
  std::optional<NotebookStructureChange> structure;
  std::vector<CellDataChange> data;
  std::vector<NotebookItem<CellTextChange>> text_content;
};

// What a notebook operation did to cell documents, in order, and the error
// that stopped it (everything listed before it stays done).
struct NotebookResult {
  std::vector<std::pair<std::string, SyncOutcome>> cell_outcomes; // opened or changed cells
  std::vector<Publication> closed;                                // one empty publication per closed cell
  std::optional<NotebookError> error;
};

// Replaces cells [min(start, len), min(len, that + delete_count)) by `added`.
void splice_cells(std::vector<NotebookCellState>& cells, std::uint64_t start, std::uint64_t delete_count,
                  std::vector<NotebookCellState> added);

class NotebookSync {
 public:
  NotebookSync(TextSync& text, NotebookStore& store) : text_(text), store_(store) {}

  NotebookResult did_open(const NotebookOpen& open);
  NotebookResult did_change(const NotebookChange& change);
  void did_save(std::string_view notebook_uri);
  NotebookResult did_close(std::string_view notebook_uri, const std::vector<NotebookItem<std::string>>& cell_uris);

 private:
  void log(const std::string& message);
  SyncOutcome open_cell(const CellTextDocument& cell);

  TextSync& text_;
  NotebookStore& store_;
};

} // namespace vandrel::documents
