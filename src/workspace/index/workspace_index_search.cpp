// The symbol search: every symbol whose lower-cased name or qualified name
// holds the query. Files whose search text lacks a pair or a run of three
// of the query's bytes are passed over before their text is scanned.
#include "base/text.hpp"
#include "workspace/index/stored_entry.hpp"

namespace vandrel::workspace {

namespace {

// Calls `found(file, symbol number)` for each symbol of the slots whose
// search text holds `q` (lower-cased, not blank, no NUL), slot after slot,
// each symbol once, in the order of its file's symbols.
template <class Slot, class Found>
void search_index_slots(const std::vector<Slot>& slots, const std::string& q, Found&& found) {
  const SearchFilterQuery filter(q);
  for (const Slot& slot : slots) {
    const std::string_view text(slot.text, slot.size);
    if (text.size() < q.size() || !filter.admits(slot.filter)) continue;
    const detail::StoredFile* f = slot.file;
    const auto& starts = f->search_starts;
    for (std::size_t at = detail::find_in_search_text(text, q, 0); at != std::string_view::npos;) {
      const std::size_t symbol =
          static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
      const std::size_t end = symbol + 1 < starts.size() ? starts[symbol + 1] : text.size();
      if (at + q.size() <= end) found(*f, symbol);
      at = end < text.size() ? detail::find_in_search_text(text, q, end) : std::string_view::npos;
    }
  }
}

// The same with a test of each symbol before its text: the test comes
// first, so a file whose every name holds the query ("mo" in Mojo's) costs
// a test per symbol, not a search and a lookup per match.
template <class Slot, class Keep, class Found>
void search_index_slots_kept(const std::vector<Slot>& slots, const std::string& q, Keep&& keep, Found&& found) {
  const SearchFilterQuery filter(q);
  for (const Slot& slot : slots) {
    const std::string_view text(slot.text, slot.size);
    if (text.size() < q.size() || !filter.admits(slot.filter)) continue;
    const std::size_t first = detail::find_in_search_text(text, q, 0);
    if (first == std::string_view::npos) continue;
    const detail::StoredFile* f = slot.file;
    const auto& starts = f->search_starts;
    std::size_t symbol =
        static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), first) - starts.begin()) - 1;
    for (; symbol < starts.size(); ++symbol) {
      const detail::StoredSymbol& s = f->symbols[symbol];
      if (!keep(f->name(s), s.kind)) continue;
      const std::size_t end = symbol + 1 < starts.size() ? starts[symbol + 1] : text.size();
      if (text.substr(starts[symbol], end - starts[symbol]).find(q) != std::string_view::npos) found(*f, symbol);
    }
  }
}

} // namespace

std::vector<WorkspaceSymbol> WorkspaceIndex::search_source_symbols(std::string_view query) const {
  return search_source_symbols(query, nullptr);
}

std::vector<WorkspaceSymbol>
WorkspaceIndex::search_source_symbols(std::string_view query,
                                      const std::function<bool(std::string_view, std::uint8_t)>& keep) const {
  const std::string q = base::unicode_lower(base::trim(query, base::unicode_white_space));
  std::vector<WorkspaceSymbol> out;
  const auto take = [&](const detail::StoredFile& f, const detail::StoredSymbol& s) {
    if (!keep || keep(f.name(s), s.kind)) out.push_back(f.symbol(s));
  };
  std::shared_lock lock(files_mutex_);
  if (q.empty()) {
    for (const auto& [key, f] : files_) {
      if (!keep) f->append_symbols(out);
      else
        for (const auto& s : f->symbols) take(*f, s);
    }
    return out;
  }
  // A match lies inside one name: the NULs between them keep it from
  // spanning two (a query holding a NUL matches no name at all).
  if (q.find('\0') != std::string::npos) return out;
  if (keep) {
    search_index_slots_kept(search_slots_, q, keep, [&](const detail::StoredFile& f, std::size_t symbol) {
      out.push_back(f.symbol(f.symbols[symbol]));
    });
  } else {
    search_index_slots(search_slots_, q,
                       [&](const detail::StoredFile& f, std::size_t symbol) { take(f, f.symbols[symbol]); });
  }
  return out;
}

} // namespace vandrel::workspace
