#include "workspace/facts/import_export_index.hpp"

#include <algorithm>

namespace vandrel::workspace::facts {

void ImportExportIndex::add_file(const std::string& uri_key, FileId file, std::vector<ImportSpec> imports,
                                 std::vector<UseLibFact> use_lib) {
  remove_file_imports(uri_key);
  remove_file_use_lib(uri_key);
  import_files[uri_key] = file;
  imports_by_file[file] = std::move(imports);
  use_lib_files[uri_key] = file;
  use_lib_by_file[file] = std::move(use_lib);
}

void ImportExportIndex::remove_file_imports(std::string_view uri_key) {
  const auto it = import_files.find(std::string(uri_key));
  if (it == import_files.end()) return;
  imports_by_file.erase(it->second);
  import_files.erase(it);
}

void ImportExportIndex::remove_file_use_lib(std::string_view uri_key) {
  const auto it = use_lib_files.find(std::string(uri_key));
  if (it == use_lib_files.end()) return;
  use_lib_by_file.erase(it->second);
  use_lib_files.erase(it);
}

void ImportExportIndex::remove_module_exports(std::string_view uri_key) {
  std::vector<std::string> modules;
  for (const auto& [module, key] : module_files)
    if (key == uri_key) modules.push_back(module);
  for (const auto& m : modules) {
    exports_by_module.erase(m);
    module_files.erase(m);
  }
}

bool ImportExportIndex::is_imported_by_other_file(std::string_view name, FileId file) const {
  for (const auto& [id, imports] : imports_by_file) {
    if (id == file) continue;
    for (const auto& entry : imports) {
      const auto tag = entry.symbols.tag;
      if (tag != ImportSymbols::Tag::Symbols && tag != ImportSymbols::Tag::SymbolsAndTags) continue;
      if (std::find(entry.symbols.names.begin(), entry.symbols.names.end(), name) != entry.symbols.names.end())
        return true;
    }
  }
  return false;
}

std::optional<std::string> ImportExportIndex::find_exporting_module(std::string_view name) const {
  for (const auto& [module, set] : exports_by_module) {
    const auto has = [&](const std::vector<std::string>& l) { return std::find(l.begin(), l.end(), name) != l.end(); };
    if (has(set.default_exports) || has(set.optional_exports)) return module;
  }
  return std::nullopt;
}

} // namespace vandrel::workspace::facts
