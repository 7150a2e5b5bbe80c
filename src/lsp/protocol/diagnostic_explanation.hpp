// Why each returned diagnostic fired and why nothing suppressed it, read
// from the diagnostics as the editor receives them (code, severity,
// message): a "diagnostic_explanation.v1" document and one sentence for the
// user. Reads nothing else; changes no diagnostic. Pure.
#pragma once

#include <nlohmann/json.hpp>

#include <span>
#include <string>
#include <string_view>

namespace vandrel::lsp::protocol {

struct DiagnosticExplanation {
  std::string user_message;
  nlohmann::json payload;        // the "diagnostic_explanation.v1" object
  bool dynamic_boundary = false; // some explained diagnostic sits at a dynamic boundary
};

// Explains the first eight of `diagnostics` (protocol diagnostic objects)
// returned for `method`; the rest are only counted.
DiagnosticExplanation diagnostic_explanation_payload_from_diagnostics(std::string_view method,
                                                                      std::span<const nlohmann::json> diagnostics);

} // namespace vandrel::lsp::protocol
