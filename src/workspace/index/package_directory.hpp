// The file entries by the package names they hold, kept sorted as files
// come and go, so that a package's members, the packages named with a
// prefix and the packages naming a parent are found by a lower bound
// instead of a walk over every file.
// Internal to the index; the index keeps it under its `files` lock.
//
// Entries view the texts of their file's pool, which stay put while the
// file is indexed: a file's entries leave before the file does.
#pragma once

#include "workspace/index/stored_entry.hpp"

#include <set>

namespace vandrel::workspace::detail {

class PackageDirectory {
public:
  // Files the way indexing finishes them (pool, symbols, containers).
  void add(const StoredFile& file);
  void remove(const StoredFile& file);

  // The files that may hold members of `package` (by container, or by a
  // qualified name starting with it and "::"): every file that does, and a
  // few whose containers merely share a start with it. By URI, each once.
  std::vector<const StoredFile*> member_files(std::string_view package) const;

  // Calls `visit(file, symbol)` for each package symbol whose name starts
  // with `prefix` (bytes), by name, a name declared in several files by
  // their URIs.
  template <class Visit>
  void for_each_package_with_prefix(std::string_view prefix, Visit&& visit) const {
    for (auto it = packages_.lower_bound(prefix); it != packages_.end() && it->name.starts_with(prefix); ++it)
      visit(*it->file, it->file->symbols[it->symbol]);
  }

  // Calls `visit(file, symbol)` for each package symbol named exactly
  // `name`, by the files' URIs.
  template <class Visit>
  void for_each_package_named(std::string_view name, Visit&& visit) const {
    const auto [from, to] = packages_.equal_range(name);
    for (auto it = from; it != to; ++it) visit(*it->file, it->file->symbols[it->symbol]);
  }

  // Calls `visit(file, child)` for each package whose relations in `file`
  // name `parent` among its parents, by file URI, a child once per file.
  template <class Visit>
  void for_each_child_of(std::string_view parent, Visit&& visit) const {
    const auto [from, to] = parents_.equal_range(parent);
    for (auto it = from; it != to; ++it) visit(*it->file, std::string_view(it->file->relations[it->symbol].first));
  }

private:
  struct Entry {
    std::string_view name;
    const StoredFile* file = nullptr;
    std::uint32_t symbol = 0; // a symbol number, where the entry stands for one; a relation's for a parent
  };
  // By name, then the file's URI, then the symbol; a name alone compares
  // with the name, so a lower bound finds the first entry of a prefix.
  struct EntryLess {
    using is_transparent = void;
    bool operator()(const Entry& a, const Entry& b) const {
      if (const int c = a.name.compare(b.name); c != 0) return c < 0;
      if (a.file != b.file) {
        if (const int c = a.file->uri.compare(b.file->uri); c != 0) return c < 0;
        return std::less<const StoredFile*>{}(a.file, b.file);
      }
      return a.symbol < b.symbol;
    }
    bool operator()(const Entry& a, std::string_view b) const { return a.name < b; }
    bool operator()(std::string_view a, const Entry& b) const { return a < b.name; }
  };
  using Entries = std::set<Entry, EntryLess>;

  template <class Each>
  static void for_each_entry_of(const StoredFile& file, Each&& each);
  Entries& part_of(int part) {
    return part == 0 ? containers_ : part == 1 ? free_qualified_ : part == 2 ? packages_ : parents_;
  }

  Entries containers_;     // each distinct container of a file, once per file
  Entries free_qualified_; // qualified names that are not the container and name joined
  Entries packages_;       // package symbols by name
  Entries parents_;        // the parents the files' relations name, by parent
};

} // namespace vandrel::workspace::detail
