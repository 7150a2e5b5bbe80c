// Each file's imports and `use lib` entries and each module's export set,
// for the visibility query and the safe-delete plan. A file's imports are
// kept compactly (its texts once, in one pool, the records as numbers into
// it) and rebuilt as `ImportSpec` values when asked for. No locking of its
// own: its owner keeps it behind a reader-writer lock.
#pragma once

#include "workspace/facts/fact_records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vandrel::workspace::facts {

class ImportExportIndex {
public:
  // Files the imports and `use lib` entries of `uri_key` under `file`,
  // replacing what the key had.
  void add_file(const std::string& uri_key, FileId file, const std::vector<ImportSpec>& imports,
                std::vector<UseLibFact> use_lib);
  // Records the export sets of the modules `uri_key` defines (a module
  // defined again elsewhere is the later file's).
  void add_module_exports(const std::string& uri_key, std::vector<std::pair<std::string, ExportSet>> exports);
  void remove_file_imports(std::string_view uri_key);
  void remove_file_use_lib(std::string_view uri_key);
  // Forgets the export sets of the modules `uri_key` defines.
  void remove_module_exports(std::string_view uri_key);

  // True when a file other than `file` imports `name` by name (tags,
  // defaults and dynamic lists never count).
  bool is_imported_by_other_file(std::string_view name, FileId file) const;
  // A module whose default or optional exports hold `name`.
  std::optional<std::string> find_exporting_module(std::string_view name) const;

  // The file's imports in extraction order (none when it has none filed).
  std::vector<ImportSpec> imports_of(FileId file) const;
  bool has_imports_of(FileId file) const { return imports_.contains(file); }
  std::vector<UseLibFact> use_lib_of(FileId file) const;
  const ExportSet* export_set(std::string_view module) const;
  // The file a module's export set came from.
  std::optional<std::string> module_file(std::string_view module) const;
  std::size_t import_file_count() const { return imports_.size(); }
  std::size_t memory_bytes() const;

  friend bool operator==(const ImportExportIndex&, const ImportExportIndex&) = default;

private:
  struct StoredImport {
    std::uint32_t module = 0;      // text number
    std::uint32_t first_text = 0;  // the names, then the tags
    std::uint32_t statement = 0;
    std::uint32_t active_from = 0;
    std::uint16_t names = 0, tags = 0;
    ImportKind kind = ImportKind::UseDefault;
    Confidence confidence = Confidence::High;
    Provenance provenance = Provenance::ExactAst;
    ImportSymbols::Tag symbols = ImportSymbols::Tag::Default;
    std::uint8_t present = 0; // kHasFile, kHasStatement, kHasActiveFrom
    friend bool operator==(const StoredImport&, const StoredImport&) = default;
  };
  struct FileImports {
    std::string texts;
    std::vector<std::uint32_t> ends; // each text's end in `texts`
    std::vector<StoredImport> records;
    std::string_view text(std::uint32_t n) const {
      const std::uint32_t from = n == 0 ? 0 : ends[n - 1];
      return std::string_view(texts).substr(from, ends[n] - from);
    }
    friend bool operator==(const FileImports&, const FileImports&) = default;
  };
  static constexpr std::uint8_t kHasFile = 1, kHasStatement = 2, kHasActiveFrom = 4;

  // URI key -> the `FileId` its imports (first) and `use lib` entries
  // (second) are filed under, when filed.
  struct Filed {
    std::optional<FileId> imports, use_lib;
    friend bool operator==(const Filed&, const Filed&) = default;
  };
  std::unordered_map<std::string, Filed> files_;
  std::unordered_map<FileId, FileImports> imports_;
  std::unordered_map<FileId, std::vector<UseLibFact>> use_lib_; // only non-empty lists
  std::unordered_map<std::string, ExportSet> exports_by_module_;
  std::unordered_map<std::string, std::string> module_files_;
  // URI key -> the modules it filed exports for (some may have passed to a
  // later file since): a file's removal visits its own, not every module.
  std::unordered_map<std::string, std::vector<std::string>> file_modules_;

  // Removes one part (imports or `use lib`) of a file's filing.
  template <class Stored>
  void remove_filed(std::string_view uri_key, std::optional<FileId> Filed::*part,
                    std::unordered_map<FileId, Stored>& stored);
};

} // namespace vandrel::workspace::facts
