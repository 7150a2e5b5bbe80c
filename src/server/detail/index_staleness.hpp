#pragma once
// Whether the index's copy of an open document is older than the editor's:
// a newer generation whose text the index does not hold yet. The same text
// under an older generation answers alike, so it is no reason to skip the
// index (an editor opening a file saved on disk is the common case, and the
// index may not have taken the open copy's generation yet).
#include <string_view>

#include "documents/document_store.hpp"
#include "workspace/coordinator/index_coordinator.hpp"

namespace vandrel::server::detail {

inline bool index_stale_for_document(documents::DocumentStore& documents,
                                     const workspace::IndexCoordinator* coordinator, std::string_view uri,
                                     std::string_view text) {
  if (!coordinator) return false;
  const workspace::WorkspaceIndex& index = coordinator->index();
  if (!documents.workspace_index_stale_for_document(uri,
                                                    [&](const std::string& key) { return index.file_generation(key); }))
    return false;
  const auto stored = index.document_store().get_text(uri);
  return !stored || *stored != text;
}

} // namespace vandrel::server::detail
