// Protocol records to JSON.
#include "lsp/protocol/writer.hpp"

#include <nlohmann/json.hpp>

namespace vandrel::lsp::protocol {

using nlohmann::json;

// Members set one by one: an initializer list would copy every nested value.
json to_json(const Position& position) {
  json out(json::value_t::object);
  out["character"] = position.character;
  out["line"] = position.line;
  return out;
}

json to_json(const Range& range) {
  json out(json::value_t::object);
  out["end"] = to_json(range.end);
  out["start"] = to_json(range.start);
  return out;
}

json to_json(const Location& location) {
  json out(json::value_t::object);
  out["range"] = to_json(location.range);
  out["uri"] = location.uri;
  return out;
}

json to_json(const TextEdit& edit) { return {{"newText", edit.new_text}, {"range", to_json(edit.range)}}; }

json to_json(const std::vector<TextEdit>& edits) {
  // A default json is null, so without this an empty edit list would be written as null instead of
  // [].
  json out = json::array();
  for (const auto& edit : edits) out.push_back(to_json(edit));
  return out;
}

// Null means there is no text; an empty string stays "".
json to_json(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

json to_json(const Diagnostic& diagnostic) {
  // These four members are written even when the source or message is empty.
  json out = {{"range", to_json(diagnostic.range)},
              {"severity", diagnostic.severity},
              {"source", diagnostic.source},
              {"message", diagnostic.message}};
  if (diagnostic.code) out["code"] = *diagnostic.code;
  if (!diagnostic.tags.empty()) out["tags"] = diagnostic.tags;
  return out;
}

json to_json(const PublishDiagnosticsParams& params) {
  json diagnostics = json::array();
  for (const auto& d : params.diagnostics) diagnostics.push_back(to_json(d));
  // "diagnostics" is written even when the list is empty: publishing [] is how a language client
  // is told to clear what it shows for that URI.
  json out = {{"uri", params.uri}, {"diagnostics", std::move(diagnostics)}};
  if (params.version) out["version"] = *params.version;
  return out;
}

template <class Record>
JsonBox boxed(const Record& record) {
  return JsonBox(to_json(record));
}

// The template's body is visible only in this source file, so each record type that callers box
// needs an instantiation here; without one the call compiles but does not link.
template JsonBox boxed(const PublishDiagnosticsParams&);
template JsonBox boxed(const std::vector<TextEdit>&);

} // namespace vandrel::lsp::protocol
