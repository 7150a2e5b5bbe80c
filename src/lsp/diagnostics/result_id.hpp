// The result identifier of pulled diagnostics, as the core computes it.
#pragma once

#include "server/features/diagnostics.hpp"

namespace vandrel::lsp {

using server::diagnostic_result_id;

} // namespace vandrel::lsp
