// The defaults each runtime mode selects.
#include "lsp/server/runtime_tuning.hpp"

namespace vandrel::lsp {

RuntimeTuning runtime_tuning_defaults(RuntimeMode mode) {
  if (mode == RuntimeMode::E2e) return RuntimeTuning{0, RuntimeMode::E2e, DiagnosticMode::SyntaxOnly, false, false};
  return RuntimeTuning{};
}

} // namespace vandrel::lsp
