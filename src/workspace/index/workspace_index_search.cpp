// The symbol search: every symbol whose lower-cased name or qualified name
// holds the query. Files whose search text lacks a pair or a run of three
// of the query's bytes are passed over before their text is scanned. The
// ranked search looks for the equal names, then the prefixes, then the
// rest, and stops as soon as its cap is reached.
#include "base/text.hpp"
#include "base/uri_key.hpp"
#include "workspace/index/package_directory.hpp"
#include "workspace/index/stored_entry.hpp"
#include "workspace/index/word_directory.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>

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

// Where symbol `i`'s name ends in its file's search text (at its NUL).
std::size_t name_end(const detail::StoredFile& f, std::string_view text, std::size_t i) {
  return text.find('\0', f.search_starts[i]);
}

// The symbol whose name starts exactly at `at` of the search text, if any
// (else `at` begins a qualified name).
std::optional<std::size_t> symbol_named_at(const detail::StoredFile& f, std::size_t at) {
  const auto& starts = f.search_starts;
  const auto it = std::lower_bound(starts.begin(), starts.end(), at);
  if (it == starts.end() || *it != at) return std::nullopt;
  return static_cast<std::size_t>(it - starts.begin());
}

// The word directory's symbols for the lower-cased word `q` that `admit`
// and `keep` accept, handed to `visit` in place.
template <class Admit>
void visit_words(const detail::WordDirectory& words, std::string_view q, bool variables, Admit&& admit,
                 const std::function<bool(std::string_view, std::uint8_t)>& keep,
                 const std::function<void(const SymbolInPlace&)>& visit) {
  words.for_each_with_prefix(q, variables, admit, [&](const detail::StoredFile& f, std::uint32_t i) {
    const detail::StoredSymbol& s = f.symbols[i];
    if (keep(f.name(s), s.kind)) visit(SymbolInPlace(f, i));
  });
}

} // namespace

