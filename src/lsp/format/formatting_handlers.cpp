// The three formatting requests.
#include "lsp/format/formatting_handlers.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include <spdlog/spdlog.h>

#include "base/text.hpp"
#include "documents/document_store.hpp"
#include "lsp/format/formatting_notices.hpp"
#include "lsp/protocol/errors.hpp"
#include "lsp/protocol/reader.hpp"
#include "lsp/runtime/limits.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/workspace/workspace_services.hpp"

namespace vandrel::lsp {

using ide::format::CodeFormatter;
using ide::format::FormatDiagnostic;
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
  if (formatter.value().mode() == config::FormatterMode::External) {
    // Options are written for the perltidy that is installed: what it
    // cannot take is left out, and the log says so once.
    const auto& provider = formatter.value().provider();
    const auto release = server.formatting_notices->perltidy_release(provider);
    formatter.value().set_perltidy_release(release);
    if (provider.config)
      for (const auto& line : ide::format::perltidy_settings_left_out(*provider.config, release))
        if (server.formatting_notices->first_log(line)) spdlog::info(FORMATTING_TARGET "{}", line);
  }
  return std::move(formatter.value());
}

// The last segment of a URI's path, as the editor shows the file.
std::string file_name(std::string_view uri) {
  const std::size_t slash = uri.find_last_of('/');
  return std::string(slash == std::string_view::npos ? uri : uri.substr(slash + 1));
}

// The first time a document is refused while open, the user is told what
// stopped the native engine and what formats everything; later refusals
// only reach the log. An empty answer alone reads as "already formatted".
void tell_refusal(LspServer& server, const std::string& uri, std::string_view what) {
  spdlog::info(FORMATTING_TARGET "Native formatting refused {}: {}", uri, what);
  const std::string text = "Native formatting left " + file_name(uri) + " unchanged: " + std::string(what) +
                           ". Set \"perl.formatting.engine\" to \"perltidy\" to format everything.";
  if (server.formatting_notices->first_for_document(uri, "native-refusal")) show_message(server, 3, text);
  else log_message(server, text);
}

std::string line_text(const std::optional<ide::format::TextRange>& range) {
  return range ? " on line " + std::to_string(range->start_line + 1) : std::string();
}

// What the user is told a refusal was about.
std::string refusal_reason(const FormatDiagnostic& refusal) {
  if (!refusal.construct.empty()) {
    const std::string& c = refusal.construct;
    return "it does not yet reformat code holding " + std::string(c == "POD" ? "" : "a ") + c + " (the first is" +
           line_text(refusal.range) + ")";
  }
  if (refusal.code == "native.format.parse_error")
    return "it does not parse cleanly (the first error is" + line_text(refusal.range) + ")";
  return "its output would not have parsed as the input does";
}

// A failed perltidy run answers the request with its error; the user is
// also shown it once per document and failure while the document is open
// (editors often show a failed request only in their log).
void tell_failure(LspServer& server, const std::string& uri, const ide::format::FormattingError& error) {
  const std::string text = "Formatting " + file_name(uri) + " with perltidy failed: " + error.display();
  if (server.formatting_notices->first_for_document(uri, "perltidy-failure:" + error.display()))
    show_message(server, 2, text);
  else log_message(server, text);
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
    return "it is " + std::to_string(doc.text.size()) + " bytes, over the " + std::to_string(limit) +
           " byte parse limit";
  if (!doc.parse_errors.empty()) {
    const std::size_t at = std::min(doc.parse_errors.front().location(), doc.text.size());
    const auto line = std::count(doc.text.begin(), doc.text.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1;
    return "it does not parse cleanly (the first error is on line " + std::to_string(line) + ")";
  }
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
    spdlog::info(FORMATTING_TARGET "{} skipped for {}", what, uri);
    tell_refusal(server, uri, *reason);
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

// The engine's edits in protocol form, or its failure as -32603 (logged and
// shown); a refusal is told.
FormattingAnswer edits_answer(LspServer& server, const std::string& uri, const CodeFormatter::Edits& edits,
                              const FormatDiagnostic& refusal, const char* what, const std::string& label) {
  if (!edits) {
    spdlog::warn(FORMATTING_TARGET "{} error error={}", what, edits.error().display());
    tell_failure(server, uri, edits.error());
    return base::Err(formatting_error_to_rpc(label, edits.error()));
  }
  if (!refusal.code.empty()) tell_refusal(server, uri, refusal_reason(refusal));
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
  FormatDiagnostic refusal;
  const auto edits = work.value().formatter.format_document(work.value().doc->text, params.options, &refusal);
  return edits_answer(server, uri, edits, refusal, "Formatting", label);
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
  FormatDiagnostic refusal;
  const auto edits = work.value().formatter.format_range(
      work.value().doc->text, protocol::format_range_of(params.range.value()), params.document.options, &refusal);
  return edits_answer(server, uri, edits, refusal, "Range formatting", label);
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
  FormatDiagnostic first_refusal;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (!ranges[i]) return base::Err(ranges[i].error());
    // Every range sees the text as received: earlier ranges' edits are not applied.
    FormatDiagnostic refusal;
    auto edits = work.value().formatter.format_range(work.value().doc->text,
                                                     protocol::format_range_of(ranges[i].value()),
                                                     params.document.options, &refusal);
    if (!edits) {
      spdlog::warn(FORMATTING_TARGET "Range formatting error idx={} error={}", i, edits.error().display());
      tell_failure(server, uri, edits.error());
      return base::Err(
          formatting_error_to_rpc("Range formatting failed for range " + std::to_string(i), edits.error()));
    }
    if (first_refusal.code.empty()) first_refusal = std::move(refusal);
    for (auto& edit : protocol::text_edits_of(edits.value())) all.push_back(std::move(edit));
  }
  if (!first_refusal.code.empty()) tell_refusal(server, uri, refusal_reason(first_refusal));
  return all;
}

} // namespace vandrel::lsp
