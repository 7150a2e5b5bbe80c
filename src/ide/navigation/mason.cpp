// Mason definitions; see mason.hpp.
#include "ide/navigation/mason.hpp"

#include "base/uri.hpp"
#include "base/uri_key.hpp"
#include "base/utf16.hpp"
#include "perl/heredoc_checks/heredoc_anti_pattern_regex.hpp"

#include <filesystem>
#include <string>
#include <unordered_map>

namespace vandrel::ide::navigation {

namespace {

namespace mrx = perl::heredoc_anti_patterns;

// Resolves the name under the cursor in a Mason template by matching the raw text, with no parse
// tree. Block definitions are gathered first, so a cursor on a block's own name answers itself.
// Otherwise the component call whose name holds the cursor is looked up among those blocks, then
// as a file in the template's folder and upwards. Offsets stay in bytes until the answer is turned
// into line and UTF-16 column. Both patterns are compiled once, on first use, and shared by later
// calls.
const mrx::Regex& mason_def_re() {
  static const mrx::Regex re(R"((?s)<%(?:method|sub)\s+([A-Za-z_][A-Za-z0-9_]*)\b)");
  return re;
}
// The lazy `.*?` ends at the first `&>`, so two calls on one line stay two matches, and `(?s)`
// lets a call run over several lines.
const mrx::Regex& mason_component_re() {
  static const mrx::Regex re(R"((?s)<&(.*?)&>)");
  return re;
}

base::WirePosition mason_position(std::string_view text, std::size_t offset) {
  std::uint32_t line = 0;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i)
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  return {line, static_cast<std::uint32_t>(base::utf16_length(text.substr(line_start, offset - line_start)))};
}

base::WireLocation mason_here(std::string_view uri, std::string_view text, std::size_t start, std::size_t end) {
  return base::WireLocation{std::string(uri), base::WireRange{mason_position(text, start), mason_position(text, end)}};
}

bool mason_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

} // namespace

std::optional<base::WireLocation> resolve_mason_definition(std::string_view document_uri, std::string_view text,
                                                           std::size_t offset) {
  const auto path = base::uri_to_fs_path(document_uri);
  if (!path) return std::nullopt;
  const std::string ext = path->extension().string();
  if (ext != ".mas" && ext != ".mason") return std::nullopt;
  if (!mason_def_re().valid() || !mason_component_re().valid()) return std::nullopt;
  const mrx::SearchText searched(text);
  const auto defs = mason_def_re().find_all(searched);
  std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> local;
  // try_emplace keeps the first block when a name is defined twice, so calls lead to the earliest
  // one.
  for (const auto& m : defs)
    if (m.groups.size() > 1 && m.groups[1]) local.try_emplace(std::string(m.group_text(searched.view(), 1)), *m.groups[1]);
  // The end is exclusive. A repeated block name answers its own place here, not the first one kept
  // in `local`.
  for (const auto& m : defs)
    if (m.groups.size() > 1 && m.groups[1] && m.groups[1]->first <= offset && offset < m.groups[1]->second)
      return mason_here(document_uri, text, m.groups[1]->first, m.groups[1]->second);
  for (const auto& m : mason_component_re().find_all(searched)) {
    if (m.groups.size() < 2 || !m.groups[1]) continue;
    std::size_t start = m.groups[1]->first;
    const std::size_t body_end = m.groups[1]->second;
    while (start < body_end && mason_space(text[start])) ++start;
    if (start == body_end || text[start] == '|') continue;
    // The name stops at a blank, comma or `|`: `<& nav.mas, id => 1 &>` gives `nav.mas`, and a
    // cursor on the arguments matches nothing.
    std::size_t end = start;
    while (end < body_end && !mason_space(text[end]) && text[end] != ',' && text[end] != '|') ++end;
    if (!(start <= offset && offset < end)) continue;
    const std::string name(text.substr(start, end - start));
    if (const auto it = local.find(name); it != local.end())
      return mason_here(document_uri, text, it->second.first, it->second.second);
    // A component file: next to the template, else the nearest folder above.
    // A leading "/" is taken relative to each folder, never as a path of
    // its own, so nothing outside the template's folders is named.
    std::string relative = name;
    while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    if (relative.empty() || relative.find("..") != std::string::npos) continue;
    const std::filesystem::path rel(relative);
    std::vector<std::filesystem::path> candidates;
    // `/nav` is tried as `nav` just as written, while a bare `nav` is tried as `nav.mason`, then
    // `nav.mas`.
    if (name.front() == '/' || rel.extension() == ".mas" || rel.extension() == ".mason") {
      candidates.push_back(rel);
    } else {
      candidates.push_back(std::filesystem::path(rel).replace_extension(".mason"));
      candidates.push_back(std::filesystem::path(rel).replace_extension(".mas"));
    }
    std::error_code ec;
    // Both spellings are tried in a folder before going up, so a near `nav.mas` wins over a
    // `nav.mason` higher up. The walk ends at the root, which is its own parent, or at an empty
    // path.
    for (std::filesystem::path dir = path->parent_path();; dir = dir.parent_path()) {
      for (const auto& candidate : candidates)
        if (std::filesystem::is_regular_file(dir / candidate, ec)) {
          auto uri = base::fs_path_to_uri(dir / candidate);
          if (uri.has_value()) return base::WireLocation{uri.value(), {}};
        }
      if (dir == dir.parent_path() || dir.empty()) break;
    }
  }
  return std::nullopt;
}

} // namespace vandrel::ide::navigation
