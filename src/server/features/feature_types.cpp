// The feature errors every request family shares.
#include "server/features/feature_types.hpp"

#include "documents/document_store.hpp"

namespace vandrel::server {

// The wording is the document store's own constant, so a stale request reads the same wherever it
// is noticed; the error holds its own copy.
FeatureError content_modified() {
  return {FeatureErrorKind::ContentModified, std::string(documents::kDocumentChangedMessage)};
}

FeatureError cancelled(std::string_view provider) {
  std::string message = "Request cancelled - ";
  message += provider;
  message += " provider";
  return {FeatureErrorKind::Cancelled, std::move(message)};
}

} // namespace vandrel::server
