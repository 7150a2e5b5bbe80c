// The index's symbols by the lower-cased words a completion matches them
// on, kept sorted as files come and go, so that a word typed into a name
// reads only the symbols that start with it instead of every symbol that
// holds it somewhere. Internal to the index; the index keeps it under its
// `files` lock.
//
// Each key is stored once with the symbols it stands for, so a common name
// (`new` in thousands of files) costs one comparison, not one per symbol.
#pragma once

#include "workspace/index/stored_entry.hpp"

#include <map>

namespace vandrel::workspace::detail {

class WordDirectory {
public:
  void add(const StoredFile& file);
  void remove(const StoredFile& file);

  // Calls `visit(file, symbol)` for each symbol with a key that starts with
  // `prefix` (lower-cased bytes), by key, a key's symbols in the order
  // their files came: a symbol with several such keys (a package by its
  // name and a part, a variable by its name and qualified name) comes once
  // per key.
  template <class Visit>
  void for_each_with_prefix(std::string_view prefix, Visit&& visit) const {
    for (auto it = entries_.lower_bound(prefix); it != entries_.end() && it->first.starts_with(prefix); ++it)
      for (const Ref& ref : it->second) visit(*ref.file, ref.symbol);
  }

  // How many keys and symbol entries are held.
  std::size_t keys() const { return entries_.size(); }
  std::size_t refs() const { return refs_; }

private:
  struct Ref {
    const StoredFile* file = nullptr;
    std::uint32_t symbol = 0;
  };

  // Calls `each(key, symbol number)` for every key of the file's symbols.
  template <class Each>
  static void for_each_key_of(const StoredFile& file, Each&& each);

  std::map<std::string, std::vector<Ref>, std::less<>> entries_;
  std::size_t refs_ = 0;
};

} // namespace vandrel::workspace::detail
