// Why each returned diagnostic fired and why nothing suppressed it, read
// from the diagnostics as the editor receives them (code, severity,
// message): a "diagnostic_explanation.v1" document and one sentence for the
// user. Reads nothing else; changes no diagnostic. Pure.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vandrel::lsp::protocol {

struct DiagnosticExplanation {
  std::string user_message;
  nlohmann::json payload;        // the "diagnostic_explanation.v1" object
  bool dynamic_boundary = false; // some explained diagnostic sits at a dynamic boundary
};

// What the explanation reads of one diagnostic: cheap to take after every
// pull, so the payload itself can be built only when someone reads it.
struct ExplainedDiagnostic {
  std::optional<std::string> code;
  const char* severity = "unknown";
  std::string message;
};

// How many diagnostics are explained; the rest are only counted.
inline constexpr std::size_t kExplainedDiagnostics = 8;

ExplainedDiagnostic explained_diagnostic(const nlohmann::json& diagnostic);

// The explanation of `count` diagnostics whose first ones (at most
// `kExplainedDiagnostics`) are `first`, returned for `method`.
DiagnosticExplanation diagnostic_explanation_payload(std::string_view method, std::span<const ExplainedDiagnostic> first,
                                                     std::size_t count);

// Explains the first eight of `diagnostics` (protocol diagnostic objects)
// returned for `method`; the rest are only counted.
DiagnosticExplanation diagnostic_explanation_payload_from_diagnostics(std::string_view method,
                                                                      std::span<const nlohmann::json> diagnostics);

} // namespace vandrel::lsp::protocol
