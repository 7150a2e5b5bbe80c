// Protocol handlers of text-document and notebook synchronisation and of the
// client-sent `workspace/applyEdit`: JSON in, the store's operations, and the
// publications they ask for sent out. The notifications run one at a time on
// the mutation worker; `workspace/applyEdit` runs as a read and is
// serialised with them by the store's writer lock.
#pragma once

#include "lsp/dispatch/handler.hpp"

namespace vandrel::lsp {

HandlerFunction handle_did_open_dispatch;
HandlerFunction handle_did_change_dispatch;
HandlerFunction handle_did_close_dispatch;
HandlerFunction handle_did_save_dispatch;
HandlerFunction handle_will_save_dispatch;
HandlerFunction handle_will_save_wait_until_dispatch;
HandlerFunction handle_apply_edit_dispatch;
HandlerFunction handle_notebook_did_open_dispatch;
HandlerFunction handle_notebook_did_change_dispatch;
HandlerFunction handle_notebook_did_save_dispatch;
HandlerFunction handle_notebook_did_close_dispatch;

} // namespace vandrel::lsp
