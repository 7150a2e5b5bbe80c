// The syntax-only diagnostics of the `--diagnostic-mode syntax-only`
// server: the stored parse errors alone, each "PL001", severity 1, source
// "vandrel", one UTF-16 unit wide. No tree, no lint. Pure.
#pragma once

#include <string_view>
#include <vector>

#include "base/line_starts_cache.hpp"
#include "lsp/protocol/pull_diagnostics.hpp"
#include "parser/syntax/parse_error.hpp"

namespace vandrel::lsp {

std::vector<protocol::LspDiagnostic> syntax_only_lsp_diagnostics(const std::vector<parser::ParseError>& errors,
                                                                 std::string_view text,
                                                                 const base::LineStartsCache& lines);

} // namespace vandrel::lsp
