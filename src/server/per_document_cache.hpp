// What every cache kept per open document implements, so that closing,
// deleting or leaving a document reaches all of them in one call
// (`Core::evict_document`) and a new cache cannot be forgotten there.
// Thread-safety: `evict` may be called from any thread.
#pragma once

#include <string>
#include <vector>

#include "base/uri_key.hpp"

namespace vandrel::server {

class PerDocumentCache {
 public:
  virtual ~PerDocumentCache() = default;
  // Drops whatever is kept under any of `keys` (every key form of one URI).
  virtual void evict(const std::vector<std::string>& keys) = 0;
};

// Moves what `entries` keeps under `keys` (each as given and as its URI
// key) into `dropped`, for the caller to free once its lock is released.
template <class Map>
void move_out_entries(Map& entries, const std::vector<std::string>& keys,
                      std::vector<typename Map::mapped_type>& dropped) {
  for (const auto& given : keys) {
    for (const std::string& key : {given, base::uri_key(given)}) {
      const auto it = entries.find(key);
      if (it == entries.end()) continue;
      dropped.push_back(std::move(it->second));
      entries.erase(it);
    }
  }
}

} // namespace vandrel::server
