// Each file's imports and `use lib` entries and each module's export set,
// for the visibility query and the safe-delete plan. No locking of its own:
// its owner keeps it behind a reader-writer lock.
#pragma once

#include "workspace/facts/fact_records.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vandrel::workspace::facts {

class ImportExportIndex {
public:
  // Files the imports and `use lib` entries of `uri_key` under `file`,
  // replacing what the key had.
  void add_file(const std::string& uri_key, FileId file, std::vector<ImportSpec> imports,
                std::vector<UseLibFact> use_lib);
  void remove_file_imports(std::string_view uri_key);
  void remove_file_use_lib(std::string_view uri_key);
  // Forgets the export sets of the modules `uri_key` defines.
  void remove_module_exports(std::string_view uri_key);

  // True when a file other than `file` imports `name` by name (tags,
  // defaults and dynamic lists never count).
  bool is_imported_by_other_file(std::string_view name, FileId file) const;
  // A module whose default or optional exports hold `name`.
  std::optional<std::string> find_exporting_module(std::string_view name) const;

  std::unordered_map<FileId, std::vector<ImportSpec>> imports_by_file;
  std::unordered_map<std::string, ExportSet> exports_by_module;
  std::unordered_map<std::string, FileId> import_files;
  std::unordered_map<std::string, std::string> module_files;
  std::unordered_map<FileId, std::vector<UseLibFact>> use_lib_by_file;
  std::unordered_map<std::string, FileId> use_lib_files;

  friend bool operator==(const ImportExportIndex&, const ImportExportIndex&) = default;
};

} // namespace vandrel::workspace::facts
