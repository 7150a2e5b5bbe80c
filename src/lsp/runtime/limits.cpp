// The one limits record of the process.
#include "lsp/runtime/limits.hpp"

namespace vandrel::lsp {

const LspLimits& lsp_limits() {
  static const LspLimits limits;
  return limits;
}

} // namespace vandrel::lsp
