// The protocol records the server reads and writes, as plain structs: no
// JSON here. Positions, ranges and locations are the one wire form of every
// layer (`base::WirePosition`, `WireRange`, `WireLocation`); the reader
// (reader.hpp) fills these records and the writer (writer.hpp) serialises them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/wire_location.hpp"
#include "ide/format/formatting_types.hpp"

namespace vandrel::lsp::protocol {

using Position = base::WirePosition; // line, UTF-16 character
using Range = base::WireRange;       // end exclusive
using Location = base::WireLocation;

struct TextDocumentIdentifier {
  std::string uri;
};

// Params naming a document by a bare "uri" member (the program's own requests).
struct DocumentUriParams {
  std::string uri;
};

struct VersionedTextDocumentIdentifier {
  std::string uri;
  std::optional<std::int32_t> version;
};

struct TextEdit {
  Range range;
  std::string new_text;

  friend bool operator==(const TextEdit&, const TextEdit&) = default;
};

struct Diagnostic {
  Range range;
  int severity = 1; // 1 error .. 4 hint
  std::optional<std::string> code;
  std::string source;
  std::string message;
  std::vector<int> tags; // 1 unnecessary, 2 deprecated; absent when empty

  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

// `textDocument/publishDiagnostics`: the URI as the client sent it, the
// version only where the publication carries one.
struct PublishDiagnosticsParams {
  std::string uri;
  std::optional<std::int32_t> version;
  std::vector<Diagnostic> diagnostics;
};

// The request's "options": tab size, spaces, the three whitespace flags.
using FormattingOptions = ide::format::FormattingOptions;

} // namespace vandrel::lsp::protocol
