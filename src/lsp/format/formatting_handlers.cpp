// The three formatting requests.
#include "lsp/format/formatting_handlers.hpp"

#include <cstdint>
#include <limits>
#include <optional>

#include <spdlog/spdlog.h>

#include "base/text.hpp"
#include "documents/document_store.hpp"
#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/runtime/limits.hpp"
#include "lsp/server/lsp_server.hpp"

namespace vandrel::lsp {

using ide::format::CodeFormatter;
using ide::format::PerlTidyConfig;
using protocol::clamp_formatting_number;
using protocol::kMaxIndentColumns;
using protocol::kMaxLineLength;

namespace {

#define FORMATTING_TARGET "[vandrel::runtime::language::formatting] "

const FormattingAnswer kNoEdits = std::vector<protocol::TextEdit>{};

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

JsonRpcError formatting_error_to_rpc(const std::string& label, const ide::format::FormattingError& error) {
  return protocol::formatting_error(label, error.kind_label(), error.display());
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
base::Result<documents::SharedSnapshot, FormattingAnswer> text_to_format(LspServer& server, const std::string& uri,
                                                                       const char* what) {
  const config::FormatterMode mode = formatter_mode(server);
  documents::SharedSnapshot doc = server.documents->snapshot(uri);
  if (!doc) return base::Err(FormattingAnswer(base::Err(not_open(uri))));
  if (auto reason = early_refusal(*doc, mode)) {
    spdlog::info(FORMATTING_TARGET "{} skipped for {}: {}", what, uri, *reason);
    return base::Err(kNoEdits);
  }
  return doc;
}

} // namespace

PerlTidyConfig build_perltidy_config(LspServer& server) {
  return server.config->with_server_config([&](const config::ServerConfig& c) {
    PerlTidyConfig p;
    if (c.formatting_profile && !base::trim_unicode_white_space(*c.formatting_profile).empty()) {
      p.profile = c.formatting_profile;
    } else {
      p.profile = server.perltidy_profile_path();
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

namespace {

// The document a request names, or its answer before any work: [] while
// formatting is off or without params, -32602 without a URI.
base::Result<std::string, FormattingAnswer> requested_uri(LspServer& server,
                                                          const protocol::DocumentFormattingParams& params) {
  if (!formatting_switched_on(server) || !params.given) return base::Err(kNoEdits);
  if (!params.uri) return base::Err(FormattingAnswer(base::Err(invalid_params(protocol::kMissingUriMessage))));
  return *params.uri;
}

// The engine's edits in protocol form, or its failure as -32603 (logged).
FormattingAnswer edits_answer(const CodeFormatter::Edits& edits, const char* what, const std::string& label) {
  if (!edits) {
    spdlog::warn(FORMATTING_TARGET "{} error error={}", what, edits.error().display());
    return base::Err(formatting_error_to_rpc(label, edits.error()));
  }
  return protocol::text_edits_of(edits.value());
}

// The formatter and the document for one request, built in this order; a
// document that cannot be formatted answers before a formatter that cannot
// be built.
struct FormatWork {
  CodeFormatter formatter;
  documents::SharedSnapshot doc;
};

base::Result<FormatWork, FormattingAnswer> format_work(LspServer& server, const std::string& uri, const char* what,
                                                       const std::string& label) {
  auto formatter = build_formatter(server, label);
  auto text = text_to_format(server, uri, what);
  if (!text) return base::Err(std::move(text.error()));
  if (!formatter) return base::Err(FormattingAnswer(base::Err(formatter.error())));
  return FormatWork{std::move(formatter.value()), std::move(text.value())};
}

} // namespace

FormattingAnswer handle_formatting_dispatch(LspServer& server, const protocol::DocumentFormattingParams& params) {
  auto requested = requested_uri(server, params);
  if (!requested) return requested.error();
  const std::string& uri = requested.value();
  if (params.version && !server.documents->ensure_latest(uri, *params.version))
    return base::Err(JsonRpcError{documents::kContentModifiedCode, std::string(documents::kDocumentChangedMessage), {}});
  spdlog::debug(FORMATTING_TARGET "Formatting document uri={}", uri);
  const std::string label = "Formatting failed";
  auto work = format_work(server, uri, "Formatting", label);
  if (!work) return work.error();
  return edits_answer(work.value().formatter.format_document(work.value().doc->text, params.options), "Formatting",
                      label);
}

FormattingAnswer handle_range_formatting_dispatch(LspServer& server,
                                                  const protocol::DocumentRangeFormattingParams& params) {
  auto requested = requested_uri(server, params.document);
  if (!requested) return requested.error();
  const std::string& uri = requested.value();
  if (!params.range) return base::Err(params.range.error());
  spdlog::debug(FORMATTING_TARGET "Formatting range in document uri={}", uri);
  const std::string label = "Range formatting failed";
  auto work = format_work(server, uri, "Range formatting", label);
  if (!work) return work.error();
  return edits_answer(work.value().formatter.format_range(work.value().doc->text,
                                                          protocol::format_range_of(params.range.value()),
                                                          params.document.options),
                      "Range formatting", label);
}

FormattingAnswer handle_ranges_formatting_dispatch(LspServer& server,
                                                   const protocol::DocumentRangesFormattingParams& params) {
  auto requested = requested_uri(server, params.document);
  if (!requested) return requested.error();
  const std::string& uri = requested.value();
  if (!params.ranges) return base::Err(invalid_params("Missing required parameter: ranges"));
  const auto& ranges = *params.ranges;
  if (ranges.empty()) return kNoEdits;
  spdlog::debug(FORMATTING_TARGET "Formatting ranges in document count={} uri={}", ranges.size(), uri);
  auto work = format_work(server, uri, "Range formatting", "Range formatting failed");
  if (!work) return work.error();
  std::vector<protocol::TextEdit> all;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (!ranges[i]) return base::Err(ranges[i].error());
    // Every range sees the text as received: earlier ranges' edits are not applied.
    auto edits = work.value().formatter.format_range(work.value().doc->text,
                                                     protocol::format_range_of(ranges[i].value()),
                                                     params.document.options);
    if (!edits) {
      spdlog::warn(FORMATTING_TARGET "Range formatting error idx={} error={}", i, edits.error().display());
      return base::Err(
          formatting_error_to_rpc("Range formatting failed for range " + std::to_string(i), edits.error()));
    }
    for (auto& edit : protocol::text_edits_of(edits.value())) all.push_back(std::move(edit));
  }
  return all;
}

} // namespace vandrel::lsp
