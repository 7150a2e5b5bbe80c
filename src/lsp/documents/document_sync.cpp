// Connects the core's document synchronisation to this connection: the
// streamed inline completions a change makes stale, the generation lookup
// the scheduler reads, the user's messages the features send, and the
// publisher of full diagnostics.
#include "lsp/documents/document_sync.hpp"

#include "base/uri_key.hpp"
#include "lsp/diagnostics/publish_diagnostics.hpp"
#include "lsp/server/lsp_server.hpp"
#include "lsp/workspace/workspace_services.hpp"

namespace vandrel::lsp {

void install_document_sync(LspServer& server) {
  LspServer* self = &server;
  server::CoreCallbacks callbacks;
  // A change stops the streams started at older versions of the document,
  // under every key form of its URI; one without a version stops them all.
  callbacks.document_changed = [self](const std::string& uri, std::optional<std::int64_t> version) {
    for (const std::string& key : base::uri_key_variants(uri)) {
      if (version) self->stream_sessions.cancel_before_version(key, *version);
      else self->stream_sessions.cancel_for_uri(key);
    }
  };
  callbacks.show_message = [self](int type, const std::string& text) { show_message(*self, type, text); };
  callbacks.log_message = [self](const std::string& text) { log_message(*self, text); };
  server.core->set_callbacks(std::move(callbacks));

  std::shared_ptr<server::Core> core = server.core;
  server.set_generation_lookup([core](std::string_view uri) { return core->document_generation(uri); });
  install_diagnostics_publisher(server);
}

} // namespace vandrel::lsp
