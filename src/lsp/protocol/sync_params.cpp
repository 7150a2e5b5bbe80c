// Lenient readers of the synchronisation parameters. A member of the wrong
// type counts as absent; integers must fit their target type exactly.
#include "lsp/protocol/sync_params.hpp"

#include <limits>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/formatting.hpp"
#include "lsp/protocol/router_messages.hpp"
#include "lsp/protocol/reader.hpp"

namespace vandrel::lsp {

using nlohmann::json;
using server::NotebookError;

namespace {

// Both tests fold into one null result, so callers treat an absent member and one of another type
// alike. The returned pointer looks into `object` and is good only while that JSON lives
// unchanged.
const json* string_member(const json* object, const char* key) {
  const json* v = protocol::member(object, key);
  return v && v->is_string() ? v : nullptr;
}


// A position of a content change: both members required, as the protocol
// type demands; a change that cannot be read is skipped by the caller.
base::Result<server::LspPosition, std::string> read_position(const json* value, const char* what) {
  // `what` is the dotted place put at the end of the error: a range whose start has "line": -1
  // fails with "missing or invalid field `line` at range.start". When both members are bad, `line`
  // is the one reported.
  if (!value || !value->is_object()) return base::Err(std::string("invalid type: expected struct Position at ") + what);
  auto line = protocol::read_u32(protocol::member(value, "line"));
  auto character = protocol::read_u32(protocol::member(value, "character"));
  if (!line) return base::Err(std::string("missing or invalid field `line` at ") + what);
  if (!character) return base::Err(std::string("missing or invalid field `character` at ") + what);
  return server::LspPosition{*line, *character};
}

// A position of a client-sent edit: anything but a non-negative integer is 0.
server::LspPosition lenient_position(const json* value) {
  // The two members fall back separately, so {"line": 4, "character": -1} reads as 4:0 and the
  // good line is kept.
  server::LspPosition p;
  p.line = protocol::read_u32(protocol::member(value, "line")).value_or(0);
  p.character = protocol::read_u32(protocol::member(value, "character")).value_or(0);
  return p;
}

// A string "document" is the one hard requirement, since it is what ties the cell to its text
// document; the other members fall back or stay unset. Used for the cells of an opened notebook,
// for cells spliced in, and for the execution data of a change.
base::Result<server::NotebookCellState, NotebookError> read_notebook_cell(const json& value) {
  const json* document = string_member(&value, "document");
  if (!document) return base::Err(NotebookError::MissingCellDocument);
  server::NotebookCellState cell;
  cell.document = document->get<std::string>();
  // 2 is the protocol's number for a code cell, so a cell that doesn't say what it is counts as
  // code.
  cell.kind = protocol::read_i32(protocol::member(&value, "kind")).value_or(2);
  if (const json* metadata = protocol::member(&value, "metadata"); metadata && metadata->is_object())
    cell.metadata_json = metadata->dump();
  // The summary is set once the member is found, even if nothing inside it can be read: an empty
  // {} gives a summary without an execution order, which differs from a cell with no summary at
  // all.
  if (const json* summary = protocol::member(&value, "executionSummary")) {
    server::CellExecutionSummary s;
    s.execution_order = protocol::read_u32(protocol::member(summary, "executionOrder"));
    if (const json* success = protocol::member(summary, "success"); success && success->is_boolean())
      s.success = success->get<bool>();
    cell.execution_summary = s;
  }
  return cell;
}

// All or nothing: the first unreadable cell ends the reading and its error stands for the list.
// Dropping just that cell would shift the ones after it, and later splices address cells by index.
base::Result<std::vector<server::NotebookCellState>, NotebookError> read_notebook_cells(const json& array) {
  std::vector<server::NotebookCellState> cells;
  for (const auto& element : array) {
    auto cell = read_notebook_cell(element);
    if (!cell) return base::Err(cell.error());
    cells.push_back(std::move(cell.value()));
  }
  return cells;
}

// The error is returned as the item itself, so callers push the result unchecked and one bad
// document neither stops the others nor moves them.
server::NotebookItem<server::CellTextDocument> read_cell_text_document(const json& item) {
  const json* uri = string_member(&item, "uri");
  if (!uri) return base::Err(NotebookError::MissingCellUri);
  const json* text = string_member(&item, "text");
  if (!text) return base::Err(NotebookError::MissingCellText);
  server::CellTextDocument cell;
  cell.uri = uri->get<std::string>();
  cell.text = text->get<std::string>();
  // A cell without a usable version starts at 1, whereas `read_open` starts a plain document at 0.
  cell.version = protocol::read_i32(protocol::member(&item, "version")).value_or(1);
  if (const json* language = string_member(&item, "languageId")) cell.language_id = language->get<std::string>();
  return cell;
}

server::NotebookItem<std::string> read_cell_uri(const json& item) {
  const json* uri = string_member(&item, "uri");
  if (!uri) return base::Err(NotebookError::MissingCellUri);
  return uri->get<std::string>();
}

// Two layers of failure: without a cell URI the whole item becomes an error, while a single
// unreadable change inside it goes to `skipped` and the rest are kept.
server::NotebookItem<server::CellTextChange> read_text_content(const json& item, const SkippedChange& skipped) {
  const json* document = protocol::member(&item, "document");
  const json* cell_uri = string_member(document, "uri");
  if (!cell_uri) return base::Err(NotebookError::MissingTextContentUri);
  server::CellTextChange c;
  c.uri = cell_uri->get<std::string>();
  c.version = protocol::read_i64(protocol::member(document, "version")).value_or(1);
  // `changes` stays none when "changes" is absent or not an array, which is distinct from an empty
  // list.
  c.changes = read_content_changes(protocol::member(&item, "changes"), c.uri, skipped);
  return c;
}

// Steps down two levels in one call; when `first` is missing its null is handed on, so the result
// is simply null as well.
const json* pointer(const json* params, const char* first, const char* second) {
  return protocol::member(protocol::member(params, first), second);
}

} // namespace

namespace {

// The readers below serve both the const params of a look and the params a
// route hands over to be taken apart: from those, texts (a whole document
// on full synchronisation) are moved out rather than copied.
template <class Json>
Json* member_of(Json* object, const char* key) {
  // Keeps the constness of `Json`, so a caller holding mutable params gets a pointer it can move a
  // text out of. It looks up with find because operator[] on a mutable object would insert the
  // missing key.
  if (!object || !object->is_object()) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

// The constness of the argument picks the overload: const params are copied from, mutable ones
// give up their string. Both throw on a value that isn't a string, so callers test is_string()
// first.
std::string text_of(const json& text) { return text.get<std::string>(); }
// The member remains in the params afterwards, but its content must no longer be relied on.
std::string text_of(json& text) { return std::move(text.get_ref<std::string&>()); }

// Instantiated with const json by `read_open_params` and with mutable json by `take_did_open`. The
// URI is checked before the text, so params lacking both report the missing URI.
template <class Json>
base::Result<server::OpenRequest, JsonRpcError> read_open(Json& params) {
  Json* doc = member_of(&params, "textDocument");
  const json* uri = string_member(doc, "uri");
  if (!uri) return base::Err(invalid_params(kMissingUriMessage));
  Json* text = member_of(doc, "text");
  if (!text || !text->is_string()) return base::Err(invalid_params(kMissingTextMessage));
  server::OpenRequest request;
  request.uri = uri->get<std::string>();
  // With mutable params this empties the "text" member; the reads that follow touch only "version"
  // and "languageId".
  request.text = text_of(*text);
  request.version = protocol::read_i32(protocol::member(doc, "version")).value_or(0);
  if (const json* language = string_member(doc, "languageId")) request.language_id = language->get<std::string>();
  return request;
}

// Every failure returns before anything is moved, so a rejected change is still whole when the
// caller reports it.
template <class Json>
base::Result<server::ContentChange, std::string> read_change(Json& value) {
  if (!value.is_object()) return base::Err(std::string("invalid type: expected struct TextDocumentContentChangeEvent"));
  Json* text = member_of(&value, "text");
  if (!text) return base::Err(std::string("missing field `text`"));
  if (!text->is_string()) return base::Err(std::string("invalid type: expected a string for `text`"));
  server::ContentChange change;
  const json* range = protocol::member(&value, "range");
  // An explicit null counts as no range. `change.range` then stays unset, which in the protocol
  // means that the text replaces the whole document.
  if (range && !range->is_null()) {
    if (!range->is_object()) return base::Err(std::string("invalid type: expected struct Range"));
    // A range that is present but unreadable must fail the change. Treating it as absent would
    // turn a small edit into a replacement of the whole document.
    auto start = read_position(protocol::member(range, "start"), "range.start");
    if (!start) return base::Err(start.error());
    auto end = read_position(protocol::member(range, "end"), "range.end");
    if (!end) return base::Err(end.error());
    change.range = server::LspRange{start.value(), end.value()};
  }
  // Taken last: a change skipped for its range is logged with its text.
  change.text = text_of(*text);
  return change;
}

// None means there was no array to read; an empty vector means the array was empty or every
// element was skipped. Order is kept, because each change applies to the text left by the one
// before it.
template <class Json>
std::optional<std::vector<server::ContentChange>> read_changes(Json* changes, const SkippedChange& skipped) {
  if (!changes || !changes->is_array()) return std::nullopt;
  std::vector<server::ContentChange> out;
  out.reserve(changes->size());
  // Indexes count the elements as sent. With three changes of which the second is unreadable, the
  // result holds the first and third, and `skipped` is told index 1.
  for (std::size_t i = 0; i < changes->size(); ++i) {
    auto change = read_change((*changes)[i]);
    if (change) out.push_back(std::move(change.value()));
    else if (skipped) skipped(i, change.error(), (*changes)[i]);
  }
  return out;
}

// A missing URI is the only error. An unreadable version or "contentChanges" stays none in the
// request, for the receiver to decide on.
template <class Json>
base::Result<server::ChangeRequest, JsonRpcError> read_change_request(Json& params, const SkippedChange& skipped) {
  auto uri = protocol::text_document_uri(&params);
  if (!uri) return base::Err(invalid_params(kMissingUriMessage));
  server::ChangeRequest request;
  request.uri = std::move(*uri);
  request.version = protocol::read_i64(pointer(&params, "textDocument", "version"));
  request.content_changes = read_changes(member_of(&params, "contentChanges"), skipped);
  return request;
}

} // namespace

base::Result<server::OpenRequest, JsonRpcError> read_open_params(const json& params) { return read_open(params); }

base::Result<server::ContentChange, std::string> read_content_change(const json& value) { return read_change(value); }

// The URI parameter is left unnamed because reading doesn't need it; a callback that wants to name
// the document carries the URI itself, as `log_skipped_for` does.
std::optional<std::vector<server::ContentChange>> read_content_changes(const json* changes, const std::string&,
                                                                          const SkippedChange& skipped) {
  return read_changes(changes, skipped);
}

base::Result<server::ChangeRequest, JsonRpcError> read_change_params(const json& params,
                                                                        const SkippedChange& skipped) {
  return read_change_request(params, skipped);
}

std::map<std::string, std::vector<server::ClientTextEdit>> read_workspace_edit_changes(const json& edit) {
  std::map<std::string, std::vector<server::ClientTextEdit>> out;
  const json* changes = protocol::member(&edit, "changes");
  if (!changes || !changes->is_object()) return out;
  for (auto it = changes->begin(); it != changes->end(); ++it) {
    // A document whose value isn't an array gets no entry at all.
    if (!it->is_array()) continue;
    // The entry is made before its edits are read, so a document with an empty array, or with only
    // unreadable edits, still appears with an empty list.
    auto& edits = out[it.key()];
    for (const auto& e : *it) {
      const json* text = string_member(&e, "newText");
      if (!text) continue;
      // Only "newText" is required. An edit without a range gets 0:0 to 0:0 and so becomes an
      // insertion at the start of the document.
      const json* range = protocol::member(&e, "range");
      server::ClientTextEdit edit_record;
      edit_record.range.start = lenient_position(protocol::member(range, "start"));
      edit_record.range.end = lenient_position(protocol::member(range, "end"));
      edit_record.new_text = text->get<std::string>();
      edits.push_back(std::move(edit_record));
    }
  }
  return out;
}

// Shared by all four notebook notifications, and the place where absent params become an error;
// the plain document readers return none for them instead.
base::Result<std::string, NotebookError> read_notebook_uri(const json* params) {
  if (!params) return base::Err(NotebookError::MissingParams);
  const json* uri = string_member(protocol::member(params, "notebookDocument"), "uri");
  if (!uri) return base::Err(NotebookError::MissingNotebookUri);
  return uri->get<std::string>();
}

// The first problem found is the one reported, in this order: params, URI, "cells" array, a cell
// within it, "cellTextDocuments" array. A bad entry inside that last array doesn't fail the open;
// it is kept as an error item.
base::Result<server::NotebookOpen, NotebookError> read_notebook_open(const json* params) {
  auto uri = read_notebook_uri(params);
  if (!uri) return base::Err(uri.error());
  const json* notebook = protocol::member(params, "notebookDocument");
  server::NotebookOpen open;
  open.uri = std::move(uri.value());
  if (const json* type = string_member(notebook, "notebookType")) open.notebook_type = type->get<std::string>();
  open.version = protocol::read_i32(protocol::member(notebook, "version")).value_or(1);
  const json* cells = protocol::member(notebook, "cells");
  if (!cells || !cells->is_array()) return base::Err(NotebookError::MissingNotebookCells);
  if (const json* metadata = protocol::member(notebook, "metadata"); metadata && metadata->is_object())
    open.metadata_json = metadata->dump();
  auto read = read_notebook_cells(*cells);
  if (!read) return base::Err(read.error());
  open.cells = std::move(read.value());
  const json* texts = protocol::member(params, "cellTextDocuments");
  if (!texts || !texts->is_array()) return base::Err(NotebookError::MissingCellTextDocuments);
  for (const auto& item : *texts) open.cell_text_documents.push_back(read_cell_text_document(item));
  return open;
}

// Only absent params or a missing notebook URI fail the whole change. Trouble further down is
// stored in the item it concerns or skipped, so the other parts of the same notification still
// arrive.
base::Result<server::NotebookChange, NotebookError> read_notebook_change(const json* params,
                                                                            const SkippedChange& skipped) {
  auto uri = read_notebook_uri(params);
  if (!uri) return base::Err(uri.error());
  server::NotebookChange change;
  change.uri = std::move(uri.value());
  change.version = protocol::read_i32(pointer(params, "notebookDocument", "version"));
  const json* change_obj = protocol::member(params, "change");
  const json* cells = protocol::member(change_obj, "cells");
  // A change of metadata or version alone ends here with `has_cells` false and its version kept.
  if (!cells || !cells->is_object()) return change;
  change.has_cells = true;

  if (const json* structure = protocol::member(cells, "structure")) {
    server::NotebookStructureChange s;
    if (const json* array = protocol::member(structure, "array")) {
      server::CellArraySplice splice;
      // With "start": 2, "deleteCount": 1 and no "cells", this becomes a splice that removes one
      // cell at index 2 and adds none.
      splice.start = protocol::read_u64(protocol::member(array, "start")).value_or(0);
      splice.delete_count = protocol::read_u64(protocol::member(array, "deleteCount")).value_or(0);
      const json* added = protocol::member(array, "cells");
      if (added && added->is_array()) {
        auto read = read_notebook_cells(*added);
        // One unreadable added cell turns the whole splice into an error, since inserting only
        // some of the cells would put later indexes out of step. "didOpen" and "didClose" are
        // still read.
        if (read) s.array = server::NotebookItem<server::CellArraySplice>(
                      server::CellArraySplice{splice.start, splice.delete_count, std::move(read.value())});
        else s.array = server::NotebookItem<server::CellArraySplice>(base::Err(read.error()));
      } else {
        s.array = server::NotebookItem<server::CellArraySplice>(std::move(splice));
      }
    }
    if (const json* opened = protocol::member(structure, "didOpen"); opened && opened->is_array())
      for (const auto& item : *opened) s.did_open.push_back(read_cell_text_document(item));
    if (const json* closed = protocol::member(structure, "didClose"); closed && closed->is_array())
      for (const auto& item : *closed) s.did_close.push_back(read_cell_uri(item));
    change.structure = std::move(s);
  }

  if (const json* data = protocol::member(cells, "data"); data && data->is_array()) {
    for (const auto& item : *data) {
      const json* document = string_member(&item, "document");
      // Only execution results are taken from "data": an entry that names its cell but carries no
      // "executionSummary" is passed over.
      if (!document || !protocol::member(&item, "executionSummary")) continue;
      auto cell = read_notebook_cell(item);
      if (!cell) continue;
      change.data.push_back(server::CellDataChange{document->get<std::string>(), cell->execution_summary});
    }
  }

  if (const json* text = protocol::member(cells, "textContent"); text && text->is_array()) {
    for (const auto& item : *text) change.text_content.push_back(read_text_content(item, skipped));
  }
  return change;
}

// Never fails: without an array the list is empty, and a cell lacking a URI keeps its place as an
// error.
std::vector<server::NotebookItem<std::string>> read_notebook_close_cells(const json* params) {
  std::vector<server::NotebookItem<std::string>> out;
  const json* texts = protocol::member(params, "cellTextDocuments");
  if (!texts || !texts->is_array()) return out;
  for (const auto& item : *texts) out.push_back(read_cell_uri(item));
  return out;
}

JsonRpcError notebook_params_error(NotebookError error) {
  return invalid_params(std::string(server::notebook_error_message(error)));
}

namespace {

// The callback holds its own copy of the URI, so it doesn't depend on the caller's string. Each
// skipped change gives two log lines, the reason and the JSON as sent.
SkippedChange log_skipped_for(const std::string& uri) {
  return [uri](std::size_t index, const std::string& error, const json& value) {
    spdlog::error("[vandrel::runtime::text_sync] Failed to deserialize change {} for {}: {}", index, uri, error);
    spdlog::error("[vandrel::runtime::text_sync] Change JSON: {}", protocol::value_text(&value));
  };
}

// Turns a notebook reader's error into the protocol's answer and moves a good value through,
// sparing a copy of the cells and their texts.
template <class T>
base::Result<T, JsonRpcError> notebook_read(base::Result<T, NotebookError> read) {
  if (!read) return base::Err(notebook_params_error(read.error()));
  return std::move(read.value());
}

} // namespace

// The three outcomes matter to callers: none without params, an error when params lack the URI,
// else the URI. `read_did_change` and `take_did_change` rely on none to stop before dereferencing
// `params`.
base::Result<std::optional<std::string>, JsonRpcError> read_document_uri(const json* params) {
  if (!params) return std::optional<std::string>();
  auto uri = protocol::text_document_uri(params);
  if (!uri) return base::Err(invalid_params(kMissingUriMessage));
  return std::optional(std::move(*uri));
}

namespace {

// A request read from params that were sent: its error, or the request.
template <class Request>
base::Result<std::optional<Request>, JsonRpcError> sent_request(base::Result<Request, JsonRpcError> read) {
  if (!read) return base::Err(std::move(read.error()));
  return std::optional(std::move(read.value()));
}

} // namespace

base::Result<std::optional<server::OpenRequest>, JsonRpcError> read_did_open(const json* params) {
  if (!params) return std::optional<server::OpenRequest>();
  return sent_request(read_open_params(*params));
}

base::Result<std::optional<server::OpenRequest>, JsonRpcError> take_did_open(json* params) {
  if (!params) return std::optional<server::OpenRequest>();
  return sent_request(read_open(*params));
}

// The URI is read ahead of the request because the logger needs it before the first change is
// looked at.
base::Result<std::optional<server::ChangeRequest>, JsonRpcError> read_did_change(const json* params) {
  auto uri = read_document_uri(params);
  if (!uri) return base::Err(std::move(uri.error()));
  if (!uri.value()) return std::optional<server::ChangeRequest>();
  return sent_request(read_change_params(*params, log_skipped_for(*uri.value())));
}

// Calls the template directly on mutable params; going through `read_change_params` would bind
// them as const and copy each text. `read_document_uri` only copies the URI, so it is still there
// for the second read.
base::Result<std::optional<server::ChangeRequest>, JsonRpcError> take_did_change(json* params) {
  auto uri = read_document_uri(params);
  if (!uri) return base::Err(std::move(uri.error()));
  if (!uri.value()) return std::optional<server::ChangeRequest>();
  return sent_request(read_change_request(*params, log_skipped_for(*uri.value())));
}

std::optional<WillSaveParams> read_will_save(const json* params) {
  if (!params) return std::nullopt;
  auto reason = protocol::read_u64(protocol::member(params, "reason"));
  // The reason is read unsigned but stored signed, so a value of 2^63 or more can't be kept and
  // falls back to 1, the protocol's manual save. A missing or unreadable reason does the same; 0
  // passes unchanged.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return WillSaveParams{protocol::text_document_uri(params).value_or(""),
                        reason && *reason <= kMax ? static_cast<std::int64_t>(*reason) : 1};
}

// `given` tells absent params from params whose URI is missing: the latter give true with an empty
// URI.
WillSaveWaitUntilParams read_will_save_wait_until(const json* params) {
  if (!params) return {};
  return {true, protocol::text_document_uri(params).value_or(""),
          protocol::parse_formatting_options(protocol::member(params, "options"))};
}

// An edit without a "changes" object still succeeds, with an empty map.
ApplyEditParams read_apply_edit(const json* params) {
  if (!params) return base::Err(std::string("Invalid parameters"));
  const json* edit = protocol::member(params, "edit");
  if (!edit) return base::Err(std::string("Missing 'edit' field"));
  return read_workspace_edit_changes(*edit);
}

base::Result<server::NotebookOpen, JsonRpcError> read_notebook_did_open(const json* params) {
  return notebook_read(read_notebook_open(params));
}

base::Result<server::NotebookChange, JsonRpcError> read_notebook_did_change(const json* params) {
  // Read here only to name the notebook in the log. A failure is not reported at this point,
  // because `read_notebook_change` reads the URI again and returns that error itself.
  auto uri = read_notebook_uri(params);
  return notebook_read(read_notebook_change(params, log_skipped_for(uri ? uri.value() : std::string())));
}

base::Result<std::string, JsonRpcError> read_notebook_did_save(const json* params) {
  return notebook_read(read_notebook_uri(params));
}

base::Result<NotebookClose, JsonRpcError> read_notebook_did_close(const json* params) {
  auto uri = read_notebook_uri(params);
  if (!uri) return base::Err(notebook_params_error(uri.error()));
  return NotebookClose{std::move(uri.value()), read_notebook_close_cells(params)};
}

} // namespace vandrel::lsp