std::vector<WorkspaceSymbol> WorkspaceIndex::search_source_symbols_ranked(std::string_view query,
                                                                         std::size_t cap) const {
  const std::string q = base::unicode_lower(base::trim(query, base::unicode_white_space));
  std::vector<WorkspaceSymbol> out;
  if (cap == 0 || q.find('\0') != std::string::npos) return out;
  std::shared_lock lock(files_mutex_);
  // Ranks: 0 the name equals the query, 1 starts with it, 2 holds it, 3 only
  // the qualified name holds it (blank query: 0 an empty name, 1 the rest).
  // Each pass takes its rank's symbols in search order until `cap` are in,
  // so a rank that cannot reach the answer is never looked at.
  using Found = std::pair<const detail::StoredFile*, std::size_t>;
  std::vector<Found> found;
  const auto full = [&] { return found.size() >= cap; };
  if (q.empty()) {
    for (int rank = 0; rank < 2 && !full(); ++rank)
      for (const auto& [key, f] : files_) {
        const std::string_view text = f->search_text;
        for (std::size_t i = 0; i < f->symbols.size() && !full(); ++i)
          if ((text[f->search_starts[i]] == '\0') == (rank == 0)) found.emplace_back(f.get(), i);
        if (full()) break;
      }
  } else {
    const SearchFilterQuery filter(q);
    const auto admitted = [&](const SearchSlot& slot) {
      return slot.size >= q.size() && filter.admits(slot.filter);
    };
    // Ranks 0 and 1: a name is the start of the text or follows a NUL.
    const std::string after_nul = std::string(1, '\0') + q;
    const std::string equal = after_nul + '\0';
    for (int rank = 0; rank < 2 && !full(); ++rank) {
      const std::string& pattern = rank == 0 ? equal : after_nul;
      const SearchFilterQuery pattern_filter(pattern);
      for (const SearchSlot& slot : search_slots_) {
        if (!admitted(slot)) continue;
        const std::string_view text(slot.text, slot.size);
        const detail::StoredFile& f = *slot.file;
        const auto take = [&](std::size_t i, std::size_t at) {
          const bool is_equal = text[at + q.size()] == '\0';
          if (is_equal == (rank == 0)) found.emplace_back(&f, i);
        };
        if (!f.symbols.empty() && text.starts_with(q)) take(0, 0);
        if (pattern_filter.admits(slot.filter))
          for (std::size_t hit = detail::find_in_search_text(text, pattern, 0); hit != std::string_view::npos && !full();
               hit = detail::find_in_search_text(text, pattern, hit + 1))
            if (const auto i = symbol_named_at(f, hit + 1)) take(*i, hit + 1);
        if (full()) break;
      }
    }
    // Rank 2: the first place the query occurs in a symbol's part tells.
    for (const SearchSlot& slot : search_slots_) {
      if (full()) break;
      if (!admitted(slot)) continue;
      const std::string_view text(slot.text, slot.size);
      const detail::StoredFile& f = *slot.file;
      const auto& starts = f.search_starts;
      for (std::size_t at = detail::find_in_search_text(text, q, 0); at != std::string_view::npos && !full();) {
        const std::size_t i =
            static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
        if (at > starts[i] && at + q.size() <= name_end(f, text, i)) found.emplace_back(&f, i);
        at = i + 1 < starts.size() ? detail::find_in_search_text(text, q, starts[i + 1]) : std::string_view::npos;
      }
    }
    // Rank 3, as the search with a test per symbol has always taken it: of
    // the symbols whose name does not hold the query, from each file's
    // first match on, only the first `cap` are looked at, matches or not.
    std::size_t looked_at = 0;
    for (const SearchSlot& slot : search_slots_) {
      if (full() || looked_at >= cap) break;
      if (!admitted(slot)) continue;
      const std::string_view text(slot.text, slot.size);
      const std::size_t first = detail::find_in_search_text(text, q, 0);
      if (first == std::string_view::npos) continue;
      const detail::StoredFile& f = *slot.file;
      const auto& starts = f.search_starts;
      std::size_t i =
          static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), first) - starts.begin()) - 1;
      for (; i < starts.size() && !full() && looked_at < cap; ++i) {
        const std::size_t end_of_name = name_end(f, text, i);
        const std::string_view name = text.substr(starts[i], end_of_name - starts[i]);
        if (name.find(q) != std::string_view::npos) continue;
        ++looked_at;
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
        if (text.substr(end_of_name, end - end_of_name).find(q) != std::string_view::npos) found.emplace_back(&f, i);
      }
    }
  }
  out.reserve(found.size());
  for (const auto& [f, i] : found) out.push_back(f->symbol(f->symbols[i]));
  return out;
}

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

std::string_view SymbolInPlace::name() const { return file_->name(file_->symbols[symbol_]); }

std::string_view SymbolInPlace::uri() const { return file_->uri; }

std::uint8_t SymbolInPlace::kind() const { return file_->symbols[symbol_].kind; }

std::optional<std::string_view> SymbolInPlace::container_name() const {
  const detail::StoredSymbol& s = file_->symbols[symbol_];
  if (s.container == detail::kNoText) return std::nullopt;
  return file_->texts[s.container];
}

bool SymbolInPlace::has_qualified_name() const { return file_->symbols[symbol_].qualified != detail::kNoText; }

std::optional<std::string> SymbolInPlace::qualified_name() const { return file_->qualified(file_->symbols[symbol_]); }

IndexRange SymbolInPlace::range() const { return file_->symbols[symbol_].range.unpack(); }

bool SymbolInPlace::generated() const { return file_->symbols[symbol_].generated; }

WorkspaceSymbol SymbolInPlace::copy() const { return file_->symbol(file_->symbols[symbol_]); }

void WorkspaceIndex::visit_source_symbols(std::string_view query,
                                          const std::function<bool(std::string_view, std::uint8_t)>& keep,
                                          const std::function<void(const SymbolInPlace&)>& visit) const {
  const std::string q = base::unicode_lower(base::trim(query, base::unicode_white_space));
  std::shared_lock lock(files_mutex_);
  if (q.empty()) {
    for (const auto& [key, f] : files_)
      for (std::size_t i = 0; i < f->symbols.size(); ++i)
        if (keep(f->name(f->symbols[i]), f->symbols[i].kind)) visit(SymbolInPlace(*f, i));
    return;
  }
  if (q.find('\0') != std::string::npos) return;
  search_index_slots_kept(search_slots_, q, keep,
                          [&](const detail::StoredFile& f, std::size_t symbol) { visit(SymbolInPlace(f, symbol)); });
}

