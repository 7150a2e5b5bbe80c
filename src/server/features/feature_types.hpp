// The records the core's feature calls take and the error they may return.
// Plain values: the protocol layer reads its params into them and turns a
// `FeatureError` into its own error answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "base/wire_location.hpp"

namespace vandrel::server {

enum class FeatureErrorKind : std::uint8_t {
  InvalidParams,   // what the request names cannot be used
  InvalidRequest,  // nothing answers what the request names
  ContentModified, // the client's version is older than the open document's
  Cancelled,       // the request's cancel token was set
  Internal,        // the engine failed (a formatter that could not be built or run)
};

struct FeatureError {
  FeatureErrorKind kind = FeatureErrorKind::InvalidRequest;
  std::string message;
  // The failure's own kind, for an `Internal` error that names one (the
  // formatter's "timeout", "not found", ...); empty otherwise.
  std::string failure_kind = {};
};

template <class T>
using FeatureResult = base::Result<T, FeatureError>;

// "Document changed before request executed", as every stale request hears it.
FeatureError content_modified();
// "Request cancelled - <provider> provider".
FeatureError cancelled(std::string_view provider);

// A request at a position of a document: the URI as the client sent it, the
// version it saw (none: any) and the position (UTF-16 columns).
struct PositionQuery {
  std::string uri;
  std::optional<std::int64_t> version;
  base::WirePosition position;
};

// A signature-help request: where, and the editor's active signature on a
// retrigger (else 0).
struct SignatureHelpQuery {
  PositionQuery at;
  std::uint32_t active_signature = 0;
};

} // namespace vandrel::server
