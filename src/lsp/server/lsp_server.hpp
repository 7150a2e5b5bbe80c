// The per-connection server state: the protocol-free core (documents,
// caches, indexes, configuration) and the protocol state of the connection
// (`Session`). No lock of it is public. Teardown stops the workspace
// services, then closes the outbound channel and waits for the writer, so
// queued answers are written.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/cancel_token.hpp"
#include "config/store/config_store.hpp"
#include "lsp/protocol/json_rpc.hpp"
#include "lsp/server/session.hpp"
#include "server/core.hpp"

namespace vandrel::base { class ThreadPool; }
namespace vandrel::ide::inline_completion { class InlineCompletionBackend; }
namespace vandrel::parser { class Node; }

namespace vandrel::lsp {

class ProviderDecisions;
class SettledPublication; // lsp/diagnostics/settled_publication.hpp
std::shared_ptr<ProviderDecisions> make_provider_decisions(bool recording); // lsp/server/provider_decisions.hpp

// One connection: the protocol-free core (documents, caches, indexes,
// configuration) composed with the connection's protocol state (`Session`,
// which it is), the workspace services that talk to the client, and the
// router. Handlers receive it; new code reads documents through `core` and
// protocol state through the `Session` part.
class LspServer : public Session, public std::enable_shared_from_this<LspServer> {
 public:
  // Starts nothing: the caller owns the writer thread it hands over.
  LspServer(RuntimeTuning tuning, OutboundSender outbound, std::optional<std::thread> writer_thread);
  ~LspServer();
  LspServer(const LspServer&) = delete;
  LspServer& operator=(const LspServer&) = delete;

  // The protocol-free core: documents, caches, indexes and configuration.
  const std::shared_ptr<server::Core> core;
  // Shorthand for the core's configuration, which the handlers reach most.
  const std::shared_ptr<config::ConfigStore> config = core->config();
  // Held while a computed diagnostic set is checked against its document's
  // generation and queued, and while a close queues its empty list (after
  // the close moved the generation on): a set computed before a close never
  // reaches the editor after the close's empty list.
  std::unique_lock<std::mutex> hold_publication_order() { return std::unique_lock(publication_order_); }
  // The pushed sets to publish again once the index has settled; its gate
  // is closed first in teardown.
  const std::shared_ptr<SettledPublication> settled_publication;
  // Each provider's latest decision receipt.
  const std::shared_ptr<ProviderDecisions> provider_decisions =
      make_provider_decisions(tuning.record_provider_decisions);

  // Routes one message; absent for notifications and unanswered messages.
  std::optional<JsonRpcResponse> handle_request(JsonRpcRequest request);

  // The perltidy profile of the workspace root (kept by the core).
  std::optional<std::string> perltidy_profile_path() const { return core->perltidy_profile_path(); }
  void set_perltidy_profile_path(std::optional<std::string> path) { core->set_perltidy_profile_path(std::move(path)); }

  // Rebuilds the AI completion back end from a copy of the AI settings and
  // the API-key variables (of the process, or `env`) and hands it to the
  // core: none when completion is off or no key is set (a warning). Never fails.
  void refresh_ai_backend();
  void refresh_ai_backend(const config::Environment& env);
  // The current back end, or none; the caller holds it for its exchange.
  std::shared_ptr<ide::inline_completion::InlineCompletionBackend> ai_backend() const { return core->ai_backend(); }

 private:
  std::unique_ptr<server::PerDocumentCache> stream_session_eviction_;
  std::mutex publication_order_;
};

} // namespace vandrel::lsp
