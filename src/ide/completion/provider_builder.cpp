/*
 * Assembles the record that completion sources read for one request, taking analysis results from
 * the inputs where they are given and computing the others from the syntax tree.
 */
#include "ide/completion/provider_builder.hpp"

#include "ide/completion/imports/import_map.hpp"
#include "parser/syntax/node.hpp"
#include "semantic/symbols/symbol_extractor.hpp"

namespace vandrel::ide::completion {

CompletionProvider build_completion_provider(const parser::Node& tree, std::string_view text, ProviderInputs inputs) {
  CompletionProvider provider;
  // A supplied table is shared, not rebuilt. The fallback extracts one from the tree, so the
  // pointer is set either way.
  provider.symbol_table = inputs.symbol_table ? std::move(inputs.symbol_table)
                                              : std::make_shared<const semantic::SymbolTable>(
                                                    semantic::SymbolExtractor::new_with_source(text).extract(tree));
  provider.class_models = inputs.class_models ? std::move(inputs.class_models)
                                              : std::make_shared<const std::vector<semantic::classes::ClassModel>>(
                                                    semantic::classes::ClassModelBuilder().build(tree));
  // Without an index, type_inference stays null even if the inputs carry one. The index is tested
  // here before it is moved out below.
  if (inputs.workspace_index) {
    if (inputs.infer_types)
      provider.type_inference = inputs.type_inference ? std::move(inputs.type_inference)
                                                      : semantic::types::InferenceCache::infer_uncached(tree);
    provider.workspace_index = std::move(inputs.workspace_index);
  }
  // Imports and used modules have no supplied form, so both are collected from the tree on each
  // build.
  import_map::collect(tree, provider.import_map);
  import_map::used_modules::walk(tree, provider.used_modules);
  provider.module_roots = std::move(inputs.module_roots);
  provider.system_module_roots = std::move(inputs.system_module_roots);
  provider.system_roots_enabled = inputs.system_roots_enabled;
  provider.module_scan_cache = std::move(inputs.module_scan_cache);
  provider.workspace_merge_cap = inputs.workspace_merge_cap;
  provider.installed_modules = std::move(inputs.installed_modules);
  return provider;
}

} // namespace vandrel::ide::completion
