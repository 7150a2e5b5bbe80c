// Empty stand-ins for the completion sources not built yet, so the engine
// links and answers with the families it has. A source's own file replaces
// its stand-in here.
#include "ide/completion/sources.hpp"

namespace vandrel::ide::completion {

void add_package_completions(CompletionItems&, const CompletionContext&, std::string_view,
                             const semantic::SymbolTable::ByName<semantic::Symbol>&, const workspace::WorkspaceIndex*) {}

void add_function_completions(CompletionItems&, const CompletionContext&, const CompletionProvider&) {}

void add_visible_symbol_completions(CompletionItems&, const CompletionContext&, const workspace::WorkspaceIndex*,
                                    std::string_view) {}

CompletionItems complete_file_paths(const FilePathRequest&, const CompletionCancelProbe&) { return {}; }

void add_xs_api_completions_for_prefix(CompletionItems&, std::string_view, std::size_t, std::size_t, std::string_view,
                                       std::string_view) {}

bool is_test_context(std::string_view, std::string_view) { return false; }

void add_test_more_completions(CompletionItems&, const CompletionContext&) {}

std::optional<std::size_t> find_keyword(std::string_view text) {
  auto word = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '_';
  };
  for (std::size_t at = text.find("has"); at != std::string_view::npos; at = text.find("has", at + 1)) {
    if (at > 0 && word(text[at - 1])) continue;
    if (at + 3 < text.size() && word(text[at + 3])) continue;
    return at;
  }
  return std::nullopt;
}

void add_has_type_completions(CompletionItems&, const CompletionContext&, const ImportMap&) {}

std::optional<std::string> object_pad_constructor_package(std::string_view, std::size_t) { return std::nullopt; }

void add_object_pad_param_completions(CompletionItems&, const CompletionContext&,
                                      const std::vector<semantic::classes::ClassModel>&, std::string_view) {}

void add_hash_key_completions(CompletionItems&, std::size_t, std::string_view, std::string_view, std::string_view) {}

void add_workspace_symbol_completions(CompletionItems&, const CompletionContext&, std::string_view,
                                      const workspace::WorkspaceIndex*, const ImportMap&) {}

std::optional<AdditionalEdit> build_auto_import_edit(std::string_view, std::string_view) { return std::nullopt; }

std::vector<AdditionalEdit> workspace_auto_import_edits(std::string_view, std::optional<std::string_view>,
                                                        std::string_view) {
  return {};
}

void add_method_completions(CompletionItems&, const CompletionContext&, std::string_view,
                            const semantic::SymbolTable::ByName<semantic::Symbol>&) {}

void add_workspace_method_completions(CompletionItems&, const CompletionContext&, std::string_view,
                                      const semantic::types::TypeInferenceEngine*, const workspace::WorkspaceIndex*,
                                      const UsedModules&) {}

std::shared_ptr<ModuleCompletionScanCache> make_module_completion_scan_cache() { return nullptr; }

bool add_use_module_completions_with_cache(const CompletionCancelProbe&, ModuleCompletionScanCache*,
                                           const CompletionContext&, OfferedNames&, CompletionItems&,
                                           const std::vector<std::filesystem::path>&, std::string_view) {
  return true;
}

std::string module_sort_tier(std::string_view) { return "9"; }

std::string normalized_path_key(const std::filesystem::path& path) { return path.generic_string(); }

} // namespace vandrel::ide::completion
