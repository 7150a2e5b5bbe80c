/*
 * Unpacks the leading members of a request in a fixed order, the URI first and then the position
 * or range, so a request lacking both gets the URI error. Absent or null params pass through as a
 * success that holds no value.
 */
#include "lsp/protocol/document_params.hpp"

#include <nlohmann/json.hpp>

#include "lsp/protocol/errors.hpp"

namespace vandrel::lsp::protocol {

QueryRead<std::string> read_document(const nlohmann::json* params) {
  return read_document_missing_as(params, kMissingUriMessage);
}

QueryRead<std::string> read_document_missing_as(const nlohmann::json* params, std::string_view missing) {
  // Only absent or null params count as none; an empty object goes on and fails for its missing
  // URI.
  if (!params || params->is_null()) return std::optional<std::string>{};
  auto uri = text_document_uri(params);
  if (!uri) return base::Err(invalid_params(std::string(missing)));
  return std::optional<std::string>(std::move(*uri));
}

QueryRead<server::PositionQuery> read_position_query(const nlohmann::json* params) {
  auto uri = read_document(params);
  if (!uri) return base::Err(std::move(uri.error()));
  // The result is known to be a success here, but its optional may still be empty and must be
  // tested before the move below.
  if (!uri.value()) return std::optional<server::PositionQuery>{};
  auto position = req_position(params);
  if (!position) return base::Err(std::move(position.error()));
  return std::optional<server::PositionQuery>(
      server::PositionQuery{std::move(*uri.value()), std::nullopt, position.value()});
}

QueryRead<DocumentRange> read_document_range(const nlohmann::json* params) {
  auto uri = read_document(params);
  if (!uri) return base::Err(std::move(uri.error()));
  if (!uri.value()) return std::optional<DocumentRange>{};
  auto range = req_range(params);
  if (!range) return base::Err(std::move(range.error()));
  return std::optional<DocumentRange>(DocumentRange{std::move(*uri.value()), range.value()});
}

} // namespace vandrel::lsp::protocol
