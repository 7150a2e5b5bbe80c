// Runs the provider and dead code for one document snapshot.
#include "lsp/diagnostics/native_diagnostics.hpp"

#include "base/line_starts_cache.hpp"
#include "base/uri.hpp"
#include "ide/diagnostics/dead_code.hpp"
#include "ide/diagnostics/messages.hpp"
#include "ide/diagnostics/provider.hpp"
#include "lsp/server/lsp_server.hpp"
#include "perl/modules/include_path_resolution.hpp"

#include <algorithm>

namespace vandrel::lsp {

namespace dx = ide::diagnostics;

std::optional<std::string> parse_error_hint(const parser::ParseError& error, std::string_view message) {
  return dx::build_parse_error_hint(error, message);
}

namespace {

documents::StoreDiagnostic to_store(const dx::Diagnostic& d, std::string_view text, const base::LineStartsCache& lines) {
  documents::StoreDiagnostic out;
  const auto start = lines.offset_to_position(text, std::min(d.range.start, text.size()));
  const auto end = lines.offset_to_position(text, std::min(d.range.end, text.size()));
  out.range = {{start.line, start.column}, {end.line, end.column}};
  out.severity = static_cast<int>(d.severity);
  out.code = d.code;
  out.source = d.code && d.code->size() >= 7 && d.code->starts_with("native.") ? "vandrel-critic" : "zaru-rizide";
  out.message = d.message;
  for (const auto tag : d.tags) out.tags.push_back(static_cast<int>(tag));
  return out;
}

} // namespace

std::vector<documents::StoreDiagnostic> native_diagnostics(LspServer& server, const std::string& uri,
                                                           std::string_view text, const parser::Node& tree,
                                                           const base::LineStartsCache& lines) {
  dx::ProviderOptions options;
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
  if (covers_interpreter) {
    const std::vector<std::string> folders = server.config->workspace_folder_uris();
    const auto lookup = [context, folders](std::string_view module) {
      return perl::resolve_module_uri_with_effective_inc(module, {}, folders, context->entries,
                                                         perl::resolution_budget_from_millis(context->resolution_timeout_ms));
    };
    options.module_resolver = [lookup](std::string_view module, std::size_t) {
      return lookup(module).status != perl::ModuleUriResolution::Status::NotFound;
    };
    options.module_file = [lookup](std::string_view module) -> std::optional<std::string> {
      const auto found = lookup(module);
      if (found.status != perl::ModuleUriResolution::Status::Found) return std::nullopt;
      if (const auto path = base::uri_to_fs_path(found.uri)) return path->string();
      return std::nullopt;
    };
  }

  dx::DiagnosticList list =
      dx::DiagnosticsProvider::get_diagnostics_with_path_and_semantics_impl(tree, {}, text, options);
  if (server.index_coordinator) {
    auto dead = dx::detect_dead_code(server.index_coordinator->index(), uri, text, &tree);
    for (auto& d : dead) list.push_back(std::move(d));
  }
  std::vector<documents::StoreDiagnostic> out;
  out.reserve(list.size());
  for (const auto& d : list) out.push_back(to_store(d, text, lines));
  return out;
}

} // namespace vandrel::lsp
