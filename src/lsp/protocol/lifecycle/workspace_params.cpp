// Lenient readers of workspace notification params; line-diff edits.
#include "lsp/protocol/lifecycle/workspace_params.hpp"

#include "base/utf16.hpp"
#include "lsp/protocol/lifecycle/root_selection.hpp"

#include <nlohmann/json.hpp>

namespace vandrel::lsp::lifecycle {
using nlohmann::json;

// An "event" that is present but not an object, such as null, still gives a change, with both
// lists empty. None is kept for params that have no "event" at all.
std::optional<WorkspaceFolderChange> read_workspace_folder_change(const json& params) {
  if (!params.is_object()) return std::nullopt;
  const auto event = params.find("event");
  if (event == params.end()) return std::nullopt;
  WorkspaceFolderChange change;
  if (event->is_object()) {
    if (auto a = event->find("added"); a != event->end()) change.added = extract_workspace_folder_uris(*a);
    if (auto r = event->find("removed"); r != event->end()) change.removed = extract_workspace_folder_uris(*r);
  }
  return change;
}

std::optional<std::vector<FileEvent>> read_watched_file_changes(const json& params) {
  const json* object = &params;
  // The object may come wrapped: [{"changes": [...]}] is unwrapped to the object, and [[...]] to
  // its inner list. An array of any other length stays as it is and is read below as the list of
  // events itself, so [] gives an empty list, not none.
  if (params.is_array() && params.size() == 1) object = &params[0];
  const json* changes = nullptr;
  if (object->is_object()) {
    const auto it = object->find("changes");
    if (it != object->end()) changes = &*it;
  } else if (object->is_array()) {
    changes = object; // positional form: [changes]
  }
  if (!changes || !changes->is_array()) return std::nullopt;
  std::vector<FileEvent> events;
  for (const auto& e : *changes) {
    // One malformed entry discards the whole list, events already read included, so a caller never
    // gets part of a batch. The type must be a JSON integer; its value is not checked here.
    if (!e.is_object()) return std::nullopt;
    const auto uri = e.find("uri");
    const auto type = e.find("type");
    if (uri == e.end() || !uri->is_string() || type == e.end() || !type->is_number_integer()) return std::nullopt;
    events.push_back({uri->get<std::string>(), type->get<std::int64_t>()});
  }
  return events;
}

std::optional<std::vector<std::string>> read_file_operation_uris(const json& params) {
  if (!params.is_object()) return std::nullopt;
  const auto files = params.find("files");
  if (files == params.end() || !files->is_array()) return std::nullopt;
  std::vector<std::string> uris;
  for (const auto& f : *files) {
    // Unlike the watched-file reader, a bad entry is skipped and the others are kept.
    if (!f.is_object()) continue;
    const auto uri = f.find("uri");
    if (uri != f.end() && uri->is_string()) uris.push_back(uri->get<std::string>());
  }
  return uris;
}

JsonBox empty_workspace_edit() { return JsonBox(json{{"changes", json::object()}}); }

json changed_line_text_edits(std::string_view old_text, std::string_view new_text) {
  // A text with n newlines gives n + 1 lines: "" gives one empty line, and "a\n" gives "a" and "".
  // A "\r" before the newline stays in its line. The views point into the two arguments.
  const auto split = [](std::string_view t) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
      const std::size_t nl = t.find('\n', start);
      if (nl == std::string_view::npos) {
        lines.push_back(t.substr(start));
        return lines;
      }
      lines.push_back(t.substr(start, nl - start));
      start = nl + 1;
    }
  };
  const auto old_lines = split(old_text);
  const auto new_lines = split(new_text);
  // Built as an array so that equal texts answer [] and not null.
  json edits = json::array();
  const std::size_t n = std::min(old_lines.size(), new_lines.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (old_lines[i] == new_lines[i]) continue;
    // Both ends lie on line i and the new text holds no newline, so no edit moves the lines of
    // another. The end counts UTF-16 units of the old line, not bytes: "é😀" is 6 bytes but ends at
    // character 3.
    edits.push_back({{"range",
                      {{"start", {{"line", i}, {"character", 0}}},
                       {"end", {{"line", i}, {"character", base::utf16_length(old_lines[i])}}}}},
                     {"newText", new_lines[i]}});
  }
  return edits;
}

std::optional<WorkspaceFolderChange> read_workspace_folder_change(const json* params) {
  return params ? read_workspace_folder_change(*params) : std::nullopt;
}

WatchedFilesParams read_watched_files_params(const json* params) {
  // Missing params leave `given` false; params that cannot be read set it and leave `changes`
  // empty, so the caller can tell the two apart.
  if (!params) return {};
  return {true, read_watched_file_changes(*params)};
}

std::optional<std::vector<std::string>> read_file_operation_uris(const json* params) {
  return params ? read_file_operation_uris(*params) : std::nullopt;
}

std::optional<std::string> read_progress_cancel_token(const json* params) {
  if (!params || !params->is_object()) return std::nullopt;
  const auto token = params->find("token");
  if (token == params->end() || !token->is_string()) return std::nullopt;
  return token->get<std::string>();
}

} // namespace vandrel::lsp::lifecycle
