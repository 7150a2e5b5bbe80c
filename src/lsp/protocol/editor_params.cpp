/*
 * Turns the params of editor feature requests into queries, with three outcomes: an error for a
 * malformed request, a success without a value when there is nothing to ask, or a filled query.
 * Required members are checked one after another, so the first one at fault decides the message.
 * Optional members fall back to a default or stay unset and raise no error. Reading the document
 * comes first where a document is required, and its error or empty result is passed on before
 * other members are looked at.
 */
#include "lsp/protocol/editor_params.hpp"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "base/text.hpp"
#include "base/white_space.hpp"
#include "ide/links/document_links.hpp"
#include "lsp/protocol/editor_features.hpp"
#include "lsp/protocol/errors.hpp"

namespace vandrel::lsp::protocol {

using nlohmann::json;

namespace editor_params_detail {

// Differs from invalid_params in carrying data, which lets the client see the rejected value;
// without one the data is a JSON null.
JsonRpcError link_error(std::string message, json data = nullptr) {
  return {error_code::InvalidParams, std::move(message), JsonBox(std::move(data))};
}

// The string member `key` of the link's data, when the data is an object.
std::optional<std::string> data_string(const json& data, const char* key) {
  // Data of another kind, such as a string or an array, gives none, which read_link_to_resolve
  // reports as an unknown link type.
  return data.is_object() ? read_string(member(&data, key)) : std::nullopt;
}

} // namespace editor_params_detail

QueryRead<std::string> read_required_document(const json* params) {
  // Must come before read_document, which would answer absent params with an empty success.
  if (!params || params->is_null()) return base::Err(invalid_params("Missing params"));
  return read_document(params);
}

QueryRead<std::string> read_link_document(const json* params) {
  return read_document_missing_as(params, "Missing textDocument.uri");
}

QueryRead<ide::lens::CodeLens> read_code_lens_to_resolve(const json* params) {
  auto read = read_code_lens(params);
  if (!read) return base::Err(invalid_params("Invalid parameters"));
  // A lens with a command is left out here because read_code_lens keeps only a flag for it;
  // passing the lens on would lose the command.
  if (read->has_command || !read->has_data) return std::optional<ide::lens::CodeLens>{};
  return std::optional<ide::lens::CodeLens>(std::move(read->lens));
}

QueryRead<server::LinkTargetQuery> read_link_to_resolve(const json* params) {
  using editor_params_detail::data_string;
  using editor_params_detail::link_error;
  using Kind = server::LinkTargetQuery::Kind;
  if (!params || params->is_null()) return base::Err(invalid_params("Missing parameters for documentLink/resolve"));
  const json* data = member(params, "data");
  // Nothing to resolve: answered as sent.
  if (!params->is_object() || read_string(member(params, "target")) || !data)
    return std::optional<server::LinkTargetQuery>{};
  server::LinkTargetQuery q;
  const auto type = data_string(*data, "type");
  if (!type) return base::Err(link_error("Unknown link type in data field", {{"linkType", nullptr}}));
  // Read ahead for all types but demanded only by file and pod_section links; url and module links
  // go through without it.
  const auto base_uri = data_string(*data, "baseUri");
  if (*type == "url") {
    // A missing url is no error here: q.url just stays empty, and the kind keeps its default.
    q.url = data_string(*data, "url");
  } else if (*type == "file") {
    const auto path = data_string(*data, "path");
    if (!path) return base::Err(link_error("Missing file path in data"));
    if (!base_uri) return base::Err(link_error("Missing base URI in data"));
    // The initialisers go by position: path third, module name fourth, section fifth, base URI
    // last. Reordering the string members of LinkTargetQuery would still compile and mix them up.
    q = {Kind::File, std::nullopt, *path, {}, {}, *base_uri};
  } else if (*type == "module") {
    const auto module = data_string(*data, "module");
    if (!module) return base::Err(link_error("Missing module name in data"));
    // Only the check works on trimmed text; the query and the error data carry the name as it was
    // sent, with any surrounding white space.
    if (!ide::links::is_well_formed_module_name(base::trim(*module, base::unicode_white_space)))
      return base::Err(link_error("Invalid module name in data", {{"module", *module}}));
    q = {Kind::Module, std::nullopt, {}, *module, {}, {}};
  } else if (*type == "pod_section") {
    const auto section = data_string(*data, "section");
    if (!section) return base::Err(link_error("Missing POD section in data"));
    // The section is judged before the base URI, so when both are bad the error names the section.
    if (!ide::links::is_valid_pod_section_fragment(*section))
      return base::Err(link_error("Invalid POD section in data", {{"section", *section}}));
    if (!base_uri) return base::Err(link_error("Missing base URI in data"));
    if (!ide::links::looks_like_uri(*base_uri))
      return base::Err(link_error("Invalid base URI in data", {{"baseUri", *base_uri}}));
    q = {Kind::PodSection, std::nullopt, {}, {}, *section, *base_uri};
  } else {
    return base::Err(link_error("Unknown link type in data field", {{"linkType", *type}}));
  }
  return std::optional<server::LinkTargetQuery>(std::move(q));
}

QueryRead<server::ColorPresentationQuery> read_color_presentation_params(const json* params) {
  if (!params || params->is_null()) return base::Err(invalid_params("Missing params"));
  const json* color = member(params, "color");
  if (!color || !color->is_object()) return base::Err(invalid_params("Missing color field"));
  // Integers count as numbers, so 1 reads as 1.0, while the string "1" gives none. The range of
  // the value is not checked.
  const auto component = [&](const char* key) -> std::optional<double> {
    const json* v = member(color, key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
  };
  server::ColorPresentationQuery q;
  const auto red = component("red");
  if (!red) return base::Err(invalid_params("Invalid red value"));
  const auto green = component("green");
  if (!green) return base::Err(invalid_params("Invalid green value"));
  const auto blue = component("blue");
  if (!blue) return base::Err(invalid_params("Invalid blue value"));
  // An alpha that is missing or not a number becomes 1.0, fully opaque, where the other three
  // components would fail the request.
  q.color = {*red, *green, *blue, component("alpha").value_or(1.0)};
  q.uri = text_document_uri(params);
  // An unreadable range is dropped together with its error, leaving q.range unset; the request
  // still succeeds.
  if (auto range = required_range(member(params, "range"), "range")) q.range = range.value();
  return std::optional<server::ColorPresentationQuery>(std::move(q));
}

QueryRead<server::SelectionRangeQuery> read_selection_range_params(const json* params) {
  auto uri = read_document(params);
  if (!uri) return base::Err(std::move(uri.error()));
  if (!uri.value()) return std::optional<server::SelectionRangeQuery>{};
  const json* positions = member(params, "positions");
  if (!positions || !positions->is_array()) return base::Err(invalid_params("Missing required parameter: positions"));
  server::SelectionRangeQuery q{std::move(*uri.value()), {}};
  for (const auto& p : *positions) {
    const auto at = [&](const char* key) { return read_u32(member(&p, key)).value_or(0); };
    q.positions.push_back({at("line"), at("character")});
  }
  return std::optional<server::SelectionRangeQuery>(std::move(q));
}

QueryRead<server::OnTypeFormattingQuery> read_on_type_formatting_params(const json* params) {
  auto uri = read_document(params);
  if (!uri) return base::Err(std::move(uri.error()));
  if (!uri.value()) return std::optional<server::OnTypeFormattingQuery>{};
  server::OnTypeFormattingQuery q;
  q.uri = std::move(*uri.value());
  // Only the first code point counts, so "ab" triggers as "a". The emptiness test keeps the
  // decoder from starting past the end of the text and leaves the query's default trigger in
  // place.
  if (const auto ch = read_string(member(params, "ch")); ch && !ch->empty()) q.trigger = base::decode_utf8(*ch, 0).cp;
  const auto position = req_position(params);
  if (!position) return base::Err(position.error());
  q.position = position.value();
  const json* opts = member(params, "options");
  // Caps the size from above only: 100 becomes 64, while 0 passes unchanged. An unreadable value
  // keeps the query's default.
  if (const auto tab = read_u32(member(opts, "tabSize"))) q.options.tab_size = std::min(*tab, 64u);
  if (const auto spaces = read_bool(member(opts, "insertSpaces"))) q.options.insert_spaces = *spaces;
  return std::optional<server::OnTypeFormattingQuery>(std::move(q));
}

QueryRead<server::InlineValueQuery> read_inline_value_params(const json* params) {
  auto uri = read_document(params);
  if (!uri) return base::Err(std::move(uri.error()));
  if (!uri.value()) return std::optional<server::InlineValueQuery>{};
  const auto range = req_range(params);
  if (!range) return base::Err(range.error());
  server::InlineValueQuery q{std::move(*uri.value()), range.value(), std::nullopt};
  if (const json* end = member_at(params, {"context", "stoppedLocation", "end"})) {
    const auto line = read_u32(member(end, "line"));
    const auto character = read_u32(member(end, "character"));
    if (line) q.stopped = base::WirePosition{*line, character.value_or(std::numeric_limits<std::uint32_t>::max())};
  }
  return std::optional<server::InlineValueQuery>(std::move(q));
}

} // namespace vandrel::lsp::protocol
