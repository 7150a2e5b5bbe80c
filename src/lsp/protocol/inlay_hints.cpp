// Inlay-hint finishing.
#include "lsp/protocol/inlay_hints.hpp"

#include <limits>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "base/utf8.hpp"
#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/writer.hpp"

namespace vandrel::lsp {

using nlohmann::json;

namespace {

// Byte length of the first `chars` scalar values of `text` (all of it when shorter).
std::size_t prefix_bytes(const std::string& text, std::size_t chars) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < chars && at < text.size(); ++n) {
    auto ch = base::decode_utf8(text, at);
    // A reported length of 0 still moves one byte on. Otherwise the same byte would use up the
    // rest of chars and the label would be cut there.
    at += ch.len == 0 ? 1 : ch.len;
  }
  return at;
}

// The pointer refers into object and holds only while that member is unchanged; a missing or
// non-string member gives null.
const std::string* string_at(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// Returns a copy, so the value stays valid while resolve_inlay_hint goes on to change the hint.
std::optional<std::string> data_string(const json& hint, const char* key) {
  const auto data = hint.find("data");
  if (data == hint.end() || !data->is_object()) return std::nullopt;
  if (const std::string* s = string_at(*data, key)) return *s;
  return std::nullopt;
}

} // namespace

json inlay_hints_json(const std::vector<ide::hints::InlayHint>& hints) {
  json out = json::array();
  for (const auto& h : hints) {
    json hint = {{"position", protocol::to_json(h.position)},
                 {"label", h.label},
                 {"kind", static_cast<int>(h.kind)},
                 {"paddingLeft", h.padding_left},
                 {"paddingRight", h.padding_right}};
    json data = json::object();
    if (h.function_name) data["functionName"] = *h.function_name;
    if (h.param_index) data["paramIndex"] = *h.param_index;
    if (h.doc_summary) data["docSummary"] = *h.doc_summary;
    if (h.tooltip) data["tooltip"] = *h.tooltip;
    // A hint with no extra facts gets no data here; finish_inlay_hints adds the object when it
    // needs a place for the URI.
    if (!data.empty()) hint["data"] = std::move(data);
    out.push_back(std::move(hint));
  }
  return out;
}

base::Result<json, JsonRpcError> resolve_inlay_hint(const json* params, bool label_location,
                                                    const InlayHintTarget& target) {
  if (params == nullptr || params->is_null()) return base::Err(invalid_params("Missing inlay hint parameter"));
  // A value that is not an object is handed back as a success, not as an error.
  if (!params->is_object()) return *params;
  json hint = *params;
  const auto label_it = hint.find("label");
  const bool has_parts = label_it != hint.end() && label_it->is_array();
  // A tooltip alone is not enough to stop: a hint with a tooltip and a plain string label goes on,
  // as it may still get its jump.
  if (hint.contains("tooltip") && (hint.contains("labelDetails") || has_parts)) return hint;
  const bool label_is_string = label_it != hint.end() && label_it->is_string();
  // Copied because the label member is overwritten at the end, where this text becomes the part's
  // value. A label that is not a string counts as empty for the tooltip.
  const std::string label = label_is_string ? label_it->get<std::string>() : "";
  std::uint64_t kind = 0;
  // Only a number stored as unsigned counts, which is how nlohmann parses non-negative integers. A
  // missing, negative or text kind leaves 0, which rules out the jump below, as that needs 2.
  if (const auto k = hint.find("kind"); k != hint.end() && k->is_number_unsigned()) kind = k->get<std::uint64_t>();
  if (!hint.contains("tooltip")) {
    ide::hints::TooltipFacts facts;
    facts.label = label;
    facts.kind = kind;
    facts.doc_summary = data_string(hint, "docSummary");
    facts.tooltip = data_string(hint, "tooltip");
    facts.function_name = data_string(hint, "functionName");
    // The older lookup under functionName wins; function is read only when that gives no string.
    if (!facts.function_name) facts.function_name = data_string(hint, "function");
    hint["tooltip"] = ide::hints::hint_tooltip(facts);
  }
  // The jump: the label becomes one part whose location is the sub's name.
  if (!label_location || kind != 2 || !label_is_string || !target)
    return hint;
  // The URI is the one finish_inlay_hints put into data, and the name comes from inlay_hints_json.
  // If either is absent, or target finds no range, the hint goes back with its tooltip and its
  // label as it was.
  const auto uri = data_string(hint, "uri");
  auto function = data_string(hint, "functionName");
  if (!function) function = data_string(hint, "function");
  if (!uri || !function) return hint;
  const auto range = target(*uri, *function);
  if (!range) return hint;
  hint["label"] = json::array({{{"value", label},
                                {"location", {{"uri", *uri}, {"range", protocol::to_json(*range)}}}}});
  return hint;
}

json finish_inlay_hints(json hints, const std::string& uri, std::size_t max_label_chars, std::size_t cap) {
  if (!hints.is_array()) return json::array();
  for (auto& hint : hints) {
    if (!hint.is_object()) continue;
    // A data member that exists but is not an object is left alone, so such a hint gets no URI and
    // cannot be given a jump later.
    if (!hint.contains("data")) hint["data"] = json::object();
    if (hint["data"].is_object()) hint["data"]["uri"] = uri;
    auto label = hint.find("label");
    if (label != hint.end() && label->is_string()) {
      const auto& text = label->get_ref<const std::string&>();
      // prefix_bytes counts characters but returns bytes, so the cut never splits a valid one.
      // With a limit of 3, "añbc" has 5 bytes and its first three characters take 4, which leaves
      // "añb".
      auto cut = prefix_bytes(text, max_label_chars);
      // substr builds a new string before the assignment replaces the one that text refers to.
      if (cut < text.size()) *label = text.substr(0, cut);
    }
  }
  // Keeps the first cap hints in their given order. The test also ensures that begin() plus cap
  // lies inside the array.
  if (hints.size() > cap) {
    spdlog::debug("[vandrel::runtime::language::misc] InlayHints: capping from={} to={}", hints.size(), cap);
    hints.erase(hints.begin() + static_cast<std::ptrdiff_t>(cap), hints.end());
  }
  return hints;
}

protocol::QueryRead<server::InlayHintsQuery> read_inlay_hints_query(const nlohmann::json* params,
                                                                    const server::InlayHintSettings& settings,
                                                                    std::size_t cap) {
  auto uri = protocol::read_document(params);
  if (!uri) return base::Err(std::move(uri.error()));
  // The result has two layers: an error was passed on above, while a success without a URI becomes
  // an empty query.
  if (!uri.value()) return std::optional<server::InlayHintsQuery>{};
  server::InlayHintsQuery query{std::move(*uri.value()), std::nullopt, settings.parameter_hints, settings.type_hints};
  if (auto range = req_range(params)) query.range = range.value();
  // With a cap of 100 the query asks for 101, so a 101st hint makes finish_inlay_hints see more
  // than cap and trim. At the size_t maximum the addition would wrap to 0, so that value is kept.
  query.limit = cap == std::numeric_limits<std::size_t>::max() ? cap : cap + 1;
  return std::optional(std::move(query));
}

nlohmann::json inlay_hints_answer(const std::vector<ide::hints::InlayHint>& hints, const std::string& uri,
                                  std::size_t max_label_chars, std::size_t cap) {
  return finish_inlay_hints(inlay_hints_json(hints), uri, max_label_chars, cap);
}

} // namespace vandrel::lsp
