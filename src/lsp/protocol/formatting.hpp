// The formatting requests' params as records. The params readers never fail: what a request lacks is
// kept as the error it answers with, so that the handler decides when (a
// switched-off formatter answers [] whatever the params).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "lsp/protocol/document_params.hpp"
#include "lsp/protocol/json_rpc.hpp"
#include "lsp/protocol/types.hpp"
#include "server/features/feature_types.hpp"

namespace vandrel::server { struct FormatQuery; }

namespace vandrel::lsp::protocol {

// None when `options` is absent or cannot be read as the record: "tabSize"
// an integer, "insertSpaces" a boolean, the three flags booleans or null;
// other keys are ignored. A tab size outside 1-64 is taken as the nearest
// bound, with a log line: a client's 10^9 must not make the formatter build
// lines of a billion blanks.
std::optional<FormattingOptions> parse_formatting_options(const nlohmann::json* options);

struct DocumentFormattingParams {
  bool given = false;                // the request carried params
  std::optional<std::string> uri;    // textDocument.uri
  std::optional<std::int32_t> version; // textDocument.version, when an i32
  // The request's options, or the defaults (4, spaces, no flags) when they
  // cannot be read: nothing of a faulty object survives.
  FormattingOptions options;
  // Whether "options" was a readable record.
  bool options_readable = false;
};

struct DocumentRangeFormattingParams {
  DocumentFormattingParams document;
  base::Result<Range, JsonRpcError> range = base::Err(JsonRpcError{});
};

struct DocumentRangesFormattingParams {
  DocumentFormattingParams document;
  // None when "ranges" is not an array; else each element or the -32602 it
  // answers with ("Missing ranges[i].start.line", "... exceeds u32::MAX").
  std::optional<std::vector<base::Result<Range, JsonRpcError>>> ranges;
};

DocumentFormattingParams read_document_formatting_params(const nlohmann::json* params);
DocumentRangeFormattingParams read_range_formatting_params(const nlohmann::json* params);
DocumentRangesFormattingParams read_ranges_formatting_params(const nlohmann::json* params);

// The formatting engine's records in protocol coordinates, and back.
ide::format::FormatRange format_range_of(const Range& range);
// Each range of a ranges request as the core takes it: the range, or the
// -32602 it answers with.
std::vector<server::FeatureResult<ide::format::FormatRange>> format_ranges_of(
    const std::vector<base::Result<Range, JsonRpcError>>& ranges);
std::vector<TextEdit> text_edits_of(const std::vector<ide::format::FormatTextEdit>& edits);

// The core's query of a request: none while formatting is off or without
// params (the answer is []), -32602 without a URI.
QueryRead<server::FormatQuery> format_query_of(const DocumentFormattingParams& params, bool formatting_enabled);
// The core's edits as the answer, or its error.
base::Result<std::vector<TextEdit>, JsonRpcError> edits_answer(
    server::FeatureResult<std::vector<ide::format::FormatTextEdit>> edits);

} // namespace vandrel::lsp::protocol
