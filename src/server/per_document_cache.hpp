// What every cache kept per open document implements, so that closing,
// deleting or leaving a document reaches all of them in one call
// (`Core::evict_document`) and a new cache cannot be forgotten there.
// Thread-safety: `evict` may be called from any thread.
#pragma once

#include <string>
#include <vector>

namespace vandrel::server {

class PerDocumentCache {
 public:
  virtual ~PerDocumentCache() = default;
  // Drops whatever is kept under any of `keys` (every key form of one URI).
  virtual void evict(const std::vector<std::string>& keys) = 0;
};

} // namespace vandrel::server
