// Protocol handlers of text-document and notebook synchronisation and of the
// client-sent `workspace/applyEdit`: a record read by the protocol readers
// (protocol/sync_params.hpp), one core call, and the publications its
// outcome asks for sent out. The notifications run one at a time on the
// mutation worker; `workspace/applyEdit` runs as a read and is serialised
// with them by the store's writer lock.
#pragma once

#include "lsp/dispatch/handler.hpp"
#include "lsp/protocol/sync_params.hpp"

namespace vandrel::lsp {

void on_did_open(RequestContext& ctx, const documents::OpenRequest& request);
void on_did_change(RequestContext& ctx, const documents::ChangeRequest& request);
void on_did_close(RequestContext& ctx, const std::string& uri);
void on_did_save(RequestContext& ctx, const std::string& uri);
void on_will_save(RequestContext& ctx, const std::optional<WillSaveParams>& params);
HandlerOutcome on_will_save_wait_until(RequestContext& ctx, const WillSaveWaitUntilParams& params);
HandlerOutcome on_apply_edit(RequestContext& ctx, const ApplyEditParams& params);
HandlerOutcome on_notebook_did_open(RequestContext& ctx, const documents::NotebookOpen& open);
HandlerOutcome on_notebook_did_change(RequestContext& ctx, const documents::NotebookChange& change);
void on_notebook_did_save(RequestContext& ctx, const std::string& notebook_uri);
HandlerOutcome on_notebook_did_close(RequestContext& ctx, const NotebookClose& close);

} // namespace vandrel::lsp
