// Empty stand-ins for the completion sources not built yet, so the engine
// links and answers with the families it has. A source's own file replaces
// its stand-in here.
#include "ide/completion/sources.hpp"

namespace vandrel::ide::completion {

void add_function_completions(CompletionItems&, const CompletionContext&, const CompletionProvider&) {}

void add_visible_symbol_completions(CompletionItems&, const CompletionContext&, const workspace::WorkspaceIndex*,
                                    std::string_view) {}

void add_method_completions(CompletionItems&, const CompletionContext&, std::string_view,
                            const semantic::SymbolTable::ByName<semantic::Symbol>&) {}

void add_workspace_method_completions(CompletionItems&, const CompletionContext&, std::string_view,
                                      const semantic::types::TypeInferenceEngine*, const workspace::WorkspaceIndex*,
                                      const UsedModules&) {}

} // namespace vandrel::ide::completion
