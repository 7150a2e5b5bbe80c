// The three formatting requests.
#include "lsp/format/formatting_handlers.hpp"

#include <cstdint>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "documents/document_store.hpp"
#include "lsp/documents/sync_params.hpp"
#include "lsp/format/formatting_json.hpp"
#include "lsp/protocol/errors.hpp"
#include "lsp/runtime/limits.hpp"
#include "lsp/server/lsp_server.hpp"

namespace vandrel::lsp {

using nlohmann::json;
using ide::format::CodeFormatter;
using ide::format::FormatRange;
using ide::format::FormatTextEdit;
using ide::format::PerlTidyConfig;

namespace {

#define FORMATTING_TARGET "[vandrel::runtime::language::formatting] "

const json* format_params_of(const HandlerArgs& args) { return args.params ? args.params.get() : nullptr; }

// The switch and mode test every request starts with.
bool formatting_switched_on(LspServer& server) {
  return server.config->with_server_config([](const config::ServerConfig& c) {
    return c.formatting_enabled && c.formatting_engine != config::FormatterMode::Off;
  });
}

// The settings' formatter, or the error that answers the request when it
// cannot be built (a zero time-out).
base::Result<CodeFormatter, JsonRpcError> build_formatter(LspServer& server, const std::string& label) {
  PerlTidyConfig config = build_perltidy_config(server);
  auto formatter = CodeFormatter::with_config_and_mode(std::move(config), formatter_mode(server));
  if (!formatter) return base::Err(internal_error(label + ": " + formatter.error()));
  return std::move(formatter.value());
}

JsonRpcError not_open(const std::string& uri) {
  return {error_code::InvalidRequest, "Document not open: " + uri, {}};
}

// What the native engine's guards would refuse anyway, told without running
// it: a text over the parse limit (the server never parses it, and the engine
// would parse it twice only to give up), or one whose stored parse already
// has errors (the engine's parse check refuses those). Perltidy judges for
// itself.
std::optional<std::string> early_refusal(const documents::DocumentSnapshot& doc, config::FormatterMode mode) {
  if (mode != config::FormatterMode::Native && mode != config::FormatterMode::Compat) return std::nullopt;
  const auto limit = static_cast<std::size_t>(lsp_limits().max_parse_document_bytes);
  if (doc.text.size() > limit)
    return std::to_string(doc.text.size()) + " bytes exceeds the " + std::to_string(limit) + " byte parse limit";
  if (!doc.parse_errors.empty()) return std::string("the document does not parse cleanly");
  return std::nullopt;
}

// The document to format, as a snapshot the engine works on without any
// lock; or the answer when the document is not open or refused early.
base::Result<documents::SharedSnapshot, HandlerOutcome> text_to_format(LspServer& server, const std::string& uri,
                                                                       const char* what) {
  const config::FormatterMode mode = formatter_mode(server);
  documents::SharedSnapshot doc = server.documents->snapshot(uri);
  if (!doc) return base::Err(HandlerOutcome::fail(not_open(uri)));
  if (auto reason = early_refusal(*doc, mode)) {
    spdlog::info(FORMATTING_TARGET "{} skipped for {}: {}", what, uri, *reason);
    return base::Err(HandlerOutcome::of(json::array()));
  }
  return doc;
}

// One field of a "ranges" element: a non-negative integer up to u32::MAX.
base::Result<std::uint32_t, JsonRpcError> range_field(const json& element, const char* pointer, std::size_t index,
                                                      const char* name) {
  const json* value = nullptr;
  try {
    const json::json_pointer ptr(pointer);
    if (element.contains(ptr)) value = &element.at(ptr);
  } catch (const json::exception&) {
    value = nullptr;
  }
  const std::string where = "ranges[" + std::to_string(index) + "]." + name;
  if (value && value->is_number_unsigned()) {
    const auto v = value->get<std::uint64_t>();
    if (v > std::numeric_limits<std::uint32_t>::max()) return base::Err(invalid_params(where + " exceeds u32::MAX"));
    return static_cast<std::uint32_t>(v);
  }
  if (value && value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    const auto v = value->get<std::int64_t>();
    if (v > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
      return base::Err(invalid_params(where + " exceeds u32::MAX"));
    return static_cast<std::uint32_t>(v);
  }
  return base::Err(invalid_params("Missing " + where));
}

base::Result<FormatRange, JsonRpcError> read_ranges_element(const json& element, std::size_t index) {
  FormatRange range;
  struct Field {
    const char* pointer;
    const char* name;
    std::uint32_t FormatRange::*slot;
  };
  static constexpr Field kFields[] = {{"/start/line", "start.line", &FormatRange::start_line},
                                      {"/start/character", "start.character", &FormatRange::start_character},
                                      {"/end/line", "end.line", &FormatRange::end_line},
                                      {"/end/character", "end.character", &FormatRange::end_character}};
  for (const auto& field : kFields) {
    auto value = range_field(element, field.pointer, index, field.name);
    if (!value) return base::Err(value.error());
    range.*field.slot = value.value();
  }
  return range;
}

} // namespace

PerlTidyConfig build_perltidy_config(LspServer& server) {
  return server.config->with_server_config([&](const config::ServerConfig& c) {
    PerlTidyConfig p;
    if (c.formatting_profile && !config::trim_text(*c.formatting_profile).empty()) {
      p.profile = c.formatting_profile;
    } else {
      std::lock_guard lock(server.perltidy_profile_path_mu);
      p.profile = server.perltidy_profile_path;
    }
    // Settings reach perltidy's command line and the native style: a sane
    // range, whatever the settings say.
    const auto clamp = [](std::string_view name, const std::optional<std::uint32_t>& v, std::uint32_t hi) {
      return v ? std::optional<std::uint32_t>(clamp_formatting_number(name, *v, 0, hi)) : std::nullopt;
    };
    p.maximum_line_length = clamp("maximumLineLength", c.formatting_maximum_line_length, kMaxLineLength);
    p.indent_columns = clamp("indentColumns", c.formatting_indent_columns, kMaxIndentColumns);
    p.block_comment_indentation =
        clamp("blockCommentIndentation", c.formatting_block_comment_indentation, kMaxIndentColumns);
    p.timeout_secs = c.formatting_timeout_secs;
    p.tabs = c.formatting_tabs;
    p.opening_brace_on_new_line = c.formatting_opening_brace_on_new_line;
    p.cuddled_else = c.formatting_cuddled_else;
    p.space_after_keyword = c.formatting_space_after_keyword;
    p.add_trailing_commas = c.formatting_add_trailing_commas;
    p.vertical_alignment = c.formatting_vertical_alignment;
    p.extra_args = c.formatting_extra_args;
    return p;
  });
}

config::FormatterMode formatter_mode(LspServer& server) {
  return server.config->with_server_config([](const config::ServerConfig& c) { return c.formatting_engine; });
}

HandlerOutcome handle_formatting_dispatch(LspServer& server, HandlerArgs args) {
  if (!formatting_switched_on(server)) return HandlerOutcome::of(json::array());
  const json* params = format_params_of(args);
  if (!params) return HandlerOutcome::of(json::array());
  auto uri = text_document_uri(params);
  if (!uri) return HandlerOutcome::fail(invalid_params(kMissingUriMessage));
  if (auto version = json_i32(json_member(json_member(params, "textDocument"), "version"))) {
    if (!server.documents->ensure_latest(*uri, *version))
      return HandlerOutcome::fail(
          {documents::kContentModifiedCode, std::string(documents::kDocumentChangedMessage), {}});
  }
  const auto options = read_formatting_options(json_member(params, "options"));
  spdlog::debug(FORMATTING_TARGET "Formatting document uri={}", *uri);
  const std::string label = "Formatting failed";
  auto formatter = build_formatter(server, label);

  auto text = text_to_format(server, *uri, "Formatting");
  if (!text) return text.error();
  if (!formatter) return HandlerOutcome::fail(formatter.error());
  auto edits = formatter.value().format_document(text.value()->text, options);
  if (!edits) {
    spdlog::warn(FORMATTING_TARGET "Formatting error error={}", edits.error().display());
    return HandlerOutcome::fail(formatting_error_to_rpc(label, edits.error()));
  }
  return HandlerOutcome::of(edits_json(edits.value()));
}

HandlerOutcome handle_range_formatting_dispatch(LspServer& server, HandlerArgs args) {
  if (!formatting_switched_on(server)) return HandlerOutcome::of(json::array());
  const json* params = format_params_of(args);
  if (!params) return HandlerOutcome::of(json::array());
  auto uri = text_document_uri(params);
  if (!uri) return HandlerOutcome::fail(invalid_params(kMissingUriMessage));
  auto range = req_range(params);
  if (!range) return HandlerOutcome::fail(range.error());
  const auto options = read_formatting_options(json_member(params, "options"));
  spdlog::debug(FORMATTING_TARGET "Formatting range in document uri={}", *uri);
  const std::string label = "Range formatting failed";
  auto formatter = build_formatter(server, label);

  auto text = text_to_format(server, *uri, "Range formatting");
  if (!text) return text.error();
  if (!formatter) return HandlerOutcome::fail(formatter.error());
  const auto& r = range.value();
  auto edits = formatter.value().format_range(
      text.value()->text, FormatRange{r.start_line, r.start_character, r.end_line, r.end_character}, options);
  if (!edits) {
    spdlog::warn(FORMATTING_TARGET "Range formatting error error={}", edits.error().display());
    return HandlerOutcome::fail(formatting_error_to_rpc(label, edits.error()));
  }
  return HandlerOutcome::of(edits_json(edits.value()));
}

HandlerOutcome handle_ranges_formatting_dispatch(LspServer& server, HandlerArgs args) {
  if (!formatting_switched_on(server)) return HandlerOutcome::of(json::array());
  const json* params = format_params_of(args);
  if (!params) return HandlerOutcome::of(json::array());
  auto uri = text_document_uri(params);
  if (!uri) return HandlerOutcome::fail(invalid_params(kMissingUriMessage));
  const auto options = read_formatting_options(json_member(params, "options"));
  const json* ranges = json_member(params, "ranges");
  if (!ranges || !ranges->is_array()) return HandlerOutcome::fail(invalid_params("Missing required parameter: ranges"));
  if (ranges->empty()) return HandlerOutcome::of(json::array());
  spdlog::debug(FORMATTING_TARGET "Formatting ranges in document count={} uri={}", ranges->size(), *uri);
  auto formatter = build_formatter(server, "Range formatting failed");

  auto text = text_to_format(server, *uri, "Range formatting");
  if (!text) return text.error();
  if (!formatter) return HandlerOutcome::fail(formatter.error());
  std::vector<FormatTextEdit> all;
  for (std::size_t i = 0; i < ranges->size(); ++i) {
    auto range = read_ranges_element((*ranges)[i], i);
    if (!range) return HandlerOutcome::fail(range.error());
    // Every range sees the text as received: earlier ranges' edits are not applied.
    auto edits = formatter.value().format_range(text.value()->text, range.value(), options);
    if (!edits) {
      spdlog::warn(FORMATTING_TARGET "Range formatting error idx={} error={}", i, edits.error().display());
      return HandlerOutcome::fail(
          formatting_error_to_rpc("Range formatting failed for range " + std::to_string(i), edits.error()));
    }
    for (auto& edit : edits.value()) all.push_back(std::move(edit));
  }
  return HandlerOutcome::of(edits_json(all));
}

} // namespace vandrel::lsp
