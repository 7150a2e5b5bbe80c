// The protocol side of formatting: the request's "options" read into
// `FormattingOptions`, edits written as LSP TextEdits, and formatter errors
// as JSON-RPC errors. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ide/format/formatting_types.hpp"
#include "ide/format/perltidy_runner.hpp"
#include "lsp/protocol/json_rpc.hpp"

namespace vandrel::lsp {

// None when `options` is absent or cannot be read as the record: "tabSize"
// a non-negative integer up to 4294967295, "insertSpaces" a boolean, the
// three flags booleans or null; other keys are ignored.
std::optional<ide::format::FormattingOptions> parse_formatting_options(const nlohmann::json* options);
// The request's options, or the defaults (4, spaces, no flags) when they
// cannot be read: nothing of a faulty object survives.
ide::format::FormattingOptions read_formatting_options(const nlohmann::json* options);

// [{"newText", "range": {"start", "end"}}...] in list order.
nlohmann::json edits_json(const std::vector<ide::format::FormatTextEdit>& edits);

// -32603, "{label}: {error's text}", data {"error_kind": kind}.
JsonRpcError formatting_error_to_rpc(const std::string& label, const ide::format::FormattingError& error);

} // namespace vandrel::lsp