void WorkspaceIndex::visit_symbols_by_word(std::string_view word, bool variables,
                                           const std::function<bool(std::string_view, std::uint8_t)>& keep,
                                           const std::function<void(const SymbolInPlace&)>& visit) const {
  const std::string q = base::unicode_lower(base::trim(word, base::unicode_white_space));
  if (q.empty() || q.find('\0') != std::string::npos || q.find("::") != std::string::npos) {
    visit_source_symbols(
        word, [&](std::string_view name, std::uint8_t kind) { return (variables || !detail::is_variable_kind(kind)) && keep(name, kind); },
        visit);
    return;
  }
  std::shared_lock lock(files_mutex_);
  visit_words(*words_, q, variables, [](const detail::StoredFile*, std::uint8_t) { return true; }, keep, visit);
}

void WorkspaceIndex::visit_symbols_by_word(std::string_view word, bool variables, const WordScope& scope,
                                           const std::function<bool(std::string_view, std::uint8_t)>& keep,
                                           const std::function<void(const SymbolInPlace&)>& visit) const {
  const std::string q = base::unicode_lower(base::trim(word, base::unicode_white_space));
  if (q.empty() || q.find('\0') != std::string::npos || q.find("::") != std::string::npos) {
    visit_symbols_by_word(word, variables, keep, visit);
    return;
  }
  std::shared_lock lock(files_mutex_);
  // Each file is judged once, by its address: the scope's packages first,
  // then, for a file met outside them, whether it is loaded.
  std::unordered_map<const detail::StoredFile*, bool> admitted;
  if (scope.loaded_files) {
    for (const std::string_view uri : *scope.loaded_files)
      if (const auto it = files_.find(base::uri_key(uri)); it != files_.end()) admitted.emplace(it->second.get(), true);
  } else {
    admitted.reserve(files_.size()); // a short word meets most files
  }
  for (const std::string& package : scope.packages) {
    for (const detail::StoredFile* f : packages_->member_files(package)) admitted.emplace(f, true);
    packages_->for_each_package_named(package,
                                      [&](const detail::StoredFile& f, const detail::StoredSymbol&) { admitted.emplace(&f, true); });
  }
  // A class or role is not listed by the package directory's package
  // names: it is admitted wherever it is.
  constexpr std::uint8_t package_kind = semantic::to_byte(semantic::SymbolKind::Package);
  const auto admit = [&](const detail::StoredFile* f, std::uint8_t kind) {
    if (detail::is_package_kind(kind) && kind != package_kind) return true;
    if (const auto it = admitted.find(f); it != admitted.end()) return it->second;
    if (scope.loaded_files) return false;
    const bool loaded = scope.loaded && scope.loaded(f->uri);
    admitted.emplace(f, loaded);
    return loaded;
  };
  visit_words(*words_, q, variables, admit, keep, visit);
}

void WorkspaceIndex::visit_packages_with_prefix(std::string_view prefix,
                                                const std::function<void(const SymbolInPlace&)>& visit) const {
  std::shared_lock lock(files_mutex_);
  packages_->for_each_package_with_prefix(prefix, [&](const detail::StoredFile& f, const detail::StoredSymbol& s) {
    visit(SymbolInPlace(f, static_cast<std::size_t>(&s - f.symbols.data())));
  });
}

bool WorkspaceIndex::has_source_symbol_holding(std::string_view query) const {
  const std::string q = base::unicode_lower(base::trim(query, base::unicode_white_space));
  std::shared_lock lock(files_mutex_);
  if (q.empty()) return symbol_total_ > 0;
  if (q.find('\0') != std::string::npos) return false;
  const SearchFilterQuery filter(q);
  // The NULs between names keep a match inside one name or qualified name.
  for (const SearchSlot& slot : search_slots_)
    if (slot.size >= q.size() && filter.admits(slot.filter) &&
        detail::find_in_search_text(std::string_view(slot.text, slot.size), q, 0) != std::string_view::npos)
      return true;
  return false;
}

} // namespace vandrel::workspace
