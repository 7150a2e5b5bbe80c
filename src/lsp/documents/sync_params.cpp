// Lenient readers of the synchronisation parameters. A member of the wrong
// type counts as absent; integers must fit their target type exactly.
#include "lsp/documents/sync_params.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "lsp/protocol/errors.hpp"

namespace vandrel::lsp {

using nlohmann::json;
using documents::NotebookError;

// Accepts a null pointer, so a failed member lookup can be passed in directly. Floats (even 3.0),
// strings and JSON null give nullopt. The unsigned case has to come first because
// is_number_integer is also true for unsigned values.
std::optional<std::int64_t> json_i64(const json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) {
    auto v = value->get<std::uint64_t>();
    // A plain get<std::int64_t> would wrap here: 9223372036854775808 would turn into a negative
    // number, so it is refused before the cast.
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::int32_t> json_i32(const json* value) {
  auto v = json_i64(value);
  // The range is tested in 64 bits before narrowing: 2147483648 gives nullopt, not -2147483648.
  if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(*v);
}

std::optional<std::uint64_t> json_u64(const json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  // Values stored as unsigned have already returned, so only signed ones get here; -1 falls
  // through to nullopt.
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  return std::nullopt;
}

// A null or non-object parent gives null, so lookups can be nested without checks in between. The
// result points into the caller's JSON tree and is good only while that tree lives unchanged. A
// member whose value is JSON null is still found, so callers that treat null as absent must test
// for it.
const json* json_member(const json* object, const char* key) {
  if (!object || !object->is_object()) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

namespace {

// An empty string counts as present; null and other types count as absent.
const json* string_member(const json* object, const char* key) {
  const json* v = json_member(object, key);
  return v && v->is_string() ? v : nullptr;
}

std::optional<std::uint32_t> json_u32(const json* value) {
  auto v = json_u64(value);
  // Refuses 4294967296 and above, which the cast would otherwise reduce modulo 2^32.
  if (!v || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

// A position of a content change: both members required, as the protocol
// type demands; a change that cannot be read is skipped by the caller.
base::Result<documents::LspPosition, std::string> read_position(const json* value, const char* what) {
  // The reason is returned as text because a bad position rejects just its own change, and
  // read_content_changes hands this text to the skipped callback.
  if (!value || !value->is_object()) return base::Err(std::string("invalid type: expected struct Position at ") + what);
  auto line = json_u32(json_member(value, "line"));
  auto character = json_u32(json_member(value, "character"));
  if (!line) return base::Err(std::string("missing or invalid field `line` at ") + what);
  if (!character) return base::Err(std::string("missing or invalid field `character` at ") + what);
  return documents::LspPosition{*line, *character};
}

// A position of a client-sent edit: anything but a non-negative integer is 0.
documents::LspPosition lenient_position(const json* value) {
  documents::LspPosition p;
  p.line = json_u32(json_member(value, "line")).value_or(0);
  p.character = json_u32(json_member(value, "character")).value_or(0);
  return p;
}

// A missing document string is the sole failure; other unreadable members take a default or stay
// unset.
base::Result<documents::NotebookCellState, NotebookError> read_notebook_cell(const json& value) {
  const json* document = string_member(&value, "document");
  if (!document) return base::Err(NotebookError::MissingCellDocument);
  documents::NotebookCellState cell;
  cell.document = document->get<std::string>();
  cell.kind = json_i32(json_member(&value, "kind")).value_or(2);
  if (const json* metadata = json_member(&value, "metadata"); metadata && metadata->is_object())
    cell.metadata_json = metadata->dump();
  // The summary is set whenever the member exists, whatever its type: a JSON null gives a summary
  // with no execution order, not an absent summary.
  if (const json* summary = json_member(&value, "executionSummary")) {
    documents::CellExecutionSummary s;
    s.execution_order = json_u32(json_member(summary, "executionOrder"));
    if (const json* success = json_member(summary, "success"); success && success->is_boolean())
      s.success = success->get<bool>();
    cell.execution_summary = s;
  }
  return cell;
}

// All or nothing: the first cell that cannot be read ends the loop, its error is returned and the
// cells already read are dropped.
base::Result<std::vector<documents::NotebookCellState>, NotebookError> read_notebook_cells(const json& array) {
  std::vector<documents::NotebookCellState> cells;
  for (const auto& element : array) {
    auto cell = read_notebook_cell(element);
    if (!cell) return base::Err(cell.error());
    cells.push_back(std::move(cell.value()));
  }
  return cells;
}

// The result holds either the cell's text or the reason it could not be read. Callers store it as
// it is, so one bad entry keeps its place in the list and does not fail the whole notification.
documents::NotebookItem<documents::CellTextDocument> read_cell_text_document(const json& item) {
  const json* uri = string_member(&item, "uri");
  if (!uri) return base::Err(NotebookError::MissingCellUri);
  const json* text = string_member(&item, "text");
  if (!text) return base::Err(NotebookError::MissingCellText);
  documents::CellTextDocument cell;
  cell.uri = uri->get<std::string>();
  cell.text = text->get<std::string>();
  // A version that is missing, not an integer or outside 32 bits reads as 1.
  cell.version = json_i32(json_member(&item, "version")).value_or(1);
  if (const json* language = string_member(&item, "languageId")) cell.language_id = language->get<std::string>();
  return cell;
}

documents::NotebookItem<std::string> read_cell_uri(const json& item) {
  const json* uri = string_member(&item, "uri");
  if (!uri) return base::Err(NotebookError::MissingCellUri);
  return uri->get<std::string>();
}

documents::NotebookItem<documents::CellTextChange> read_text_content(const json& item, const SkippedChange& skipped) {
  const json* document = json_member(&item, "document");
  // document may be null here; string_member passes that on, so a missing document and a missing
  // uri both give MissingTextContentUri.
  const json* cell_uri = string_member(document, "uri");
  if (!cell_uri) return base::Err(NotebookError::MissingTextContentUri);
  documents::CellTextChange c;
  c.uri = cell_uri->get<std::string>();
  c.version = json_i64(json_member(document, "version")).value_or(1);
  // Stays nullopt when changes is missing or not an array, which differs from an empty list of
  // changes.
  c.changes = read_content_changes(json_member(&item, "changes"), c.uri, skipped);
  return c;
}

const json* pointer(const json* params, const char* first, const char* second) {
  return json_member(json_member(params, first), second);
}

} // namespace

std::optional<std::string> text_document_uri(const json* params) {
  const json* uri = string_member(json_member(params, "textDocument"), "uri");
  if (!uri) return std::nullopt;
  return uri->get<std::string>();
}

base::Result<documents::OpenRequest, JsonRpcError> read_open_params(const json& params) {
  const json* doc = json_member(&params, "textDocument");
  const json* uri = string_member(doc, "uri");
  // The URI is checked before the text, so params lacking both are answered with the URI message.
  if (!uri) return base::Err(invalid_params(kMissingUriMessage));
  const json* text = string_member(doc, "text");
  if (!text) return base::Err(invalid_params(kMissingTextMessage));
  documents::OpenRequest request;
  request.uri = uri->get<std::string>();
  request.text = text->get<std::string>();
  request.version = json_i32(json_member(doc, "version")).value_or(0);
  if (const json* language = string_member(doc, "languageId")) request.language_id = language->get<std::string>();
  return request;
}

base::Result<documents::ContentChange, std::string> read_content_change(const json& value) {
  if (!value.is_object()) return base::Err(std::string("invalid type: expected struct TextDocumentContentChangeEvent"));
  const json* text = json_member(&value, "text");
  if (!text) return base::Err(std::string("missing field `text`"));
  if (!text->is_string()) return base::Err(std::string("invalid type: expected a string for `text`"));
  documents::ContentChange change;
  change.text = text->get<std::string>();
  const json* range = json_member(&value, "range");
  // An absent or null range leaves change.range unset, which in the protocol means the text
  // replaces the whole document. A range that is given must be complete, so a half-readable one is
  // an error and is not mistaken for a full replacement.
  if (range && !range->is_null()) {
    if (!range->is_object()) return base::Err(std::string("invalid type: expected struct Range"));
    auto start = read_position(json_member(range, "start"), "range.start");
    if (!start) return base::Err(start.error());
    auto end = read_position(json_member(range, "end"), "range.end");
    if (!end) return base::Err(end.error());
    change.range = documents::LspRange{start.value(), end.value()};
  }
  return change;
}

// Returns nullopt when there is no array at all, and a possibly empty list otherwise. Readable
// changes keep their order, which matters because the protocol applies each change to the result
// of the one before.
std::optional<std::vector<documents::ContentChange>> read_content_changes(const json* changes, const std::string&,
                                                                          const SkippedChange& skipped) {
  if (!changes || !changes->is_array()) return std::nullopt;
  std::vector<documents::ContentChange> out;
  out.reserve(changes->size());
  for (std::size_t i = 0; i < changes->size(); ++i) {
    auto change = read_content_change((*changes)[i]);
    // The callback gets the index in the client's array, not in out: if the second of three
    // changes is malformed, it is told 1 and out holds the first and third. An empty callback is
    // allowed, and the change is then dropped silently.
    if (change) out.push_back(std::move(change.value()));
    else if (skipped) skipped(i, change.error(), (*changes)[i]);
  }
  return out;
}

base::Result<documents::ChangeRequest, JsonRpcError> read_change_params(const json& params,
                                                                        const SkippedChange& skipped) {
  auto uri = text_document_uri(&params);
  if (!uri) return base::Err(invalid_params(kMissingUriMessage));
  documents::ChangeRequest request;
  request.uri = std::move(*uri);
  // The version stays unset when it is missing or unreadable, unlike in read_open_params, where it
  // becomes 0.
  request.version = json_i64(pointer(&params, "textDocument", "version"));
  // Must follow the move into request.uri, since the local uri has been moved from by now.
  request.content_changes = read_content_changes(json_member(&params, "contentChanges"), request.uri, skipped);
  return request;
}

std::map<std::string, std::vector<documents::ClientTextEdit>> read_workspace_edit_changes(const json& edit) {
  std::map<std::string, std::vector<documents::ClientTextEdit>> out;
  const json* changes = json_member(&edit, "changes");
  if (!changes || !changes->is_object()) return out;
  for (auto it = changes->begin(); it != changes->end(); ++it) {
    if (!it->is_array()) continue;
    // Creates the entry before any edit is read, so a URI with an empty array, or with no readable
    // edit, still appears in the map with an empty list.
    auto& edits = out[it.key()];
    for (const auto& e : *it) {
      const json* text = string_member(&e, "newText");
      if (!text) continue;
      const json* range = json_member(&e, "range");
      documents::ClientTextEdit edit_record;
      // A missing range reads as 0:0 to 0:0, making the edit an insertion at the start of the
      // document.
      edit_record.range.start = lenient_position(json_member(range, "start"));
      edit_record.range.end = lenient_position(json_member(range, "end"));
      edit_record.new_text = text->get<std::string>();
      edits.push_back(std::move(edit_record));
    }
  }
  return out;
}

base::Result<std::string, NotebookError> read_notebook_uri(const json* params) {
  // Absent params have their own error, so callers can tell them from params without a notebook
  // URI.
  if (!params) return base::Err(NotebookError::MissingParams);
  const json* uri = string_member(json_member(params, "notebookDocument"), "uri");
  if (!uri) return base::Err(NotebookError::MissingNotebookUri);
  return uri->get<std::string>();
}

base::Result<documents::NotebookOpen, NotebookError> read_notebook_open(const json* params) {
  auto uri = read_notebook_uri(params);
  if (!uri) return base::Err(uri.error());
  const json* notebook = json_member(params, "notebookDocument");
  documents::NotebookOpen open;
  open.uri = std::move(uri.value());
  if (const json* type = string_member(notebook, "notebookType")) open.notebook_type = type->get<std::string>();
  open.version = json_i32(json_member(notebook, "version")).value_or(1);
  const json* cells = json_member(notebook, "cells");
  // The order of the checks decides which error is reported: URI, cells array, first bad cell,
  // then cellTextDocuments.
  if (!cells || !cells->is_array()) return base::Err(NotebookError::MissingNotebookCells);
  if (const json* metadata = json_member(notebook, "metadata"); metadata && metadata->is_object())
    open.metadata_json = metadata->dump();
  auto read = read_notebook_cells(*cells);
  if (!read) return base::Err(read.error());
  open.cells = std::move(read.value());
  const json* texts = json_member(params, "cellTextDocuments");
  if (!texts || !texts->is_array()) return base::Err(NotebookError::MissingCellTextDocuments);
  // Unlike the cells above, a bad text document does not fail the open; its error is stored as an
  // item of the list.
  for (const auto& item : *texts) open.cell_text_documents.push_back(read_cell_text_document(item));
  return open;
}

base::Result<documents::NotebookChange, NotebookError> read_notebook_change(const json* params,
                                                                            const SkippedChange& skipped) {
  auto uri = read_notebook_uri(params);
  if (!uri) return base::Err(uri.error());
  documents::NotebookChange change;
  change.uri = std::move(uri.value());
  change.version = json_i32(pointer(params, "notebookDocument", "version"));
  const json* change_obj = json_member(params, "change");
  const json* cells = json_member(change_obj, "cells");
  // Without a cells object this is still a valid change, for example one of metadata alone: it is
  // returned with has_cells false.
  if (!cells || !cells->is_object()) return change;
  change.has_cells = true;

  if (const json* structure = json_member(cells, "structure")) {
    documents::NotebookStructureChange s;
    if (const json* array = json_member(structure, "array")) {
      documents::CellArraySplice splice;
      splice.start = json_u64(json_member(array, "start")).value_or(0);
      splice.delete_count = json_u64(json_member(array, "deleteCount")).value_or(0);
      const json* added = json_member(array, "cells");
      if (added && added->is_array()) {
        // A bad cell puts its error in s.array and does not return, so didOpen, didClose, data and
        // textContent are still read.
        auto read = read_notebook_cells(*added);
        if (read) s.array = documents::NotebookItem<documents::CellArraySplice>(
                      documents::CellArraySplice{splice.start, splice.delete_count, std::move(read.value())});
        else s.array = documents::NotebookItem<documents::CellArraySplice>(base::Err(read.error()));
      } else {
        // No cells array means a pure deletion: start 2 with deleteCount 1 removes one cell and
        // inserts none.
        s.array = documents::NotebookItem<documents::CellArraySplice>(std::move(splice));
      }
    }
    if (const json* opened = json_member(structure, "didOpen"); opened && opened->is_array())
      for (const auto& item : *opened) s.did_open.push_back(read_cell_text_document(item));
    if (const json* closed = json_member(structure, "didClose"); closed && closed->is_array())
      for (const auto& item : *closed) s.did_close.push_back(read_cell_uri(item));
    change.structure = std::move(s);
  }

  if (const json* data = json_member(cells, "data"); data && data->is_array()) {
    for (const auto& item : *data) {
      const json* document = string_member(&item, "document");
      // Entries without an executionSummary are skipped, as the summary is the one thing a
      // CellDataChange carries besides the document.
      if (!document || !json_member(&item, "executionSummary")) continue;
      auto cell = read_notebook_cell(item);
      if (!cell) continue;
      change.data.push_back(documents::CellDataChange{document->get<std::string>(), cell->execution_summary});
    }
  }

  if (const json* text = json_member(cells, "textContent"); text && text->is_array()) {
    // An item without a cell URI is stored as an error, while malformed edits inside a readable
    // item go to skipped.
    for (const auto& item : *text) change.text_content.push_back(read_text_content(item, skipped));
  }
  return change;
}

// Has no error of its own: a missing or non-array list gives an empty one, and a cell without a
// URI becomes an error item.
std::vector<documents::NotebookItem<std::string>> read_notebook_close_cells(const json* params) {
  std::vector<documents::NotebookItem<std::string>> out;
  const json* texts = json_member(params, "cellTextDocuments");
  if (!texts || !texts->is_array()) return out;
  for (const auto& item : *texts) out.push_back(read_cell_uri(item));
  return out;
}

} // namespace vandrel::lsp
