// Protocol records to JSON.
#include "lsp/protocol/writer.hpp"

#include <nlohmann/json.hpp>

namespace vandrel::lsp::protocol {

using nlohmann::json;

json to_json(const Position& position) { return {{"line", position.line}, {"character", position.character}}; }

json to_json(const Range& range) { return {{"start", to_json(range.start)}, {"end", to_json(range.end)}}; }

json to_json(const Location& location) { return {{"uri", location.uri}, {"range", to_json(location.range)}}; }

json to_json(const TextEdit& edit) { return {{"newText", edit.new_text}, {"range", to_json(edit.range)}}; }

json to_json(const std::vector<TextEdit>& edits) {
  json out = json::array();
  for (const auto& edit : edits) out.push_back(to_json(edit));
  return out;
}

} // namespace vandrel::lsp::protocol
