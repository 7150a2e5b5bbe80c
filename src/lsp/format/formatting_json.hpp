// The protocol side of formatting: the request's "options" read into
// `FormattingOptions`, edits written as LSP TextEdits, and formatter errors
// as JSON-RPC errors. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ide/format/formatting_types.hpp"
#include "ide/format/perltidy_runner.hpp"
#include "lsp/protocol/json_rpc.hpp"

namespace vandrel::lsp {

// None when `options` is absent or cannot be read as the record: "tabSize"
// an integer, "insertSpaces" a boolean, the three flags booleans or null;
// other keys are ignored. A tab size outside 1-64 is taken as the nearest
// bound, with a log line: a client's 10^9 must not make the formatter build
// lines of a billion blanks.
std::optional<ide::format::FormattingOptions> parse_formatting_options(const nlohmann::json* options);
// The request's options, or the defaults (4, spaces, no flags) when they
// cannot be read: nothing of a faulty object survives.
ide::format::FormattingOptions read_formatting_options(const nlohmann::json* options);

// Numeric formatting settings are clamped to these ranges (columns).
inline constexpr std::uint32_t kMinTabSize = 1;
inline constexpr std::uint32_t kMaxTabSize = 64;
inline constexpr std::uint32_t kMaxIndentColumns = 64;
inline constexpr std::uint32_t kMaxLineLength = 10000;
// `value` within [lo, hi]; out of range gives the nearest bound and a log
// line naming the setting.
std::uint32_t clamp_formatting_number(std::string_view name, std::int64_t value, std::uint32_t lo, std::uint32_t hi);

// [{"newText", "range": {"start", "end"}}...] in list order.
nlohmann::json edits_json(const std::vector<ide::format::FormatTextEdit>& edits);

// -32603, "{label}: {error's text}", data {"error_kind": kind}.
JsonRpcError formatting_error_to_rpc(const std::string& label, const ide::format::FormattingError& error);

} // namespace vandrel::lsp
