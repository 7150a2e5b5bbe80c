// The formatting requests: "textDocument/formatting", "rangeFormatting" and
// "rangesFormatting". Params read into records, one call on the core, its
// edits answered as LSP TextEdits. The work is the core's
// (server/features/formatting.cpp).
#pragma once

#include <vector>

#include "base/result.hpp"
#include "lsp/dispatch/handler.hpp"
#include "lsp/protocol/formatting.hpp"

namespace vandrel::lsp {

// The edits of a request, in list order ([] when formatting is off, the
// params are absent or the engine refuses the text), or its error.
using FormattingAnswer = base::Result<std::vector<protocol::TextEdit>, JsonRpcError>;

FormattingAnswer on_formatting(RequestContext& ctx, const protocol::DocumentFormattingParams& params);
FormattingAnswer on_range_formatting(RequestContext& ctx, const protocol::DocumentRangeFormattingParams& params);
FormattingAnswer on_ranges_formatting(RequestContext& ctx, const protocol::DocumentRangesFormattingParams& params);

} // namespace vandrel::lsp
