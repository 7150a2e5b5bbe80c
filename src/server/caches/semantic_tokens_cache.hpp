// The encoded semantic tokens of each open document, computed once per
// parse: the full and range requests of one version share them.
#pragma once

#include <vector>

#include "ide/tokens/legend.hpp"
#include "server/caches/tree_keyed_cache.hpp"

namespace vandrel::server {

class SemanticTokensCache final : public TreeKeyedCache<std::vector<ide::tokens::EncodedToken>> {
 public:
  using Tokens = Value;
};

} // namespace vandrel::server
