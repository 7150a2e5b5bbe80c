/*
 * Keeps one entry per provider: either a receipt normalized when recorded, or a builder whose
 * result is checked and normalized at each read. Recording either kind replaces the provider's
 * whole entry.
 */
#include "lsp/server/provider_decisions.hpp"

#include "lsp/protocol/provider_decision.hpp"

namespace vandrel::lsp {

void ProviderDecisions::record(std::string_view provider, JsonBox receipt) {
  if (!recording_ || !protocol::is_receipt_object(receipt)) return;
  receipt = protocol::normalize_provider_decision_receipt(std::move(receipt));
  std::lock_guard lock(mutex_);
  latest_.insert_or_assign(std::string(provider), Entry{std::move(receipt), nullptr});
}

void ProviderDecisions::record_deferred(std::string_view provider, DeferredReceipt build) {
  if (!recording_ || !build) return;
  // Shared so that a reader can copy the pointer under the lock and still run the builder after a
  // newer record has replaced the entry.
  auto deferred = std::make_shared<const DeferredReceipt>(std::move(build));
  std::lock_guard lock(mutex_);
  latest_.insert_or_assign(std::string(provider), Entry{JsonBox(), std::move(deferred)});
}

JsonBox ProviderDecisions::latest(std::string_view provider) const {
  std::shared_ptr<const DeferredReceipt> deferred;
  {
    std::lock_guard lock(mutex_);
    const auto it = latest_.find(provider);
    if (it == latest_.end()) return JsonBox();
    if (!it->second.deferred) return it->second.receipt;
    deferred = it->second.deferred;
  }
  // With the lock released, a slow builder holds up no recorder, and one that calls this store
  // does not deadlock. If it yields a non-object, the caller gets an empty box although keys()
  // still lists the provider.
  JsonBox receipt = (*deferred)();
  if (!protocol::is_receipt_object(receipt)) return JsonBox();
  return protocol::normalize_provider_decision_receipt(std::move(receipt));
}

std::vector<std::string> ProviderDecisions::keys() const {
  std::vector<std::string> out;
  std::lock_guard lock(mutex_);
  out.reserve(latest_.size());
  for (const auto& entry : latest_) out.push_back(entry.first);
  return out;
}

std::shared_ptr<ProviderDecisions> make_provider_decisions(bool recording) {
  return std::make_shared<ProviderDecisions>(recording);
}

} // namespace vandrel::lsp
