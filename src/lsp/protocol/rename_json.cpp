// The rename records as protocol JSON; see rename_json.hpp.
#include "lsp/protocol/rename_json.hpp"

#include <nlohmann/json.hpp>

#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/navigation.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/protocol/writer.hpp"

namespace vandrel::lsp::protocol {

namespace rename_json_detail {

using nlohmann::json;

// -32803: the request is valid but the server cannot serve it now.
constexpr std::int32_t kRequestFailed = -32803;

// Starting from json::array() makes an empty list come out as [], where a default json value would
// be null.
json text_edits(const std::vector<ide::rename::RenameTextEdit>& edits) {
  json out = json::array();
  for (const auto& e : edits) out.push_back(to_json(TextEdit{e.range, e.new_text}));
  return out;
}

// The `changes` form has no place for versions, so `answer.versions` matters only when
// `document_changes` is true.
json workspace_edit(const server::RenameAnswer& answer, bool document_changes) {
  if (!document_changes) return rename_changes_json(answer.outcome.files);
  json list = json::array();
  for (const auto& f : answer.outcome.files) {
    // A file without a recorded version gets an explicit null, which the protocol allows for a
    // document that is not open; the member itself must be there.
    const auto v = answer.versions.find(f.uri);
    const json version = v == answer.versions.end() ? json(nullptr) : json(v->second);
    // `list` is already an array, so the braces are appended as one object with the members
    // "textDocument" and "edits".
    list.push_back({{"textDocument", {{"uri", f.uri}, {"version", version}}}, {"edits", text_edits(f.edits)}});
  }
  return json{{"documentChanges", std::move(list)}};
}

} // namespace rename_json_detail

using nlohmann::json;
using namespace rename_json_detail;

base::Result<server::PositionQuery, JsonRpcError> read_versioned_position(const json* params) {
  const auto p = read_text_document_position(params);
  // The uri is checked first, so a request lacking both parts is told about textDocument.uri. The
  // version is passed on as read and never causes an error here.
  if (!p.uri) return base::Err(invalid_params(kMissingUriMessage));
  if (!p.position) return base::Err(p.position.error());
  return server::PositionQuery{*p.uri, p.version, p.position.value()};
}

base::Result<std::optional<server::PositionQuery>, JsonRpcError> read_prepare_rename_params(const json* params) {
  // Success holding an empty optional, which callers must tell apart from an error. Only a null
  // pointer counts as no params; a JSON null goes on to the position reader.
  if (!params) return std::optional<server::PositionQuery>{};
  auto at = read_versioned_position(params);
  if (!at) return base::Err(std::move(at.error()));
  return std::optional<server::PositionQuery>(std::move(at.value()));
}

base::Result<server::RenameQuery, JsonRpcError> read_rename_params(const json* params) {
  if (!params || !params->is_object()) return base::Err(invalid_params("Invalid params: expected an object"));
  auto at = read_versioned_position(params);
  if (!at) return base::Err(std::move(at.error()));
  // Any string passes, an empty one too. A name refused later comes back as
  // RenameStatus::InvalidTarget, which rename_result turns into an error.
  const auto name = read_string(member(params, "newName"));
  if (!name) return base::Err(invalid_params("Missing required parameter: newName"));
  return server::RenameQuery{std::move(at.value()), *name};
}

std::optional<std::vector<std::pair<std::string, std::string>>> read_renamed_files(const json* params) {
  const json* files = member(params, "files");
  // A missing list gives none, but an empty one gives an empty vector. Three entries of which one
  // lacks "newUri" give two pairs, in the order sent.
  if (!files || !files->is_array()) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& f : *files) {
    const auto old_uri = read_string(member(&f, "oldUri")), new_uri = read_string(member(&f, "newUri"));
    if (old_uri && new_uri) out.emplace_back(*old_uri, *new_uri);
  }
  return out;
}

json prepare_rename_json(const std::optional<server::PrepareRenameResult>& found) {
  if (!found) return nullptr;
  return json{{"range", to_json(found->range)}, {"placeholder", found->placeholder}};
}

// Both an absent answer and NoSymbol become a null result, so the client cannot tell them apart.
// Refused is also a success, with an edit that changes nothing, and its message is not sent here;
// rename_receipt carries it.
base::Result<JsonBox, JsonRpcError> rename_result(const std::optional<server::RenameAnswer>& answer,
                                                  bool document_changes) {
  using ide::rename::RenameStatus;
  if (!answer) return JsonBox(json(nullptr));
  const auto& o = answer->outcome;
  switch (o.status) {
  case RenameStatus::Edits: return JsonBox(workspace_edit(*answer, document_changes));
  case RenameStatus::NoSymbol: return JsonBox(json(nullptr));
  case RenameStatus::Refused: return JsonBox(json{{"changes", json::object()}});
  case RenameStatus::InvalidTarget:
  case RenameStatus::Ambiguous: return base::Err(invalid_params(o.message));
  case RenameStatus::IndexNotReady: return base::Err(JsonRpcError{kRequestFailed, o.message, {}});
  }
  // Reached only for a status value that no case above names.
  return JsonBox(json(nullptr));
}

json rename_changes_json(const std::vector<ide::rename::RenameFileEdits>& files) {
  json changes = json::object();
  // Assignment by key means that a second entry with the same uri would replace the first one's
  // edits, not add to them. No files gives {"changes": {}}.
  for (const auto& f : files) changes[f.uri] = text_edits(f.edits);
  return json{{"changes", std::move(changes)}};
}

// The decision follows the edit count, not the status: an outcome without edits is a "fallback"
// whatever its status. The symbol is null when it is empty or when the reason is
// "blocked_context", so a blocked name is not written out.
JsonBox rename_receipt(const server::PositionQuery& at, const server::RenameAnswer& answer) {
  const auto& o = answer.outcome;
  const std::size_t count = o.edit_count();
  json r{{"provider", "rename"},
         {"provider_action", "textDocument/rename"},
         {"uri", at.uri},
         {"line", at.position.line},
         {"character", at.position.character},
         {"decision", count != 0 ? "acted" : "fallback"},
         {"reason", o.reason},
         {"edit_count", count},
         {"file_count", o.files.size()},
         {"symbol", o.reason == "blocked_context" || o.symbol.empty() ? json(nullptr) : json(o.symbol)},
         {"fallback_state", answer.fallback_state}};
  if (!o.message.empty()) r["message"] = o.message;
  return JsonBox(std::move(r));
}

JsonBox file_rename_edit(const server::FileRenamePlan& plan) {
  json changes = json::object();
  for (const auto& [uri, edits] : plan.changes) {
    std::vector<TextEdit> list;
    for (const auto& e : edits) list.push_back({Range{{e.line, 0}, {e.line, e.end_character}}, e.new_text});
    changes[uri] = to_json(list);
  }
  return JsonBox(json{{"changes", std::move(changes)}});
}

} // namespace vandrel::lsp::protocol
