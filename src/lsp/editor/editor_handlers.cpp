// The editor-feature requests on the core.
#include "lsp/editor/editor_handlers.hpp"

#include <chrono>
#include <limits>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "base/utf8.hpp"
#include "base/white_space.hpp"
#include "lsp/dispatch/request_context.hpp"
#include "lsp/protocol/editor_features.hpp"
#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/runtime/limits.hpp"
#include "server/features/editor.hpp"

namespace vandrel::lsp {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kMiscLog = "[vandrel::runtime::language::misc] ";

// The params, or null when the request had none (or sent null).
const json* params_of(const HandlerArgs& args) {
  const json* p = args.params.get();
  return p && !p->is_null() ? p : nullptr;
}

HandlerOutcome missing_uri() { return HandlerOutcome::fail(invalid_params(protocol::kMissingUriMessage)); }

HandlerOutcome invalid_request(std::string message) {
  return HandlerOutcome::fail({error_code::InvalidRequest, std::move(message), {}});
}

HandlerOutcome link_error(std::string message, json data = nullptr) {
  return HandlerOutcome::fail({error_code::InvalidParams, std::move(message), JsonBox(std::move(data))});
}

// A lens whose count the client would otherwise have to ask for.
ide::lens::CodeLens counted(RequestContext& ctx, const ide::lens::CodeLens& lens, Clock::time_point start) {
  if (lens.command || !lens.data) return lens;
  const auto count = server::count_lens_references(ctx.core, lens.data->name, lens.data->kind, start,
                                                   lsp_limits().code_lens_deadline);
  return ide::lens::resolve_code_lens(lens, count);
}

} // namespace

HandlerOutcome handle_code_lens_dispatch(RequestContext& ctx, HandlerArgs args) {
  const json* params = params_of(args);
  if (!params) return HandlerOutcome::of(json::array());
  const auto uri = protocol::text_document_uri(params);
  if (!uri) return missing_uri();
  auto lenses = server::code_lenses(ctx.core, *uri);
  if (!lenses) return HandlerOutcome::of(json::array());
  const auto cap = lsp_limits().code_lens_cap;
  if (lenses->size() > cap) {
    spdlog::debug("{}CodeLens: capping from={} to={}", kMiscLog, lenses->size(), cap);
    lenses->resize(cap);
  }
  // A client that resolves commands lazily counts each lens when shown;
  // any other gets every count now, within one budget.
  const bool lazy = ctx.capabilities().code_lens_resolve_properties.contains("command");
  const auto start = Clock::now();
  json out = json::array();
  for (const auto& lens : *lenses) out.push_back(protocol::code_lens_json(lazy ? lens : counted(ctx, lens, start)));
  return HandlerOutcome::of(out);
}

HandlerOutcome handle_code_lens_resolve_dispatch(RequestContext& ctx, HandlerArgs args) {
  const auto start = Clock::now();
  const json* params = params_of(args);
  const auto read = protocol::read_code_lens(params);
  if (!read) return HandlerOutcome::fail(invalid_params("Invalid parameters"));
  if (read->has_command || !read->has_data) return HandlerOutcome::of(*params);
  return HandlerOutcome::of(protocol::code_lens_json(counted(ctx, read->lens, start)));
}

HandlerOutcome handle_document_links_dispatch(RequestContext& ctx, HandlerArgs args) {
  const json* params = params_of(args);
  if (!params) return HandlerOutcome::of(json::array());
  const auto uri = protocol::text_document_uri(params);
  if (!uri) return HandlerOutcome::fail(invalid_params("Missing textDocument.uri"));
  const auto links = server::document_links(ctx.core, *uri);
  if (!links) return invalid_request("Document not open: " + *uri);
  json out = json::array();
  for (const auto& link : *links) out.push_back(protocol::document_link_json(link));
  return HandlerOutcome::of(out);
}

