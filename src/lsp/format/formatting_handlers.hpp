// The formatting requests: "textDocument/formatting", "rangeFormatting" and
// "rangesFormatting". Each builds its formatter from the current settings,
// formats the open document's text and answers LSP TextEdits. They run as
// reads; the open-document map stays locked while the document is
// formatted (perltidy included), and the settings are read before it, so
// no lock is ever taken inside the map's.
#pragma once

#include <string>

#include "base/result.hpp"
#include "config/settings/normalizers.hpp"
#include "ide/format/code_formatter.hpp"
#include "ide/format/perltidy_config.hpp"
#include "lsp/dispatch/handler.hpp"
#include "lsp/protocol/formatting.hpp"

namespace vandrel::lsp {

// The formatter settings of this request: the "profile" setting when it is
// not blank, else the profile discovered for the workspace root; every
// number and flag as set. Takes the settings lock, then the profile slot's.
ide::format::PerlTidyConfig build_perltidy_config(LspServer& server);
config::FormatterMode formatter_mode(LspServer& server);

// The edits of a request, in list order ([] when formatting is off, the
// params are absent or the engine refuses the text early), or its error.
using FormattingAnswer = base::Result<std::vector<protocol::TextEdit>, JsonRpcError>;

FormattingAnswer handle_formatting_dispatch(LspServer& server, const protocol::DocumentFormattingParams& params);
FormattingAnswer handle_range_formatting_dispatch(LspServer& server,
                                                  const protocol::DocumentRangeFormattingParams& params);
FormattingAnswer handle_ranges_formatting_dispatch(LspServer& server,
                                                   const protocol::DocumentRangesFormattingParams& params);

} // namespace vandrel::lsp
