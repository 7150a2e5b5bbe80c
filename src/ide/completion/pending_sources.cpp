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

void add_xs_api_completions_for_prefix(CompletionItems&, std::string_view, std::size_t, std::size_t, std::string_view,
                                       std::string_view) {}

bool is_test_context(std::string_view, std::string_view) { return false; }

void add_test_more_completions(CompletionItems&, const CompletionContext&) {}

std::optional<std::size_t> find_keyword(std::string_view) { return std::nullopt; }

void add_has_type_completions(CompletionItems&, const CompletionContext&, const ImportMap&) {}

std::optional<std::string> object_pad_constructor_package(std::string_view, std::size_t) { return std::nullopt; }

void add_object_pad_param_completions(CompletionItems&, const CompletionContext&,
                                      const std::vector<semantic::classes::ClassModel>&, std::string_view) {}

void add_hash_key_completions(CompletionItems&, std::size_t, std::string_view, std::string_view, std::string_view) {}

void add_workspace_symbol_completions(CompletionItems&, const CompletionContext&, std::string_view,
                                      const workspace::WorkspaceIndex*, const ImportMap&) {}

void add_method_completions(CompletionItems&, const CompletionContext&, std::string_view,
                            const semantic::SymbolTable::ByName<semantic::Symbol>&) {}

void add_workspace_method_completions(CompletionItems&, const CompletionContext&, std::string_view,
                                      const semantic::types::TypeInferenceEngine*, const workspace::WorkspaceIndex*,
                                      const UsedModules&) {}

} // namespace vandrel::ide::completion
