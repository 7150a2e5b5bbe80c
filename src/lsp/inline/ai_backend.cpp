// The connection's AI completion back end, rebuilt by the core from the
// settings and the key's variable (server/features/inline_completion.cpp).
#include "lsp/server/lsp_server.hpp"
#include "server/core.hpp"

namespace vandrel::lsp {

void LspServer::refresh_ai_backend() { refresh_ai_backend(config::Environment::from_process()); }

void LspServer::refresh_ai_backend(const config::Environment& env) { core->rebuild_ai_backend(env); }

} // namespace vandrel::lsp
