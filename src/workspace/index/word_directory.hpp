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

  // Where a key stands in its symbol's part of the search text: its name
  // (a variable's after the sigil), its qualified name, or a package's part
  // `at` bytes into its name.
  enum class KeyPlace : std::uint8_t { Name, Qualified, Part };

  // Calls `visit(file, symbol)` once for each symbol with a key that starts
  // with `prefix` (lower-cased bytes, not empty), by key, a key's symbols in
  // the order their files came; package variables only when `variables`
  // says so, and only symbols `admit(file, kind)` accepts (both decided
  // without touching the file: a common key such as `new` stands
  // for thousands of symbols in as many files).
  template <class Admit, class Visit>
  void for_each_with_prefix(std::string_view prefix, bool variables, Admit&& admit, Visit&& visit) const {
    // The keys from `prefix` up to the first one past every key it starts:
    // a letter starts thousands, each then passed without a comparison.
    const auto last = end_of_prefix(prefix);
    for (auto it = entries_.lower_bound(prefix); it != last; ++it)
      for (const Ref& ref : it->second) {
        if (is_variable_kind(ref.kind) && !variables) continue;
        if (!admit(ref.file, ref.kind)) continue;
        if (ref.place != KeyPlace::Name && met_before(ref, prefix)) continue;
        visit(*ref.file, ref.symbol);
      }
  }

  // How many keys and symbol entries are held.
  std::size_t keys() const { return entries_.size(); }
  std::size_t refs() const { return refs_; }

private:
  struct Ref {
    const StoredFile* file = nullptr;
    std::uint32_t symbol = 0;
    std::uint8_t kind = 0;
    KeyPlace place = KeyPlace::Name;
    std::uint16_t at = 0; // a part's place in the name
  };

  using Entries = std::map<std::string, std::vector<Ref>, std::less<>>;

  // The first key that does not start with `prefix` and sorts after it.
  Entries::const_iterator end_of_prefix(std::string_view prefix) const;

  // Whether a key of the symbol before this one (its name, an earlier part)
  // also starts with `prefix`: the symbol was visited there.
  static bool met_before(const Ref& ref, std::string_view prefix);

  // Calls `each(key, symbol number, place, part offset)` for every key of
  // the file's symbols, a symbol's name first.
  template <class Each>
  static void for_each_key_of(const StoredFile& file, Each&& each);

  Entries entries_;
  std::size_t refs_ = 0;
};

} // namespace vandrel::workspace::detail
