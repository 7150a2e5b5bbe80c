/*
 * Files imports and `use lib` entries by `FileId`, and export sets by module name, with side maps
 * from URI key to what each file filed so that a removal finds its own entries. `add_file` packs
 * import texts into one pool per file, and `imports_of` unpacks them through the same numbering,
 * so the two must change together. Export sets take a separate path: `add_module_exports` records
 * the last file to define a module as its owner, and only that owner's removal drops the set.
 */
#include "workspace/facts/import_export_index.hpp"

#include <algorithm>
#include <limits>

namespace vandrel::workspace::facts {
namespace {

// An offset past 32 bits becomes 4294967295 instead of wrapping round to a small, plausible one.
std::uint32_t clamp_u32(std::uint64_t v) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
}

} // namespace

void ImportExportIndex::add_file(const std::string& uri_key, FileId file, const std::vector<ImportSpec>& imports,
                                 std::vector<UseLibFact> use_lib) {
  // Both removals come before `files_[uri_key]` is taken, because they may erase that very entry
  // and would leave the reference dangling.
  remove_file_imports(uri_key);
  remove_file_use_lib(uri_key);
  auto& filed = files_[uri_key];
  filed.imports = file;
  filed.use_lib = file;
  FileImports stored;
  // Returns the text's number, its index in `ends`. Module "Foo" with names "a" and "bc" gives
  // texts "Fooabc" and ends 3, 4, 6; text 2 is then the bytes from 4 up to 6, "bc".
  const auto add_text = [&](std::string_view t) {
    stored.texts += t;
    stored.ends.push_back(static_cast<std::uint32_t>(stored.texts.size()));
    return static_cast<std::uint32_t>(stored.ends.size() - 1);
  };
  stored.records.reserve(imports.size());
  for (const ImportSpec& import_spec : imports) {
    StoredImport r;
    r.module = add_text(import_spec.module);
    // Read after the module's text went in, so it is the number of the first name. Tags follow the
    // names without a gap, which puts tag i at `first_text + names + i`.
    r.first_text = static_cast<std::uint32_t>(stored.ends.size());
    // The counts are stored in 16 bits, so each list is cut at 65535 entries before its texts are
    // added; this keeps the counts and the pool in step.
    const auto names = std::min<std::size_t>(import_spec.symbols.names.size(), 0xFFFF);
    const auto tags = std::min<std::size_t>(import_spec.symbols.tags.size(), 0xFFFF);
    for (std::size_t i = 0; i < names; ++i) add_text(import_spec.symbols.names[i]);
    for (std::size_t i = 0; i < tags; ++i) add_text(import_spec.symbols.tags[i]);
    r.names = static_cast<std::uint16_t>(names);
    r.tags = static_cast<std::uint16_t>(tags);
    // A file's imports are its own: the record's file is the one it is
    // filed under, and offsets fit in 32 bits like every stored position.
    if (import_spec.file) r.present |= kHasFile;
    // The bit in `present` tells a statement at offset 0 from no statement at all, since both
    // leave the number 0.
    if (import_spec.statement) {
      r.present |= kHasStatement;
      r.statement = clamp_u32(*import_spec.statement);
    }
    if (import_spec.active_from) {
      r.present |= kHasActiveFrom;
      r.active_from = *import_spec.active_from;
    }
    r.kind = import_spec.import_kind;
    r.confidence = import_spec.confidence;
    r.provenance = import_spec.provenance;
    r.symbols = import_spec.symbols.tag;
    stored.records.push_back(r);
  }
  stored.texts.shrink_to_fit();
  // Stored even when the list is empty, so `has_imports_of` is true for a file that was added but
  // imports nothing.
  imports_[file] = std::move(stored);
  if (use_lib.empty()) use_lib_.erase(file);
  else use_lib_[file] = std::move(use_lib);
}

void ImportExportIndex::add_module_exports(const std::string& uri_key,
                                           std::vector<std::pair<std::string, ExportSet>> exports) {
  // Sets filed earlier under this key are not cleared here. A caller replacing a file's exports
  // must call `remove_module_exports` first, or modules the file no longer defines stay listed.
  if (exports.empty()) return;
  auto& filed = file_modules_[uri_key];
  for (auto& [module, set] : exports) {
    // Takes the module over from an earlier file if there was one. That file's list in
    // `file_modules_` still names it, which is why removal checks the owner.
    exports_by_module_[module] = std::move(set);
    module_files_[module] = uri_key;
    filed.push_back(module);
  }
}

void ImportExportIndex::remove_file_imports(std::string_view uri_key) {
  remove_filed(uri_key, &Filed::imports, imports_);
}

void ImportExportIndex::remove_file_use_lib(std::string_view uri_key) {
  remove_filed(uri_key, &Filed::use_lib, use_lib_);
}

