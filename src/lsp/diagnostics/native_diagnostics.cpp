// Runs the provider and dead code for one document snapshot.
#include "lsp/diagnostics/native_diagnostics.hpp"

#include "base/line_starts_cache.hpp"
#include "base/uri.hpp"
#include "base/uri_key.hpp"
#include "base/utf16.hpp"
#include "ide/diagnostics/dead_code.hpp"
#include "ide/diagnostics/messages.hpp"
#include "ide/diagnostics/provider.hpp"
#include "lsp/server/lsp_server.hpp"
#include "perl/modules/include_path_resolution.hpp"
#include "workspace/coordinator/index_coordinator.hpp"
#include "workspace/facts/fact_store.hpp"

#include <algorithm>

#include <spdlog/spdlog.h>

namespace vandrel::lsp {

namespace dx = ide::diagnostics;

std::optional<std::string> parse_error_hint(const parser::ParseError& error, std::string_view message) {
  return dx::build_parse_error_hint(error, message);
}

namespace {

// Byte offsets to protocol positions (UTF-16 columns) for many offsets of
// one text: offsets are visited in ascending order and each column counted
// on from the previous offset of its line, so a long line (generated code)
// is walked once, not once per diagnostic on it.
class PositionConverter {
public:
  PositionConverter(std::string_view text, const base::LineStartsCache& lines)
      : text_(text), line_starts_(lines.line_starts()) {}
  documents::LspPosition at(std::size_t offset) {
    offset = std::min(offset, text_.size());
    const auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
    const std::size_t line = it == line_starts_.begin() ? 0 : static_cast<std::size_t>(it - line_starts_.begin()) - 1;
    std::size_t from = line_starts_.empty() ? 0 : line_starts_[line];
    std::size_t column = 0;
    if (line == last_line_ && offset >= last_offset_) {
      from = last_offset_;
      column = last_column_;
    }
    column += base::utf16_units_between(text_, from, offset);
    last_line_ = line;
    last_offset_ = offset;
    last_column_ = column;
    return {static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(column)};
  }

private:
  std::string_view text_;
  const std::vector<std::size_t>& line_starts_;
  std::size_t last_line_ = static_cast<std::size_t>(-1);
  std::size_t last_offset_ = 0;
  std::size_t last_column_ = 0;
};

std::vector<documents::StoreDiagnostic> to_store(const dx::DiagnosticList& list, std::string_view text,
                                                 const base::LineStartsCache& lines) {
  // Positions in ascending offset order, then the records in list order.
  std::vector<std::pair<std::size_t, std::size_t>> offsets; // (offset, slot)
  offsets.reserve(list.size() * 2);
  for (std::size_t i = 0; i < list.size(); ++i) {
    offsets.emplace_back(list[i].range.start, 2 * i);
    offsets.emplace_back(list[i].range.end, 2 * i + 1);
  }
  std::sort(offsets.begin(), offsets.end());
  std::vector<documents::LspPosition> positions(offsets.size());
  PositionConverter converter(text, lines);
  for (const auto& [offset, slot] : offsets) positions[slot] = converter.at(offset);
  std::vector<documents::StoreDiagnostic> out;
  out.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const dx::Diagnostic& d = list[i];
    documents::StoreDiagnostic s;
    s.range = {positions[2 * i], positions[2 * i + 1]};
    s.severity = static_cast<int>(d.severity);
    s.code = d.code;
    s.source = d.code && d.code->size() >= 7 && d.code->starts_with("native.") ? "vandrel-critic" : "vandrel";
    s.message = d.message;
    for (const auto tag : d.tags) s.tags.push_back(static_cast<int>(tag));
    out.push_back(std::move(s));
  }
  return out;
}

} // namespace

std::vector<documents::StoreDiagnostic> native_diagnostics(LspServer& server, const std::string& uri,
                                                           std::string_view text, const parser::Node& tree,
                                                           const base::LineStartsCache& lines) {
  return store_diagnostics(native_diagnostic_list(server, uri, text, tree), text, lines);
}

std::vector<documents::StoreDiagnostic> store_diagnostics(const dx::DiagnosticList& list, std::string_view text,
                                                          const base::LineStartsCache& lines) {
  return to_store(list, text, lines);
}

std::vector<documents::LspPosition> positions_of_offsets(const std::vector<std::size_t>& offsets, std::string_view text,
                                                         const base::LineStartsCache& lines) {
  std::vector<std::pair<std::size_t, std::size_t>> order; // (offset, slot)
  order.reserve(offsets.size());
  for (std::size_t i = 0; i < offsets.size(); ++i) order.emplace_back(offsets[i], i);
  std::sort(order.begin(), order.end());
  std::vector<documents::LspPosition> out(offsets.size());
  PositionConverter converter(text, lines);
  for (const auto& [offset, slot] : order) out[slot] = converter.at(offset);
  return out;
}

