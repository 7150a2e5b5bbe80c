// The provider's findings of each open document's current parse (dead code
// folded in) and the scope analysis made on the way, kept by the run that
// published or answered a pull for them: a code-action request at that
// version reads the very diagnostics the editor shows instead of making
// them again. A new tree or text misses, as a replaced parse must.
#pragma once

#include <vector>

#include "ide/diagnostics/diagnostic.hpp"
#include "semantic/scope/scope_issue.hpp"
#include "server/caches/tree_keyed_cache.hpp"

namespace vandrel::server {

struct NativeFindings {
  ide::diagnostics::DiagnosticList native;
  std::vector<semantic::ScopeIssue> scope_issues;
};

class NativeFindingsCache final : public TreeKeyedCache<NativeFindings> {};

} // namespace vandrel::server
