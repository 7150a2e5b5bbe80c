// The analyses' records that headers pass by reference only, declared here
// so such a header need not include the parser's tree or the analyses.
#pragma once

namespace vandrel::parser { class Node; }
namespace vandrel::semantic {
struct ScopeIssue;
class SymbolTable;
} // namespace vandrel::semantic