dx::DiagnosticList dead_code_list(LspServer& server, const std::string& uri, std::string_view text,
                                  const parser::Node& tree) {
  if (!server.index_coordinator) return {};
  return dx::detect_dead_code(server.index_coordinator->index(), uri, text, &tree);
}

namespace {

// What the workspace's facts prove about the document, when the index holds
// this very text (the facts' offsets are then the document's): scope
// findings they show to be wrong are dropped. Copied under the index's read
// locks, which are released before the provider runs (its module lookups may
// take them again). A stale or missing copy filters nothing.
std::optional<dx::ScopeSemanticContext> indexed_semantic_context(LspServer& server, const std::string& uri,
                                                                  std::string_view text) {
  if (!server.index_coordinator) return std::nullopt;
  const workspace::WorkspaceIndex& index = server.index_coordinator->index();
  const auto stored = index.document_store().get_text(uri);
  if (!stored || *stored != text) return std::nullopt;
  return index.semantic_facts().with_shard_and_imports(
      base::uri_key(base::normalize_uri(uri)),
      [](std::shared_ptr<const workspace::facts::StoredFactShard> shard,
         const workspace::facts::ImportExportIndex& imports) -> std::optional<dx::ScopeSemanticContext> {
        if (!shard) return std::nullopt;
        const auto file_id = shard->file_id;
        auto context = dx::make_scope_semantic_context(file_id, std::move(shard), imports);
        context.on_suppressed = [](std::string_view event, const dx::ScopeSemanticContext::SuppressedFields& fields) {
          std::string line(event);
          for (const auto& [name, value] : fields) line += " " + std::string(name) + "=" + value;
          spdlog::debug("[vandrel_rs_core::providers::diagnostics::scope] {}", line);
        };
        return context;
      });
}

} // namespace

dx::DiagnosticList native_diagnostic_list(LspServer& server, const std::string& uri, std::string_view text,
                                          const parser::Node& tree, bool with_dead_code,
                                          std::vector<semantic::ScopeIssue>* scope_issues) {
  dx::ProviderOptions options;
  options.scope_issues_out = scope_issues;
  options.semantic = indexed_semantic_context(server, uri, text);
  if (const auto path = base::uri_to_fs_path(uri)) options.file_path = path->string();
  for (const auto& folder : server.config->workspace_folder_uris())
    if (const auto path = base::uri_to_fs_path(folder)) options.workspace_folders.push_back(path->string());

  const auto context = server.config->effective_inc_context_for_doc(uri, text, std::nullopt);
  options.labelled_include_paths = context ? context->search_display_paths() : dx::LabelledIncludePaths{};
  // A module is missing only when the search covered what perl itself
  // searches: without the interpreter's @INC, or after a time-out, nothing
  // is known and nothing is said.
  const bool covers_interpreter =
      context && std::any_of(context->entries.begin(), context->entries.end(),
                             [](const perl::IncRoot& r) { return r.kind == perl::IncRootKind::InterpreterStartup; });
  if (context) {
    const std::vector<std::string> folders = server.config->workspace_folder_uris();
    const auto lookup = [context, folders](std::string_view module) {
      return perl::resolve_module_uri_with_effective_inc(module, {}, folders, context->entries,
                                                         perl::resolution_budget_from_millis(context->resolution_timeout_ms));
    };
    if (covers_interpreter)
      options.module_resolver = [lookup](std::string_view module, std::size_t) {
        return lookup(module).status != perl::ModuleUriResolution::Status::NotFound;
      };
    // A module found anywhere searched is read for what it exports; one
    // not found may export anything.
    options.module_file = [lookup](std::string_view module) -> std::optional<std::string> {
      const auto found = lookup(module);
      if (found.status != perl::ModuleUriResolution::Status::Found) return std::nullopt;
      if (const auto path = base::uri_to_fs_path(found.uri)) return path->string();
      return std::nullopt;
    };
  }

  dx::DiagnosticList list =
      dx::DiagnosticsProvider::get_diagnostics_with_path_and_semantics_impl(tree, {}, text, options);
  if (with_dead_code)
    for (auto& d : dead_code_list(server, uri, text, tree)) list.push_back(std::move(d));
  return list;
}

} // namespace vandrel::lsp
