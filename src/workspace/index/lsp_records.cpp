/*
 * Turns index records into the plain structs the protocol layer writes out. A symbol is copied
 * with its URI text untouched, while a location's text is first told apart as URI or path: a URI
 * passes through or is refused, a path is resolved on disk and converted.
 */
#include "workspace/index/lsp_records.hpp"

#include "base/uri_key.hpp"

#include <array>
#include <filesystem>
#include <system_error>

namespace vandrel::workspace {
namespace {

base::WireRange wire_range(const IndexRange& range) {
  return base::WireRange{{range.start.line, range.start.column}, {range.end.line, range.end.column}};
}

bool has_scheme(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(text.front())) return false;
  for (const char c : text.substr(1, colon - 1))
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  return true;
}

} // namespace

std::uint32_t lsp_symbol_kind(std::uint8_t kind) {
  // Indexed by the stored byte; 8 never occurs.
  static constexpr std::array<std::uint32_t, 15> kProtocol = {13, 13, 13, 2, 5, 8, 12, 6, 13, 14, 2, 12, 20, 23, 8};
  return kind < kProtocol.size() ? kProtocol[kind] : 13;
}

LspWorkspaceSymbol LspWorkspaceSymbol::from(const WorkspaceSymbol& symbol) {
  return LspWorkspaceSymbol{symbol.name, lsp_symbol_kind(symbol.kind),
                            base::WireLocation{symbol.uri, wire_range(symbol.range)}, symbol.container_name,
                            symbol.workspace_folder_uri};
}

std::optional<base::WireLocation> to_lsp_location(const Location& location) {
  const base::WireRange range = wire_range(location.range);
  if (has_scheme(location.uri)) {
    if (base::is_valid_uri(location.uri)) return base::WireLocation{location.uri, range};
    return std::nullopt;
  }
  // A path: never handed to the editor as it is.
  namespace fs = std::filesystem;
  const fs::path path(location.uri);
  std::error_code ec;
  // Needs the file to exist, follows symbolic links and takes a relative path from the process's
  // current directory; with `ec` a failure is reported, not thrown.
  fs::path resolved = fs::canonical(path, ec);
  if (ec) {
    if (!path.is_absolute()) return std::nullopt;
    // Purely textual: /a/b/../c.pm becomes /a/c.pm, and symbolic links are not followed.
    resolved = path.lexically_normal();
  }
  auto uri = base::fs_path_to_uri(resolved);
  if (!uri || !base::is_valid_uri(*uri)) return std::nullopt;
  return base::WireLocation{std::move(*uri), range};
}

} // namespace vandrel::workspace
