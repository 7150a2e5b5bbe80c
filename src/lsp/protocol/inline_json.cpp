/*
 * Reads inline-completion and inline-stream requests into query records, and writes completion
 * items and stream progress as JSON. Both readers check the params, then the URI, then the
 * position, and return at the first failure, so a request with several faults gets the error for
 * the earliest. They differ on absent params: the completion reader gives an empty query, the
 * stream reader an error.
 */
#include "lsp/protocol/inline_json.hpp"

#include <nlohmann/json.hpp>

#include "lsp/protocol/editor_features.hpp"
#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/protocol/writer.hpp"

namespace vandrel::lsp::protocol {

using nlohmann::json;
namespace ir = ide::inline_rules;

namespace inline_json_detail {

// Regroups the four flat numbers into start and end positions, the form the shared to_json call
// takes.
base::WireRange wire_range(const ir::InlineRange& r) {
  return {{r.start_line, r.start_character}, {r.end_line, r.end_character}};
}

json item_json(const ir::InlineCompletionItem& item) {
  json out = json::object();
  out["insertText"] = item.insert_text;
  if (item.filter_text) out["filterText"] = *item.filter_text;
  if (item.range) out["range"] = to_json(wire_range(*item.range));
  if (item.command) {
    json command{{"title", item.command->title}, {"command", item.command->command}};
    // A set but empty argument list is written as [], while an unset one leaves the key out.
    if (item.command->arguments) {
      json args = json::array();
      // Each argument is held as JSON text and parsed here, so that it goes out as a value and not
      // as a quoted string: the text 3 becomes the number 3.
      for (const auto& a : *item.command->arguments) args.push_back(json::parse(a, nullptr, false));
      command["arguments"] = std::move(args);
    }
    out["command"] = std::move(command);
  }
  return out;
}

} // namespace inline_json_detail

QueryRead<server::InlineCompletionQuery> read_inline_completion_params(const json* params) {
  using Query = server::InlineCompletionQuery;
  if (!params) return std::optional<Query>{};
  auto uri = text_document_uri(params);
  if (!uri) return base::Err(invalid_params(kMissingUriMessage));
  auto position = req_position(params);
  if (!position) return base::Err(std::move(position.error()));
  Query query{std::move(*uri), position.value().line, position.value().character, std::nullopt, std::nullopt};
  // When no number can be read, trigger stays unset and the request goes on; a number other than 1
  // or 2, such as 3, is refused.
  if (auto kind = read_u64(member_at(params, {"context", "triggerKind"}))) {
    if (*kind == 1) query.trigger = ir::InlineTriggerKind::Invoked;
    else if (*kind == 2) query.trigger = ir::InlineTriggerKind::Automatic;
    else return base::Err(invalid_params("Invalid inlineCompletion.context.triggerKind"));
  }
  // The whole object may be absent, but once present it needs both a text and a readable range.
  // The text is checked first, so its error wins when both are missing.
  if (const json* selected = member_at(params, {"context", "selectedCompletionInfo"})) {
    auto text = read_string(member(selected, "text"));
    if (!selected->is_object() || !text) return base::Err(invalid_params("Missing selectedCompletionInfo.text"));
    const json* range = member(selected, "range");
    if (!range) return base::Err(invalid_params("Missing selectedCompletionInfo.range"));
    const auto r = read_range_or_pair(*range);
    if (!r) return base::Err(invalid_params("Invalid selectedCompletionInfo.range"));
    query.selected = ir::SelectedCompletionInfo{
        std::move(*text), ir::InlineRange{r->start.line, r->start.character, r->end.line, r->end.character}};
  }
  return std::optional<Query>(std::move(query));
}

json inline_items_json(const std::vector<ir::InlineCompletionItem>& items) {
  json list = json::array();
  for (const auto& item : items) list.push_back(inline_json_detail::item_json(item));
  // With no items the answer is still an object, holding an empty list.
  return json{{"items", std::move(list)}};
}

base::Result<InlineStreamParams, JsonRpcError> read_inline_stream_params(const json* params) {
  if (!params) return base::Err(invalid_params("missing params"));
  auto uri = text_document_uri(params);
  if (!uri) return base::Err(invalid_params(kMissingUriMessage));
  auto position = req_position(params);
  if (!position) return base::Err(std::move(position.error()));
  InlineStreamParams out;
  out.query = {std::move(*uri), position.value().line, position.value().character};
  // A version that is absent or cannot be read becomes 0, so 0 in the record does not prove that
  // the client sent one.
  out.version = read_i64(member_at(params, {"textDocument", "version"})).value_or(0);
  // A missing token is no error here; it stays unset for the caller to decide on.
  out.token = read_string(member(params, "partialResultToken"));
  return out;
}

json inline_stream_progress_json(const std::string& token, const std::string& session_id, std::uint64_t sequence,
                                 bool final, const std::optional<std::string>& text, const base::WirePosition& at) {
  // Without text the list stays empty but is still written, so a message can carry just its
  // sequence number and the isFinal flag.
  json items = json::array();
  if (text) items.push_back(json{{"insertText", *text}, {"range", to_json(base::WireRange{at, at})}});
  return json{{"token", token},
              {"value", json{{"kind", "perlInlineCompletionStream"},
                             {"sessionId", session_id},
                             {"sequence", sequence},
                             {"isFinal", final},
                             {"items", std::move(items)}}}};
}

} // namespace vandrel::lsp::protocol