HandlerOutcome handle_document_link_resolve_dispatch(RequestContext& ctx, HandlerArgs args) {
  const json* params = params_of(args);
  if (!params) return HandlerOutcome::fail(invalid_params("Missing parameters for documentLink/resolve"));
  if (!params->is_object()) return HandlerOutcome::of(*params);
  if (const auto t = params->find("target"); t != params->end() && t->is_string()) return HandlerOutcome::of(*params);
  const auto d = params->find("data");
  if (d == params->end()) return HandlerOutcome::of(*params);
  const json& data = *d;
  const auto string_at = [&](const char* key) -> std::optional<std::string> {
    if (!data.is_object()) return std::nullopt;
    const auto it = data.find(key);
    if (it == data.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  const auto type = string_at("type");
  if (!type) return link_error("Unknown link type in data field", {{"linkType", nullptr}});
  json link = *params;
  std::optional<std::string> target;
  if (*type == "url") {
    target = string_at("url");
  } else if (*type == "file") {
    const auto path = string_at("path");
    if (!path) return link_error("Missing file path in data");
    const auto base = string_at("baseUri");
    if (!base) return link_error("Missing base URI in data");
    target = ide::links::resolve_file_link_target(*base, ide::links::normalize_document_link_file_path(*path));
  } else if (*type == "module") {
    const auto module = string_at("module");
    if (!module) return link_error("Missing module name in data");
    const auto trimmed = base::trim_unicode_white_space(*module);
    if (!ide::links::is_well_formed_module_name(trimmed))
      return link_error("Invalid module name in data", {{"module", *module}});
    target = server::resolve_link_module(ctx.core, *module);
    if (!target) target = ide::links::module_documentation_url(*module);
  } else if (*type == "pod_section") {
    const auto section = string_at("section");
    if (!section) return link_error("Missing POD section in data");
    if (!ide::links::is_valid_pod_section_fragment(*section))
      return link_error("Invalid POD section in data", {{"section", *section}});
    const auto base = string_at("baseUri");
    if (!base) return link_error("Missing base URI in data");
    if (!ide::links::looks_like_uri(*base)) return link_error("Invalid base URI in data", {{"baseUri", *base}});
    target = ide::links::pod_section_target(*base, *section);
  } else {
    return link_error("Unknown link type in data field", {{"linkType", *type}});
  }
  if (target) link["target"] = *target;
  return HandlerOutcome::of(link);
}

HandlerOutcome handle_document_highlight_dispatch(RequestContext& ctx, HandlerArgs args) {
  const json* params = params_of(args);
  if (!params) return HandlerOutcome::of(json::array());
  const auto uri = protocol::text_document_uri(params);
  if (!uri) return missing_uri();
  const auto position = req_position(params);
  if (!position) return HandlerOutcome::fail(position.error());
  return HandlerOutcome::of(
      protocol::highlights_json(server::document_highlights(ctx.core, {*uri, std::nullopt, position.value()})));
}

HandlerOutcome handle_document_color_dispatch(RequestContext& ctx, HandlerArgs args) {
  const json* params = params_of(args);
  if (!params) return HandlerOutcome::fail(invalid_params("Missing params"));
  const auto uri = protocol::text_document_uri(params);
  if (!uri) return missing_uri();
  const auto colors = server::document_colors(ctx.core, *uri);
  if (!colors) return HandlerOutcome::fail(invalid_params("Document not found: " + *uri));
  return HandlerOutcome::of(protocol::color_information_json(*colors));
}

HandlerOutcome handle_color_presentation_dispatch(RequestContext& ctx, HandlerArgs args) {
  const json* params = params_of(args);
  if (!params) return HandlerOutcome::fail(invalid_params("Missing params"));
  const json* color = protocol::member(params, "color");
  if (!color || !color->is_object()) return HandlerOutcome::fail(invalid_params("Missing color field"));
  const auto component = [&](const char* key) -> std::optional<double> {
    const json* v = protocol::member(color, key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
  };
  ide::editing::Color c;
  const auto red = component("red");
  if (!red) return HandlerOutcome::fail(invalid_params("Invalid red value"));
  const auto green = component("green");
  if (!green) return HandlerOutcome::fail(invalid_params("Invalid green value"));
  const auto blue = component("blue");
  if (!blue) return HandlerOutcome::fail(invalid_params("Invalid blue value"));
  c = {*red, *green, *blue, component("alpha").value_or(1.0)};
  // The presentations replace the picked range; an escape sequence or a
  // `Term::ANSIColor` word has no other notation that keeps the code valid.
  const auto range = protocol::required_range(protocol::member(params, "range"), "range");
  const auto uri = protocol::text_document_uri(params);
  if (range && uri && !server::color_replaceable(ctx.core, *uri, range.value())) return HandlerOutcome::of(json::array());
  return HandlerOutcome::of(protocol::color_presentations_json(
      ide::editing::color_to_presentations(c), range ? std::optional<base::WireRange>(range.value()) : std::nullopt));
}

HandlerOutcome handle_selection_range_dispatch(RequestContext& ctx, HandlerArgs args) {
  const json* params = params_of(args);
  if (!params) return HandlerOutcome::of(json::array());
  const auto uri = protocol::text_document_uri(params);
  if (!uri) return missing_uri();
  const json* positions = protocol::member(params, "positions");
  if (!positions || !positions->is_array())
    return HandlerOutcome::fail(invalid_params("Missing required parameter: positions"));
  std::vector<base::WirePosition> list;
  for (const auto& p : *positions) {
    const auto at = [&](const char* key) { return protocol::read_u32(protocol::member(&p, key)).value_or(0); };
    list.push_back({at("line"), at("character")});
  }
  const auto chains = server::selection_ranges(ctx.core, *uri, list);
  if (!chains) return invalid_request("Document not open: " + *uri);
  return HandlerOutcome::of(protocol::selection_ranges_json(*chains));
}

HandlerOutcome handle_linked_editing_range_dispatch(RequestContext& ctx, HandlerArgs args) {
  const json* params = params_of(args);
  if (!params) return HandlerOutcome::of(json(nullptr));
  const auto uri = protocol::text_document_uri(params);
  if (!uri) return missing_uri();
  const auto position = req_position(params);
  if (!position) return HandlerOutcome::fail(position.error());
  const auto ranges = server::linked_editing_ranges(ctx.core, {*uri, std::nullopt, position.value()});
  if (!ranges) return HandlerOutcome::of(json(nullptr));
  return HandlerOutcome::of(protocol::linked_editing_json(*ranges));
}

HandlerOutcome handle_on_type_formatting_dispatch(RequestContext& ctx, HandlerArgs args) {
  const json* params = params_of(args);
  if (!params) return HandlerOutcome::of(json::array());
  const auto uri = protocol::text_document_uri(params);
  if (!uri) return missing_uri();
  char32_t trigger = '\n';
  if (const auto ch = protocol::read_string(protocol::member(params, "ch")); ch && !ch->empty())
    trigger = base::decode_utf8(*ch, 0).cp;
  const auto position = req_position(params);
  if (!position) return HandlerOutcome::fail(position.error());
  ide::editing::IndentOptions options;
  const json* opts = protocol::member(params, "options");
  if (const auto tab = protocol::read_u32(protocol::member(opts, "tabSize"))) options.tab_size = std::min(*tab, 64u);
  if (const auto spaces = protocol::read_bool(protocol::member(opts, "insertSpaces"))) options.insert_spaces = *spaces;
  const auto edit = server::on_type_formatting(ctx.core, *uri, position.value().line, trigger, options);
  if (!edit) return invalid_request("Document not open: " + *uri);
  return HandlerOutcome::of(protocol::indent_edits_json(*edit));
}

HandlerOutcome handle_inline_value_dispatch(RequestContext& ctx, HandlerArgs args) {
  const json* params = params_of(args);
  if (!params) return HandlerOutcome::of(json::array());
  const auto uri = protocol::text_document_uri(params);
  if (!uri) return missing_uri();
  const auto range = req_range(params);
  if (!range) return HandlerOutcome::fail(range.error());
  std::optional<base::WirePosition> stopped;
  if (const json* end = protocol::member_at(params, {"context", "stoppedLocation", "end"})) {
    const auto line = protocol::read_u32(protocol::member(end, "line"));
    const auto character = protocol::read_u32(protocol::member(end, "character"));
    if (line) stopped = base::WirePosition{*line, character.value_or(std::numeric_limits<std::uint32_t>::max())};
  }
  return HandlerOutcome::of(
      protocol::inline_values_json(server::inline_values(ctx.core, *uri, range.value(), stopped)));
}

} // namespace vandrel::lsp
