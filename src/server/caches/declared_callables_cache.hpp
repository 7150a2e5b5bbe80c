// The subs and methods each open document declares with a signature, read
// from the whole tree once per parse: the inlay-hint requests of one version
// share them, so a viewport's hints walk only what reaches the viewport.
#pragma once

#include "ide/hints/inlay_hints.hpp"
#include "server/caches/tree_keyed_cache.hpp"

namespace vandrel::server {

class DeclaredCallablesCache final : public TreeKeyedCache<ide::hints::DeclaredCallables> {};

} // namespace vandrel::server
