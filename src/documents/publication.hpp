// What the document store asks the protocol layer to publish: diagnostics as
// plain records (protocol range, severity, optional code, source, message)
// and the publication that carries them for one document.
#pragma once

#include "documents/content_changes.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vandrel::documents {

struct StoreDiagnostic {
  LspRange range;
  int severity = 1; // 1 error .. 4 hint
  std::optional<std::string> code;
  std::string source;
  std::string message;
  std::vector<int> tags; // 1 unnecessary, 2 deprecated; sent only when not empty
  friend bool operator==(const StoreDiagnostic&, const StoreDiagnostic&) = default;
};

// One `textDocument/publishDiagnostics`: the URI exactly as the client sent
// it, the version only where the publication carries one.
struct Publication {
  std::string uri;
  std::optional<std::int32_t> version;
  std::vector<StoreDiagnostic> diagnostics;
  friend bool operator==(const Publication&, const Publication&) = default;
};

inline constexpr std::string_view kBinaryContentMessage =
    "File appears to contain binary content (null bytes detected). Perl diagnostics are disabled.";

// The one diagnostic of a document with NUL bytes near its start: at 0:0,
// severity 3 (information), source "vandrel", no code.
StoreDiagnostic binary_content_diagnostic();

} // namespace vandrel::documents
