// The editor-feature requests: code lenses and their resolve, document
// links and their resolve, highlights, colours and presentations, selection
// ranges, linked editing ranges, on-type formatting and inline values.
// Each reads its params (lsp/protocol/editor_params.hpp), makes one call on
// the core (server/features/editor.hpp) and writes the answer
// (lsp/protocol/editor_features.hpp). Whether a feature is advertised is
// the route's gate.
#pragma once

#include "lsp/dispatch/handler.hpp"

namespace vandrel::lsp {

HandlerFunction handle_code_lens_dispatch;
HandlerFunction handle_code_lens_resolve_dispatch;
HandlerFunction handle_document_links_dispatch;
HandlerFunction handle_document_link_resolve_dispatch;
HandlerFunction handle_document_highlight_dispatch;
HandlerFunction handle_document_color_dispatch;
HandlerFunction handle_color_presentation_dispatch;
HandlerFunction handle_selection_range_dispatch;
HandlerFunction handle_linked_editing_range_dispatch;
HandlerFunction handle_on_type_formatting_dispatch;
HandlerFunction handle_inline_value_dispatch;

} // namespace vandrel::lsp
