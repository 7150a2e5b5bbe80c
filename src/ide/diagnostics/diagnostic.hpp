// `Diagnostic`: the one record every native diagnostic pass reports a
// finding in. Byte ranges into the analysed text, no lines, no URIs, no
// protocol: the protocol layer converts. Plain values, moved into lists.
#pragma once

#include "base/byte_span.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel::ide::diagnostics {

// The protocol's numbers, passed on unchanged.
enum class DiagnosticSeverity : std::uint8_t { Error = 1, Warning = 2, Information = 3, Hint = 4 };
enum class DiagnosticTag : std::uint8_t { Unnecessary = 1, Deprecated = 2 };

struct DiagnosticRelatedInfo {
  std::string message;
  base::ByteSpan range;
  friend bool operator==(const DiagnosticRelatedInfo&, const DiagnosticRelatedInfo&) = default;
};

struct Diagnostic {
  base::ByteSpan range;
  DiagnosticSeverity severity = DiagnosticSeverity::Warning;
  // Absent only on the native-library loading check's records.
  std::optional<std::string> code;
  std::string message;
  std::vector<DiagnosticRelatedInfo> related_information;
  std::vector<DiagnosticTag> tags;
  std::optional<std::string> suggestion;
  // The codes of other passes' findings of the same fact, folded into this
  // one (an unused `my $x` is both PL102 and dead code).
  std::vector<std::string> related_codes;

  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

// Builds a record with the fields most passes set.
inline Diagnostic make_diagnostic(base::ByteSpan range, DiagnosticSeverity severity, std::string_view code,
                                  std::string message, std::optional<std::string> suggestion = std::nullopt) {
  Diagnostic d;
  d.range = range;
  d.severity = severity;
  d.code = std::string(code);
  d.message = std::move(message);
  d.suggestion = std::move(suggestion);
  return d;
}

using DiagnosticList = std::vector<Diagnostic>;

} // namespace vandrel::ide::diagnostics
