#include "workspace/index/word_directory.hpp"

#include <algorithm>
#include <limits>

namespace vandrel::workspace::detail {

// A symbol's keys, read from its part of the search text (its name, then
// its qualified name, lower-cased, each closed by a NUL): its name, a
// variable's without the sigil; a package's, class's or role's parts after
// each "::" too; a package variable's qualified name. A `my` variable
// (stored with no qualified name) has none: no other file reaches it.
namespace {

// A symbol's lower-cased name as a key: a variable's without its sigil.
std::string_view key_name(std::string_view name, std::uint8_t kind) {
  if (is_variable_kind(kind) && !name.empty() && (name[0] == '$' || name[0] == '@' || name[0] == '%')) name.remove_prefix(1);
  return name;
}

} // namespace

template <class Each>
void WordDirectory::for_each_key_of(const StoredFile& file, Each&& each) {
  const std::string_view text = file.search_text;
  for (std::uint32_t i = 0; i < file.symbols.size(); ++i) {
    const StoredSymbol& s = file.symbols[i];
    const bool variable = is_variable_kind(s.kind);
    if (variable && s.qualified == kNoText) continue;
    const std::size_t start = file.search_starts[i];
    const std::size_t end = text.find('\0', start);
    if (end == std::string_view::npos) break;
    const std::string_view name = key_name(text.substr(start, end - start), s.kind);
    each(name, i, KeyPlace::Name, 0);
    if (variable) {
      const std::size_t qualified_end = text.find('\0', end + 1);
      if (qualified_end != std::string_view::npos)
        each(text.substr(end + 1, qualified_end - end - 1), i, KeyPlace::Qualified, 0);
    } else if (is_package_kind(s.kind)) {
      // A part further in than a key can say is left to the name's key.
      for (std::size_t at = name.find("::"); at != std::string_view::npos && at + 2 <= std::numeric_limits<std::uint16_t>::max();
           at = name.find("::", at + 2))
        if (at + 2 < name.size()) each(name.substr(at + 2), i, KeyPlace::Part, static_cast<std::uint16_t>(at + 2));
    }
  }
}

WordDirectory::Entries::const_iterator WordDirectory::end_of_prefix(std::string_view prefix) const {
  // The prefix with its last byte below 0xFF raised by one (the bytes after
  // it dropped) is the least text above every text the prefix starts.
  std::string above(prefix);
  while (!above.empty() && static_cast<unsigned char>(above.back()) == 0xFF) above.pop_back();
  if (above.empty()) return entries_.end();
  above.back() = static_cast<char>(static_cast<unsigned char>(above.back()) + 1);
  return entries_.lower_bound(above);
}

bool WordDirectory::met_before(const Ref& ref, std::string_view prefix) {
  const StoredFile& file = *ref.file;
  const std::string_view text = file.search_text;
  const std::size_t start = file.search_starts[ref.symbol];
  const std::string_view name = key_name(text.substr(start, text.find('\0', start) - start), ref.kind);
  if (name.starts_with(prefix)) return true;
  if (ref.place != KeyPlace::Part) return false;
  for (std::size_t at = name.find("::"); at != std::string_view::npos && at + 2 < ref.at; at = name.find("::", at + 2))
    if (name.substr(at + 2).starts_with(prefix)) return true;
  return false;
}

void WordDirectory::add(const StoredFile& file) {
  for_each_key_of(file, [&](std::string_view key, std::uint32_t symbol, KeyPlace place, std::uint16_t at) {
    auto it = entries_.find(key);
    if (it == entries_.end()) it = entries_.emplace(std::string(key), std::vector<Ref>{}).first;
    // A symbol whose two keys are one text (a variable named as its
    // qualified name) is listed once.
    if (!it->second.empty() && it->second.back().file == &file && it->second.back().symbol == symbol) return;
    it->second.push_back(Ref{&file, symbol, file.symbols[symbol].kind, place, at});
    ++refs_;
  });
}

void WordDirectory::remove(const StoredFile& file) {
  for_each_key_of(file, [&](std::string_view key, std::uint32_t, KeyPlace, std::uint16_t) {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return;
    auto& refs = it->second;
    const auto gone = std::remove_if(refs.begin(), refs.end(), [&](const Ref& ref) { return ref.file == &file; });
    refs_ -= static_cast<std::size_t>(refs.end() - gone);
    refs.erase(gone, refs.end());
    if (refs.empty()) entries_.erase(it);
  });
}

} // namespace vandrel::workspace::detail
