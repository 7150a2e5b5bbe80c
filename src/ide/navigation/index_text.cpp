// Index locations read against their text; see index_text.hpp.
#include "ide/navigation/index_text.hpp"

#include "ide/navigation/definition.hpp"
#include "workspace/index/lsp_records.hpp"
#include "workspace/index/workspace_index.hpp"

namespace vandrel::ide::navigation {

namespace {
bool idx_is_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
} // namespace

std::shared_ptr<const base::LineIndex> indexed_lines(const workspace::WorkspaceIndex* index, std::string_view uri) {
  if (!index) return nullptr;
  const auto doc = index->document_store().get(uri);
  if (!doc) return nullptr;
  return doc->line_index;
}

std::optional<std::pair<std::size_t, std::size_t>> name_within(std::string_view text, std::size_t start,
                                                               std::size_t end, std::string_view name) {
  if (name.empty() || start > end || end > text.size()) return std::nullopt;
  const std::string_view part = text.substr(start, end - start);
  if (const auto sub = find_subroutine_definition(part, name)) return std::pair{start + sub->first, start + sub->second};
  for (std::size_t at = part.find(name); at != std::string_view::npos; at = part.find(name, at + 1)) {
    const std::size_t after = at + name.size();
    if (at > 0 && idx_is_word(part[at - 1])) continue;
    if (after < part.size() && idx_is_word(part[after])) continue;
    return std::pair{start + at, start + after};
  }
  return std::nullopt;
}

std::optional<base::WireLocation> index_location_at_name(const workspace::WorkspaceIndex* index,
                                                         const workspace::Location& location, std::string_view name) {
  auto wire = workspace::to_lsp_location(location);
  if (!wire || wire->uri.empty()) return std::nullopt;
  if (const auto lines = indexed_lines(index, location.uri)) {
    if (const auto span = name_within(lines->text(), location.range.start.byte, location.range.end.byte, name)) {
      const auto s = lines->offset_to_position(span->first);
      const auto e = lines->offset_to_position(span->second);
      wire->range = base::WireRange{{s.line, s.column}, {e.line, e.column}};
    }
  }
  return wire;
}

std::string package_before(std::string_view text, std::size_t offset) {
  std::string current = "main";
  offset = std::min(offset, text.size());
  std::size_t line = 0;
  while (line < offset) {
    std::size_t p = line;
    while (p < offset && (text[p] == ' ' || text[p] == '\t')) ++p;
    if (text.substr(p).starts_with("package") && p + 7 < text.size() && (text[p + 7] == ' ' || text[p + 7] == '\t')) {
      std::size_t q = p + 7;
      while (q < text.size() && (text[q] == ' ' || text[q] == '\t')) ++q;
      std::size_t e = q;
      while (e < text.size() && (idx_is_word(text[e]) || text[e] == ':' || text[e] == '\'')) ++e;
      if (e > q) current = std::string(text.substr(q, e - q));
    }
    const std::size_t next = text.find('\n', line);
    if (next == std::string_view::npos) break;
    line = next + 1;
  }
  return current;
}

} // namespace vandrel::ide::navigation
