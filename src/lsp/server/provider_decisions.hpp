// The provider-decision receipts of a connection: each provider's latest
// receipt (a JSON object saying which fact source answered and why),
// completed with the defaults every receipt carries and replaced by the
// provider's next one. Diagnostic output only: nothing answers from it.
// Safe on any thread; its lock is held only to copy a receipt in or out.
#pragma once

#include "lsp/protocol/json_box.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::lsp {

class ProviderDecisions {
public:
  // A store that is not `recording` keeps nothing (a run that compares
  // answers with and without receipts).
  explicit ProviderDecisions(bool recording = true) : recording_(recording) {}
  bool recording() const { return recording_; }
  // Keeps the completed `receipt` as `provider`'s latest; a receipt that
  // is not a JSON object is ignored.
  void record(std::string_view provider, JsonBox receipt);
  // Keeps a receipt built only when it is read: for a recorder that runs
  // after every request while its receipts are read rarely. `build` runs
  // on the reader's thread, outside the lock, once per read.
  using DeferredReceipt = std::function<JsonBox()>;
  void record_deferred(std::string_view provider, DeferredReceipt build);
  // The latest receipt of `provider`; an empty box when it has none.
  JsonBox latest(std::string_view provider) const;
  // The providers that have a receipt, in ascending byte order.
  std::vector<std::string> keys() const;

private:
  const bool recording_;
  mutable std::mutex mutex_;
  struct Entry {
    JsonBox receipt;
    std::shared_ptr<const DeferredReceipt> deferred;
  };
  std::map<std::string, Entry, std::less<>> latest_;
};

std::shared_ptr<ProviderDecisions> make_provider_decisions(bool recording);

} // namespace vandrel::lsp
