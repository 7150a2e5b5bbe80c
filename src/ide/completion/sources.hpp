// The completion sources the dispatch calls, by what each takes. Every source
// appends to the request's item list (or answers a list) and never fails: a
// source that finds nothing appends nothing. The definitions live under
// sources/.
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ide/completion/completion_context.hpp"
#include "ide/completion/completion_item.hpp"
#include "ide/completion/provider.hpp"

namespace vandrel::workspace {
class WorkspaceIndex;
}

namespace vandrel::ide::completion {

struct WorkspaceSearch;
struct ReceiverScope;

// Names offered so far by the module-name contexts of one request.
using OfferedNames = std::set<std::string, std::less<>>;

// ---- package members: `Foo::`, `$Foo::` ----------------------------------
// `symbols` is the document's symbol table's symbols by name.
void add_package_completions(CompletionItems& items, const CompletionContext& context, std::string_view text,
                             const semantic::SymbolTable::ByName<semantic::Symbol>& symbols,
                             const workspace::WorkspaceIndex* workspace_index);

// ---- local subroutines and visible symbols --------------------------------
void add_function_completions(CompletionItems& items, const CompletionContext& context,
                              const CompletionProvider& provider);
// `document_uri` is empty when the request has none.
void add_visible_symbol_completions(CompletionItems& items, const CompletionContext& context,
                                    const workspace::WorkspaceIndex* workspace_index, std::string_view document_uri);

// After `next`, `last` or `redo`: the labels of the loops around the cursor
// in this document (perl looks nowhere else); false when the cursor is not
// after one of those words.
bool add_loop_label_completions(CompletionItems& items, const CompletionContext& context, std::string_view text,
                                const semantic::SymbolTable& table);

// ---- file paths inside strings --------------------------------------------
struct FilePathRequest {
  std::string typed_path{};     // literal text from after the opening quote to the cursor
  std::size_t range_start = 0;  // just after the opening quote
  std::size_t range_end = 0;    // the cursor
};
CompletionItems complete_file_paths(const FilePathRequest& request, const CompletionCancelProbe& probe);

// ---- test and XS items -----------------------------------------------------
void add_xs_api_completions_for_prefix(CompletionItems& items, std::string_view prefix, std::size_t start,
                                       std::size_t end, std::string_view text, std::string_view document_uri);
bool is_test_context(std::string_view text, std::string_view document_uri);
void add_test_more_completions(CompletionItems& items, const CompletionContext& context);

// ---- types, constructor arguments, hash keys ------------------------------
// Offset of the first stand-alone word "has" in `text`.
std::optional<std::size_t> find_keyword(std::string_view text);
void add_has_type_completions(CompletionItems& items, const CompletionContext& context, const ImportMap& import_map);
// The package of an Object::Pad constructor call `Pkg->new(` around `cursor`.
std::optional<std::string> object_pad_constructor_package(std::string_view text, std::size_t cursor);
void add_object_pad_param_completions(CompletionItems& items, const CompletionContext& context,
                                      const std::vector<semantic::classes::ClassModel>& class_models,
                                      std::string_view package);
void add_hash_key_completions(CompletionItems& items, std::size_t cursor, std::string_view text,
                              std::string_view hash_name, std::string_view key_prefix);
// `$h->{`: the keys of the anonymous hash assigned to `$h` and those
// assigned through `$h->{key} = ...`, as for a hash.
void add_hash_reference_key_completions(CompletionItems& items, std::size_t cursor, std::string_view text,
                                        std::string_view scalar_name, std::string_view key_prefix);

// ---- workspace symbols and automatic imports ------------------------------
// Answers the search it made (null when it made none), for the request to reuse.
// `merge_cap` is the workspace merge's cap: once `items` hold that many
// labels the merge can add nothing, and its candidates are not copied.
std::shared_ptr<const WorkspaceSearch>
add_workspace_symbol_completions(CompletionItems& items, const CompletionContext& context, std::string_view text,
                                 const workspace::WorkspaceIndex* workspace_index, const ImportMap& import_map,
                                 std::size_t merge_cap = std::numeric_limits<std::size_t>::max());
// The `use` line that loads `module`, or nothing when it is empty or the
// document already loads it.
std::optional<AdditionalEdit> build_auto_import_edit(std::string_view text, std::string_view module);
std::vector<AdditionalEdit> workspace_auto_import_edits(std::string_view text, std::optional<std::string_view> module,
                                                        std::string_view current_package);

// ---- methods after "->" ----------------------------------------------------
// `scope` (receiver_scope.hpp) narrows the document's subs to those of the
// receiver's class and its ancestors when its class is known; without one,
// or for an unknown class, a script's own (`main`) subs are left out.
void add_method_completions(CompletionItems& items, const CompletionContext& context, std::string_view text,
                            const semantic::SymbolTable::ByName<semantic::Symbol>& symbols,
                            const ReceiverScope* scope = nullptr);
// `known` is the receiver's scope when the caller resolved it already.
void add_workspace_method_completions(CompletionItems& items, const CompletionContext& context, std::string_view text,
                                      const semantic::types::FileInference* type_inference,
                                      const workspace::WorkspaceIndex* workspace_index,
                                      const UsedModules& used_modules, const ReceiverScope* known = nullptr);
// Methods the receiver's class gets from installed classes (the class itself
// when installed, or ancestors the workspace does not define), read on
// demand from the files perl would load under `provider`'s roots.
void add_installed_method_completions(CompletionItems& items, const CompletionContext& context, std::string_view text,
                                      const CompletionProvider& provider);

// ---- module names after `use` / `require` ---------------------------------
std::shared_ptr<ModuleCompletionScanCache> make_module_completion_scan_cache();
// False when it noticed cancellation before going through every root.
bool add_use_module_completions_with_cache(const CompletionCancelProbe& probe, ModuleCompletionScanCache* cache,
                                           const CompletionContext& context, OfferedNames& offered,
                                           CompletionItems& items, const std::vector<std::filesystem::path>& roots,
                                           std::string_view detail);
// The item for a module name a walk of `roots` found (`detail` says which
// roots), as the function above makes it.
CompletionItem use_module_item(const CompletionContext& context, const std::string& name, std::string_view detail);
// "0", "1" or "9": how early a module name sorts.
std::string module_sort_tier(std::string_view module_name);
// A path in a form comparable across spellings of the same path.
std::string normalized_path_key(const std::filesystem::path& path);

} // namespace vandrel::ide::completion