template <class Stored>
void ImportExportIndex::remove_filed(std::string_view uri_key, std::optional<FileId> Filed::*part,
                                     std::unordered_map<FileId, Stored>& stored) {
  // `part` selects which of the two ids in the entry is handled, and `stored` must be the map that
  // belongs to it. An unknown key or a part not filed is a no-op.
  const auto it = files_.find(std::string(uri_key));
  if (it == files_.end() || !(it->second.*part)) return;
  // Erases by the id recorded at filing time, so a key added again under another `FileId` leaves
  // nothing behind under the old one.
  stored.erase(*(it->second.*part));
  (it->second.*part).reset();
  // The entry goes once neither part is filed.
  if (!it->second.imports && !it->second.use_lib) files_.erase(it);
}

void ImportExportIndex::remove_module_exports(std::string_view uri_key) {
  const auto filed = file_modules_.find(std::string(uri_key));
  if (filed == file_modules_.end()) return;
  // If A and then B file module M, B owns it and removing A leaves M's set in place. A module
  // listed twice by one file is erased the first time and skipped the second.
  for (const auto& m : filed->second) {
    const auto owner = module_files_.find(m);
    // A module a later file declared again is that file's now.
    if (owner == module_files_.end() || owner->second != uri_key) continue;
    exports_by_module_.erase(m);
    module_files_.erase(owner);
  }
  file_modules_.erase(filed);
}

bool ImportExportIndex::is_imported_by_other_file(std::string_view name, FileId file) const {
  for (const auto& [id, stored] : imports_) {
    if (id == file) continue;
    for (const auto& r : stored.records) {
      // Only explicit symbol lists count, and the loop below stops after the names, before the
      // tags that follow them in the pool.
      if (r.symbols != ImportSymbols::Tag::Symbols && r.symbols != ImportSymbols::Tag::SymbolsAndTags) continue;
      for (std::uint32_t i = 0; i < r.names; ++i)
        if (stored.text(r.first_text + i) == name) return true;
    }
  }
  return false;
}

std::optional<std::string> ImportExportIndex::find_exporting_module(std::string_view name) const {
  // The map has no defined order, so when several modules export the name, which one is returned
  // is unspecified.
  for (const auto& [module, set] : exports_by_module_) {
    const auto has = [&](const std::vector<std::string>& l) { return std::find(l.begin(), l.end(), name) != l.end(); };
    if (has(set.default_exports) || has(set.optional_exports)) return module;
  }
  return std::nullopt;
}

std::vector<ImportSpec> ImportExportIndex::imports_of(FileId file) const {
  std::vector<ImportSpec> out;
  const auto it = imports_.find(file);
  if (it == imports_.end()) return out;
  const FileImports& stored = it->second;
  out.reserve(stored.records.size());
  for (const auto& r : stored.records) {
    ImportSpec import_spec;
    // The file is restored from the lookup key, since the record keeps only whether it was set.
    if (r.present & kHasFile) import_spec.file = file;
    if (r.present & kHasStatement) import_spec.statement = r.statement;
    import_spec.module = std::string(stored.text(r.module));
    import_spec.symbols.tag = r.symbols;
    for (std::uint32_t i = 0; i < r.names; ++i) import_spec.symbols.names.emplace_back(stored.text(r.first_text + i));
    for (std::uint32_t i = 0; i < r.tags; ++i) import_spec.symbols.tags.emplace_back(stored.text(r.first_text + r.names + i));
    if (r.present & kHasActiveFrom) import_spec.active_from = r.active_from;
    import_spec.confidence = r.confidence;
    import_spec.import_kind = r.kind;
    import_spec.provenance = r.provenance;
    out.push_back(std::move(import_spec));
  }
  return out;
}

std::vector<UseLibFact> ImportExportIndex::use_lib_of(FileId file) const {
  const auto it = use_lib_.find(file);
  return it == use_lib_.end() ? std::vector<UseLibFact>{} : it->second;
}

// The pointer refers into the map: it dangles once the module's set is removed, and the set behind
// it is overwritten when the module is filed again. Use it only while the owner's lock is held.
const ExportSet* ImportExportIndex::export_set(std::string_view module) const {
  const auto it = exports_by_module_.find(std::string(module));
  return it == exports_by_module_.end() ? nullptr : &it->second;
}

std::optional<std::string> ImportExportIndex::module_file(std::string_view module) const {
  const auto it = module_files_.find(std::string(module));
  if (it == module_files_.end()) return std::nullopt;
  return it->second;
}

// An estimate: map entries are charged at flat sizes, and the contents of `use lib` lists are not
// measured.
std::size_t ImportExportIndex::memory_bytes() const {
  std::size_t total = 0;
  for (const auto& [key, filed] : files_) total += 64 + key.capacity();
  for (const auto& [file, stored] : imports_)
    total += 64 + stored.texts.capacity() + stored.ends.capacity() * 4 + stored.records.capacity() * sizeof(StoredImport);
  for (const auto& [module, set] : exports_by_module_) {
    total += 128 + module.capacity();
    for (const auto& n : set.default_exports) total += sizeof(std::string) + n.capacity();
    for (const auto& n : set.optional_exports) total += sizeof(std::string) + n.capacity();
  }
  return total + use_lib_.size() * 64;
}

} // namespace vandrel::workspace::facts
