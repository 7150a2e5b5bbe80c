/*
 * Keeps ordered name entries that point back to stored files, so the files that may hold a
 * package's members are found by range lookups instead of a scan. Adding and removing a file
 * derive its entries the same way. The answer is a list of candidates: a matching container does
 * not prove that a member exists.
 */
#include "workspace/index/package_directory.hpp"

namespace vandrel::workspace::detail {

// The number passed with each entry tells its source: 0 a container, 1 a free qualified name, 2 a
// package declaration, 3 a parent in a relation.
template <class Each>
void PackageDirectory::for_each_entry_of(const StoredFile& file, Each&& each) {
  for (const std::uint32_t container : file.containers) each(Entries::key_type{file.texts[container], &file, 0}, 0);
  for (const std::uint32_t i : file.free_qualified) {
    const StoredSymbol& s = file.symbols[i];
    const std::string_view text = s.qualified == kQualifiedIsBare ? file.bare(s) : file.texts[s.qualified];
    each(Entries::key_type{text, &file, i}, 1);
  }
  constexpr std::uint8_t package_kind = semantic::to_byte(semantic::SymbolKind::Package);
  for (std::uint32_t i = 0; i < file.symbols.size(); ++i)
    if (file.symbols[i].kind == package_kind) each(Entries::key_type{file.name(file.symbols[i]), &file, i}, 2);
  for (std::uint32_t i = 0; i < file.relations.size(); ++i)
    for (const std::string& parent : file.relations[i].second.parents) each(Entries::key_type{parent, &file, i}, 3);
}

void PackageDirectory::add(const StoredFile& file) {
  for_each_entry_of(file, [&](const Entry& entry, int part) {
    part_of(part).insert(entry);
  });
}

// Entries hold the file's address and are derived again from its contents, so remove a file before
// it is changed, moved or destroyed.
void PackageDirectory::remove(const StoredFile& file) {
  for_each_entry_of(file, [&](const Entry& entry, int part) {
    part_of(part).erase(entry);
  });
}

std::vector<const StoredFile*> PackageDirectory::member_files(std::string_view package) const {
  std::vector<const StoredFile*> out;
  const auto take_equal = [&](const Entries& entries, std::string_view name) {
    const auto [from, to] = entries.equal_range(name);
    for (auto it = from; it != to; ++it) out.push_back(it->file);
  };
  const auto take_starting = [&](const Entries& entries, std::string_view start) {
    for (auto it = entries.lower_bound(start); it != entries.end() && it->name.starts_with(start); ++it)
      out.push_back(it->file);
  };
  std::string prefix(package);
  prefix += ':';
  // A member's qualified name, when it is its container and name joined,
  // starts with the package and "::" only if the container is the package,
  // starts with it and ":", or is the package cut just before a ":".
  take_equal(containers_, package);
  take_starting(containers_, prefix);
  // For "A::B" the cuts give "A" and "A:"; container "A" with a symbol named "B::x" joins to
  // "A::B::x".
  for (std::size_t cut = 0; cut < package.size(); ++cut)
    if (package[cut] == ':') take_equal(containers_, package.substr(0, cut));
  prefix += ':';
  take_starting(free_qualified_, prefix);
  // URI order first, then address, which brings repeats of one file together as `unique` needs;
  // `std::less` orders even unrelated pointers.
  std::sort(out.begin(), out.end(), [](const StoredFile* a, const StoredFile* b) {
    if (a == b) return false;
    if (const int c = a->uri.compare(b->uri); c != 0) return c < 0;
    return std::less<const StoredFile*>{}(a, b);
  });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

} // namespace vandrel::workspace::detail
