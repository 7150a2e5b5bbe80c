// The name queries of the workspace index: files and symbols, symbol
// search, package members, definitions, references, dependents and usage
// counts. Each holds the read locks it needs and returns copies.
#include "base/text.hpp"
#include "workspace/index/package_directory.hpp"
#include "workspace/index/stored_entry.hpp"

#include <limits>

namespace vandrel::workspace {
using namespace detail;

// The map is keyed by `base::uri_key`, so a URI is put in that form before each lookup; a raw
// spelling could miss its file. The key is built before the lock is taken, which keeps the locked
// part down to the lookup.
bool WorkspaceIndex::contains(std::string_view uri) const {
  const std::string key = base::uri_key(uri);
  std::shared_lock lock(files_mutex_);
  return files_.find(key) != files_.end();
}

// An empty result means the file is not indexed, which no generation number, zero included, can be
// mistaken for.
std::optional<std::uint32_t> WorkspaceIndex::file_generation(std::string_view uri) const {
  const std::string key = base::uri_key(uri);
  std::shared_lock lock(files_mutex_);
  auto it = files_.find(key);
  if (it == files_.end()) return std::nullopt;
  return it->second->generation;
}

std::optional<FileIndex> WorkspaceIndex::file(std::string_view uri) const {
  const std::string key = base::uri_key(uri);
  std::shared_lock lock(files_mutex_);
  auto it = files_.find(key);
  if (it == files_.end()) return std::nullopt;
  // The full `FileIndex` is built while the lock is still held, because the stored entry belongs
  // to the map.
  return it->second->unpack();
}

IndexCounts WorkspaceIndex::counts() const {
  std::shared_lock lock(files_mutex_);
  IndexCounts c;
  c.files = files_.size();
  // The total is kept as a running number, so no walk over the files is needed. It is read under
  // the same lock as the file count, so the two describe one state of the index.
  c.symbols = symbol_total_;
  return c;
}

// The files lock is held across both name maps, while the definitions lock is let go before the
// references lock is taken. The size of `documents_` is read after all of them are released, so it
// may belong to a slightly later moment than the other numbers.
IndexPartSizes WorkspaceIndex::part_sizes() const {
  IndexPartSizes sizes;
  {
    std::shared_lock lock(files_mutex_);
    sizes.files = files_.size();
    {
      std::shared_lock definitions(definitions_mutex_);
      sizes.definition_names = global_definitions_->size();
    }
    std::shared_lock references(references_mutex_);
    sizes.reference_names = global_references_->size();
  }
  sizes.documents = documents_.size();
  return sizes;
}

// Returns the map's keys, not the URIs the entries carry. The folder is compared as plain text,
// with no normalising, so the caller has to spell it as the entries do.
std::vector<std::string> WorkspaceIndex::files_in_folder(std::string_view folder_uri) const {
  std::vector<std::string> keys;
  std::shared_lock lock(files_mutex_);
  for (const auto& [key, f] : files_) {
    // A file without a folder is matched by no argument, not even an empty one.
    if (f->folder_uri && *f->folder_uri == folder_uri) keys.push_back(key);
  }
  return keys;
}

std::vector<WorkspaceSymbol> WorkspaceIndex::file_symbols(std::string_view uri) const {
  const std::string key = base::uri_key(uri);
  std::vector<WorkspaceSymbol> out;
  std::shared_lock lock(files_mutex_);
  if (auto it = files_.find(key); it != files_.end()) it->second->append_symbols(out);
  return out;
}

// The visitor runs with the files lock held, so it must not call back into a method that takes
// that lock. What it wants to keep it should take with `copy()`, since a `SymbolInPlace` is built
// over the stored entry. An unknown file gives no calls at all.
void WorkspaceIndex::visit_file_symbols(std::string_view uri,
                                        const std::function<void(const SymbolInPlace&)>& visit) const {
  const std::string key = base::uri_key(uri);
  std::shared_lock lock(files_mutex_);
  const auto it = files_.find(key);
  if (it == files_.end()) return;
  for (std::size_t i = 0; i < it->second->symbols.size(); ++i) visit(SymbolInPlace(*it->second, i));
}

// Lets a caller that kept the symbols of an earlier content hash fetch only what changed. There
// are three outcomes: the same hash visits nothing, a stored edit that starts from that hash
// visits its new span, and anything else visits the whole list with `from_since` left unset. An
// empty result means the file is not indexed. The visitor runs under the files lock.
std::optional<SymbolsSince> WorkspaceIndex::visit_file_symbols_since(
    std::string_view uri, std::optional<std::uint64_t> since, const std::function<void(const SymbolInPlace&, std::size_t)>& visit) const {
  const std::string key = base::uri_key(uri);
  std::shared_lock lock(files_mutex_);
  const auto it = files_.find(key);
  if (it == files_.end()) return std::nullopt;
  const StoredFile& f = *it->second;
  SymbolsSince out;
  out.content_hash = f.content_hash;
  out.uri = f.uri;
  const std::size_t n = f.symbols.size();
  std::size_t from = 0, to = n;
  // With equal hashes the whole list counts as unchanged head: all three marks are set to n, and
  // the span to visit, n to n, is empty.
  if (since && f.content_hash == *since) {
    out.from_since = true;
    out.head = out.old_tail = out.new_end = n;
    from = to = n;
  } else if (since && f.symbol_edit.known && f.symbol_edit.from_hash == *since && f.symbol_edit.new_end <= n) {
    // The edit is taken only if it starts at the caller's hash and ends within the n stored
    // symbols, so the loop below stays inside the list. With n = 10, head = 3 and new_end = 5,
    // only symbols 3 and 4 are visited.
    const auto& edit = f.symbol_edit;
    out.from_since = true;
    out.head = edit.head;
    out.old_tail = edit.old_tail;
    out.new_end = edit.new_end;
    out.prefix = edit.prefix;
    out.old_end = edit.old_end;
    out.delta = edit.delta;
    from = edit.head;
    to = edit.new_end;
  }
  // The visitor also gets the symbol's place in the current list, so that a partial visit can be
  // put where it belongs.
  for (std::size_t i = from; i < to; ++i) visit(SymbolInPlace(f, i), i);
  return out;
}

std::vector<WorkspaceSymbol> WorkspaceIndex::all_symbols() const {
  std::vector<WorkspaceSymbol> out;
  std::shared_lock lock(files_mutex_);
  for (const auto& [key, f] : files_) f->append_symbols(out);
  return out;
}

bool WorkspaceIndex::has_symbols() const {
  std::shared_lock lock(files_mutex_);
  // Stops at the first file that has a symbol, so only an index without any symbols is walked to
  // its end.
  return std::any_of(files_.begin(), files_.end(), [](const auto& f) { return !f.second->symbols.empty(); });
}

std::vector<WorkspaceSymbol> WorkspaceIndex::get_package_members(std::string_view package) const {
  std::vector<WorkspaceSymbol> out;
  // Each symbol is copied inside the visitor, while the files lock still protects the entry it is
  // read from.
  visit_package_members(package, [&](const SymbolInPlace& symbol) { out.push_back(symbol.copy()); });
  return out;
}

// A symbol belongs to the package if its container is the package or its qualified name starts
// with the package and `::`. The second test also catches symbols that have no container. The
// visitor runs under the files lock and must not take it again.
void WorkspaceIndex::visit_package_members(std::string_view package,
                                           const std::function<void(const SymbolInPlace&)>& visit) const {
  // The trailing `::` keeps a package from matching a longer name: `Foo::` fits `Foo::run` but not
  // `Foobar::run`.
  const std::string prefix = std::string(package) + "::";
  std::shared_lock lock(files_mutex_);
  // The directory names every file that can hold a member; the symbols say
  // exactly.
  for (const StoredFile* f : packages_->member_files(package)) {
    for (std::size_t i = 0; i < f->symbols.size(); ++i) {
      const StoredSymbol& s = f->symbols[i];
      // `kNoText` marks an absent text and is no valid place in `texts`, so it has to be ruled out
      // before the lookup.
      bool member = s.container != kNoText && f->texts[s.container] == package;
      if (!member && s.qualified != kNoText) member = f->qualified_starts_with(s, prefix);
      if (member) visit(SymbolInPlace(*f, i));
    }
  }
}

std::vector<WorkspaceSymbol> WorkspaceIndex::package_symbols_with_prefix(std::string_view prefix) const {
  std::vector<WorkspaceSymbol> out;
  std::shared_lock lock(files_mutex_);
  packages_->for_each_package_with_prefix(
      prefix, [&](const StoredFile& f, const StoredSymbol& s) { out.push_back(f.symbol(s)); });
  return out;
}

// Puts symbols of the folder that `uri` lies in first, then orders by name within each group. The
// sort is stable, so symbols equal in both keep the order they came in. If no folder is found for
// `uri`, every score is 1 and the name alone decides.
std::vector<WorkspaceSymbol> WorkspaceIndex::rank_symbols_by_folder(std::vector<WorkspaceSymbol> symbols,
                                                                    std::string_view uri) const {
  const auto folder = folder_for(serialized_uri(uri));
  const auto score = [&](const WorkspaceSymbol& s) {
    return folder && s.workspace_folder_uri && *s.workspace_folder_uri == *folder ? 0 : 1;
  };
  std::stable_sort(symbols.begin(), symbols.end(), [&](const WorkspaceSymbol& a, const WorkspaceSymbol& b) {
    const int sa = score(a), sb = score(b);
    return sa != sb ? sa < sb : a.name < b.name;
  });
  return symbols;
}

// Candidates point into stored files, so the files lock is held as well as the definitions lock
// while they are unpacked. Files first, then a name map, is the order used throughout; taking them
// the other way round could deadlock.
std::vector<DefinitionCandidate> WorkspaceIndex::definition_candidates(std::string_view name) const {
  std::vector<DefinitionCandidate> out;
  std::shared_lock files_lock(files_mutex_);
  std::shared_lock lock(definitions_mutex_);
  if (auto it = global_definitions_->find(name); it != global_definitions_->end())
    for (const auto& c : it->records) out.push_back(unpack(c));
  return out;
}

// Gives the sites recorded under exactly this name, in list order. Unlike `find_references` it
// does not try bare or qualified forms, drop duplicates or sort, and it takes sites of every kind.
std::vector<Location> WorkspaceIndex::global_references_of(std::string_view name) const {
  std::vector<Location> out;
  std::shared_lock files_lock(files_mutex_);
  std::shared_lock lock(references_mutex_);
  if (auto it = global_references_->find(name); it != global_references_->end())
    for (const ReferringFile& referring : it->records) {
      const StoredFile& f = *referring.file;
      f.for_each_site(referring.name, [&](const PackedRange& r, ReferenceKind) { out.push_back(Location{f.uri, r.unpack()}); });
    }
  return out;
}

std::optional<Location> WorkspaceIndex::find_definition(std::string_view name) const {
  std::shared_lock lock(files_mutex_);
  return find_definition_locked(name);
}

// The caller must hold the files lock, since the candidate's file is read through a pointer; only
// the definitions lock is taken here.
std::optional<Location> WorkspaceIndex::find_definition_locked(std::string_view name) const {
  // Every stored symbol is listed under its name and its qualified name as
  // its file is added (`add_definitions`), so a name the map lacks is in no
  // file: a miss needs no walk over every file's symbols, which cost a
  // large workspace milliseconds on each lookup of a method no class has.
  std::shared_lock lock(definitions_mutex_);
  // The first record listed under the name wins. The check for an empty list guards `front()`,
  // which may not be called on one.
  if (auto it = global_definitions_->find(name); it != global_definitions_->end() && !it->records.empty()) {
    const StoredCandidate& first = it->records.front();
    return Location{first.file->uri, symbol_of(first).range.unpack()};
  }
  return std::nullopt;
}

// Finds which lexical binding the variable at the key's origin belongs to. The file pointer is
// null if the key has no sigil or origin, or the origin file is not indexed. A file with
// `kNoBinding` means that the name is not in it, no site covers the offset, or the site found is
// unbound. The caller holds the files lock, and the pointer is good only as long as it does.
std::pair<const StoredFile*, std::uint32_t> WorkspaceIndex::origin_binding_locked(const SymbolKey& key) const {
  if (!key.sigil || !key.origin_uri) return {nullptr, kNoBinding};
  const auto it = files_.find(base::uri_key(*key.origin_uri));
  if (it == files_.end()) return {nullptr, kNoBinding};
  const StoredFile& f = *it->second;
  // Variable names are stored with their sigil, so sigil `$` and name `count` are looked up as
  // `$count`.
  const std::size_t at = f.find(std::string(1, *key.sigil) + key.name);
  std::uint32_t binding = kNoBinding;
  if (at != std::string_view::npos) {
    const std::size_t offset = key.origin_offset;
    bool found = false;
    f.for_each_bound_site(at, [&](const PackedRange& r, ReferenceKind, std::uint32_t b) {
      // A site covers its start but not its end: 10 to 14 matches offsets 10 to 13. The second
      // test lets an empty site, 10 to 10, match at 10. The `found` flag makes the first covering
      // site decide, as the walk goes on after it.
      if (!found && r.start_byte <= offset && (offset < r.end_byte || offset == r.start_byte)) {
        found = true;
        binding = b;
      }
    });
  }
  return {&f, binding};
}

// Needs a key with a sigil, which is read unchecked, and the files lock held by the caller. The
// lexical at the origin is tried first, then a package variable, then any definition under the
// name.
std::optional<Location> WorkspaceIndex::find_variable_def_locked(const SymbolKey& key) const {
  const std::string name = std::string(1, *key.sigil) + key.name;
  // A binding other than `kNoBinding` comes only with a file, so `file` needs no null check here.
  if (const auto [file, binding] = origin_binding_locked(key); binding != kNoBinding) {
    for (const auto& s : file->symbols)
      if (file->binding_of(s) == binding && file->name(s) == name) return Location{file->uri, s.range.unpack()};
    return std::nullopt; // a signature parameter: declared, but no symbol of its own
  }
  {
    // The package variable: the first candidate that is no lexical.
    std::shared_lock lock(definitions_mutex_);
    if (auto it = global_definitions_->find(name); it != global_definitions_->end())
      for (const auto& c : it->records)
        if (c.file->binding_of(symbol_of(c)) == kNoBinding) return Location{c.file->uri, symbol_of(c).range.unpack()};
  }
  // Reached when no candidate is unbound. The block above has already released the definitions
  // lock, which this call takes for itself.
  return find_definition_locked(name);
}

// Variable keys are resolved under one hold of the files lock. The other paths must not hold it,
// because each `find_definition` call takes it itself.
std::optional<Location> WorkspaceIndex::find_def(const SymbolKey& key) const {
  if (key.sigil) {
    std::shared_lock lock(files_mutex_);
    return find_variable_def_locked(key);
  }
  // For this kind `pkg` is looked up alone, and `name` is tried only if that finds nothing. Other
  // keys are joined, so `Foo` and `run` become `Foo::run`.
  if (key.kind == 2) {
    if (auto found = find_definition(key.pkg)) return found;
    return find_definition(key.name);
  }
  return find_definition(key.pkg + "::" + key.name);
}

std::vector<Location> WorkspaceIndex::find_references(std::string_view name) const {
  std::shared_lock lock(files_mutex_);
  return find_references_locked(name);
}

// The caller holds the files lock. A qualified name such as `Foo::run` also collects what is filed
// under `run`, whatever package that is in; the bare name `run` collects every qualified form
// through `by_bare`.
std::vector<Location> WorkspaceIndex::find_references_locked(std::string_view name) const {
  std::vector<Location> out;
  // One place can be filed under both the qualified and the bare name; the set lets it into the
  // result once.
  std::unordered_set<Site, SiteHash> seen;
  std::shared_lock lock(references_mutex_);
  const auto add_list = [&](const ReferenceList& list) {
    for (const ReferringFile& referring : list.records) {
      const StoredFile& f = *referring.file;
      f.for_each_site(referring.name, [&](const PackedRange& r, ReferenceKind) {
        if (seen.insert(site_of(f.uri, r)).second) out.push_back(Location{f.uri, r.unpack()});
      });
    }
  };
  if (auto it = global_references_->find(name); it != global_references_->end()) add_list(*it);
  if (const auto bare = bare_name(name)) {
    if (auto it = global_references_->find(*bare); it != global_references_->end()) add_list(*it);
  } else if (const auto b = global_references_->by_bare.find(name); b != global_references_->by_bare.end()) {
    // A bare query also finds every qualified form of the name.
    for (const ReferenceList* list : b->second) add_list(*list);
  }
  // Sites arrive list by list, so sorting by URI and range is what gives the result its order.
  std::stable_sort(out.begin(), out.end(),
                   [](const Location& a, const Location& b) { return location_less(a.uri, a.range, b.uri, b.range); });
  return out;
}

std::vector<Location> WorkspaceIndex::find_refs(const SymbolKey& key) const {
  std::vector<Location> out;
  for (const FileSites& file : find_ref_sites(key))
    for (const IndexRange& range : file.ranges) out.push_back(Location{file.uri, range});
  return out;
}

std::vector<FileSites> WorkspaceIndex::find_ref_sites(const SymbolKey& key) const {
  // With the largest possible limit a page is never full, so the whole result comes back and
  // `more` can be ignored.
  return find_ref_sites_after(key, {}, std::numeric_limits<std::size_t>::max()).files;
}

// Pages by whole files. The limit is tested before a file is added, so a page can run over it by
// the last file's sites. With a limit of 100 and files of 60, 70 and 5 sites, the first two are
// returned, 130 in all, and the third only sets `more`. A caller continues by passing the last URI
// it received as `after_uri`.
FileSitesPage WorkspaceIndex::find_ref_sites_after(const SymbolKey& key, std::string_view after_uri,
                                                   std::size_t max_sites) const {
  FileSitesPage out;
  std::size_t sites = 0;
  visit_ref_sites(key, after_uri, [&](const StoredFile& f, std::vector<PackedRange>& ranges) {
    const std::string& uri = f.uri;
    if (sites >= max_sites) {
      out.more = true;
      return false;
    }
    FileSites file{uri, {}};
    file.ranges.reserve(ranges.size());
    for (const PackedRange& r : ranges) file.ranges.push_back(r.unpack());
    sites += file.ranges.size();
    out.files.push_back(std::move(file));
    return true;
  });
  return out;
}

std::vector<PackedFileSites> WorkspaceIndex::find_packed_ref_sites(const SymbolKey& key) const {
  std::vector<PackedFileSites> out;
  visit_ref_sites(key, {}, [&](const StoredFile& f, std::vector<PackedRange>& ranges) {
    // The ranges are copied, not moved or referred to, because `visit_ref_sites` reuses the buffer
    // for the next file.
    out.push_back(PackedFileSites{f.uri, ranges});
    return true;
  });
  return out;
}

std::vector<TextedFileSites> WorkspaceIndex::find_admitted_ref_sites(const SymbolKey& key, const AdmitFileSites& admit,
                                                                    std::string_view spelled_package) const {
  return find_admitted_ref_sites_after(key, admit, spelled_package, {}, std::numeric_limits<std::size_t>::max()).files;
}

// Returns the files that `admit` accepts, each with the text it was judged against. A file whose
// text can be found neither through its entry nor in the document store is left out. Only admitted
// files count toward `max_sites`. `admit` runs under the files lock, so it must not call a query
// that takes it.
TextedFileSitesPage WorkspaceIndex::find_admitted_ref_sites_after(const SymbolKey& key, const AdmitFileSites& admit,
                                                                 std::string_view spelled_package,
                                                                 std::string_view after_uri, std::size_t max_sites,
                                                                 std::string_view through_uri) const {
  TextedFileSitesPage out;
  std::size_t sites = 0;
  // The word test is used only for a package name that `PackageWords` covers. Otherwise every file
  // is read, and `admit` is told that the spelling was not checked.
  const bool by_words = !spelled_package.empty() && PackageWords::covers(spelled_package);
  // The text the entry was built from, taken while its words are asked:
  // they are true to that text alone. Else the store's, under the file's
  // document key, mostly its URI as it stands.
  std::shared_ptr<const base::LineIndex> own_lines;
  const StoredFile* own_of = nullptr;
  // `visit_ref_sites` asks this before it gathers a file's sites. A file is skipped only if its
  // own text is still alive and its words rule the package out; if the text is gone, the words
  // prove nothing and the file is read.
  const auto read_file = [&](const StoredFile& f) {
    own_of = &f;
    own_lines = f.lines.lock();
    return !own_lines || f.package_words.may_spell(spelled_package);
  };
  // In URI order, so the page stops where it is full: the files after it
  // are neither admitted nor copied.
  visit_ref_sites(
      key, after_uri,
      [&](const StoredFile& f, std::vector<PackedRange>& ranges) {
        const std::string& uri = f.uri;
        // The bound is inclusive. Since files come in URI order, the first one beyond it ends the
        // walk, and `more` stays unset because the caller's range is finished.
        if (!through_uri.empty() && std::string_view(uri) > through_uri) return false;
        if (sites >= max_sites) {
          out.more = true;
          return false;
        }
        std::shared_ptr<const base::LineIndex> lines;
        // Takes over the text that the word test was made on. If that text was gone then, it is
        // not asked for again, so the words are never credited to a text they were not tested
        // with.
        if (by_words && own_of == &f) lines = std::move(own_lines);
        else lines = f.lines.lock();
        // Has to be worked out before the store is tried below: a text from the store may differ
        // from the one the words were taken from.
        const bool spelled = by_words && lines != nullptr;
        std::string key_of_uri;
        if (lines) {
          // `key_of_uri` is left empty when the URI already is the key, and the code below then
          // uses the URI in its place.
          if (!f.uri_is_key) key_of_uri = base::uri_key(uri);
        } else if (!(lines = documents_.lines_by_key(uri))) {
          key_of_uri = base::uri_key(uri);
          if (key_of_uri != uri) lines = documents_.lines_by_key(key_of_uri);
        }
        if (lines && admit(uri, key_of_uri.empty() ? uri : key_of_uri, *lines, ranges, spelled)) {
          // Counted after `admit` has run, so the sum matches the ranges that are copied into the
          // page.
          sites += ranges.size();
          out.files.push_back(
              TextedFileSites{uri, std::move(lines), ranges, key_of_uri.empty() ? uri : std::move(key_of_uri)});
        }
        return true;
      },
      true, by_words ? std::function<bool(const StoredFile&)>(read_file) : std::function<bool(const StoredFile&)>{});
  return out;
}

// The walk behind all the site queries. It collects the name lists that may hold the key, groups
// them by file, and hands each file's sites to `visit` sorted, without duplicates and without the
// definition itself. A file left with no site is not visited, and `visit` returns false to stop.
// Both callbacks run under the files lock; the range buffer is reused, so a visitor must copy what
// it keeps.
void WorkspaceIndex::visit_ref_sites(
    const SymbolKey& key, std::string_view after_uri,
    const std::function<bool(const StoredFile& file, std::vector<PackedRange>& ranges)>& visit,
    bool in_uri_order, const std::function<bool(const StoredFile& file)>& read_file) const {
  // Taken before the files lock: it takes that lock itself.
  const auto definition = find_def(key);
  // The lists to read, as (file, place of the name in it, binding wanted);
  // the binding is looked at for variable keys only.
  struct Hit {
    const StoredFile* file;
    std::uint32_t name;
  };
  std::vector<Hit> hits;
  std::shared_lock lock(files_mutex_);
  bool variable = false;
  std::uint32_t binding = kNoBinding;
  {
    // Needed only while the lists are read. The hits hold file pointers and numbers of their own,
    // which the files lock keeps good after this one is released.
    std::shared_lock references_lock(references_mutex_);
    const auto add_list = [&](std::string_view name) {
      if (auto it = global_references_->find(name); it != global_references_->end())
        for (const ReferringFile& r : it->records) hits.push_back(Hit{r.file, r.name});
    };
    if (key.sigil) {
      // A lexical's sites are in its own file and bound to it; a package
      // variable's are the unbound ones everywhere.
      variable = true;
      const std::string name = std::string(1, *key.sigil) + key.name;
      const auto [origin, bound] = origin_binding_locked(key);
      binding = bound;
      if (binding != kNoBinding) {
        if (const std::size_t at = origin->find(name); at != std::string_view::npos)
          hits.push_back(Hit{origin, static_cast<std::uint32_t>(at)});
      } else {
        add_list(name);
      }
    } else {
      // Calls are filed under the name as written: qualified, and bare.
      const std::string qualified = key.pkg + "::" + key.name;
      add_list(qualified);
      // The joined name contains `::`, so it has a bare form and the optional can be read
      // directly. The bare list is taken whole: for `Foo::run` it brings in sites written `run` in
      // any package, and narrowing them is left to the visitor.
      add_list(*bare_name(qualified));
    }
  }
  // The file named by `after_uri` was the last of the previous page, so it is dropped along with
  // those before it.
  if (!after_uri.empty())
    std::erase_if(hits, [&](const Hit& h) { return std::string_view(h.file->uri) <= after_uri; });
  // File by file in URI order; one file's lists together. The URIs are
  // sorted beside the hits: a common name's lists hold thousands of files,
  // and each comparison through the file records missed the cache.
  if (!in_uri_order) {
    // Sorting by address only brings one file's hits together, which is all the loop below needs.
    // The order of the files has no meaning in this case.
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.file < b.file; });
  } else {
    std::vector<std::pair<std::string_view, Hit>> by_uri;
    by_uri.reserve(hits.size());
    for (const Hit& h : hits) by_uri.emplace_back(h.file->uri, h);
    std::stable_sort(by_uri.begin(), by_uri.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < hits.size(); ++i) hits[i] = by_uri[i].second;
  }
  std::vector<PackedRange> ranges;
  // `i` has no step of its own: both inner loops move it past all hits of the current file, so
  // each file is handled once.
  for (std::size_t i = 0; i < hits.size();) {
    const StoredFile& f = *hits[i].file;
    ranges.clear();
    if (read_file && !read_file(f)) {
      while (i < hits.size() && hits[i].file == &f) ++i;
      continue;
    }
    for (; i < hits.size() && hits[i].file == &f; ++i)
      f.for_each_bound_site(hits[i].name, [&](const PackedRange& r, ReferenceKind, std::uint32_t b) {
        // For a lexical this keeps the sites of its own binding. For a package variable `binding`
        // is `kNoBinding`, so only unbound sites pass. Other keys take every site.
        if (!variable || b == binding) ranges.push_back(r);
      });
    if (ranges.empty()) continue;
    // `std::unique` removes only neighbours, so equal places must be brought together first.
    std::sort(ranges.begin(), ranges.end(), [](const PackedRange& a, const PackedRange& b) {
      return std::tie(a.start_byte, a.end_byte, a.start_line, a.start_column, a.end_line, a.end_column) <
             std::tie(b.start_byte, b.end_byte, b.start_line, b.start_column, b.end_line, b.end_column);
    });
    // One site per place: lines and columns decide, as they do for a location.
    ranges.erase(std::unique(ranges.begin(), ranges.end(),
                             [](const PackedRange& a, const PackedRange& b) {
                               return position_key(a) == position_key(b);
                             }),
                 ranges.end());
    // The definition is no reference to itself. Only an exact match of the range in the defining
    // file is dropped, and a file that had nothing else is then passed over.
    if (definition && definition->uri == f.uri)
      std::erase_if(ranges, [&](const PackedRange& r) { return r.unpack() == definition->range; });
    if (ranges.empty()) continue;
    if (!visit(f, ranges)) return;
  }
}

// An unindexed file and a file without relations both give an empty list.
std::vector<std::pair<std::string, PackageRelations>> WorkspaceIndex::file_package_relations(std::string_view uri) const {
  const std::string key = base::uri_key(uri);
  std::shared_lock lock(files_mutex_);
  const auto it = files_.find(key);
  if (it == files_.end()) return {};
  return it->second->relations;
}

namespace {

// What `package` declares in the file of its first declaration as a
// package (or class or role): a sub of the same bare name elsewhere
// (Mouse's `sub FileHandle`) declares no package. The caller holds `files`
// and `definitions`.
const PackageRelations* declared_relations(const DefinitionMap& definitions, std::string_view package) {
  using semantic::SymbolKind;
  const auto it = definitions.find(package);
  if (it == definitions.end()) return nullptr;
  for (const auto& record : it->records) {
    // Records are tried in list order, and those of other kinds, such as a sub with the same name,
    // are passed over.
    const std::uint8_t kind = symbol_of(record).kind;
    if (kind != semantic::to_byte(SymbolKind::Package) && kind != semantic::to_byte(SymbolKind::Class) &&
        kind != semantic::to_byte(SymbolKind::Role))
      continue;
    for (const auto& [name, relations] : record.file->relations)
      if (name == package) return &relations;
    // The first declaring record settles the answer even if its file holds no relations for the
    // package; later files are not asked.
    return nullptr;
  }
  return nullptr;
}

} // namespace

// An empty result means that no declaration gave relations, while a package that has an entry
// without parents still gives a value. The copy is made under both locks, as the pointer leads
// into a stored file.
std::optional<PackageRelations> WorkspaceIndex::package_relations(std::string_view package) const {
  std::shared_lock lock(files_mutex_);
  std::shared_lock definitions_lock(definitions_mutex_);
  const PackageRelations* relations = declared_relations(*global_definitions_, package);
  if (!relations) return std::nullopt;
  return *relations;
}

std::vector<PackageChild> WorkspaceIndex::package_children(std::string_view parent) const {
  std::shared_lock lock(files_mutex_);
  std::vector<std::string_view> candidates;
  // Several files can name the same child, so the list is sorted and thinned below. The names are
  // views into stored data and stay good because the files lock is held to the end.
  packages_->for_each_child_of(parent, [&](const StoredFile&, std::string_view child) { candidates.push_back(child); });
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  std::vector<PackageChild> out;
  std::shared_lock definitions_lock(definitions_mutex_);
  for (const std::string_view child : candidates) {
    // A file other than the one `package_relations` reads may name the
    // parent: only that file's word counts.
    const PackageRelations* relations = declared_relations(*global_definitions_, child);
    if (!relations || std::find(relations->parents.begin(), relations->parents.end(), parent) == relations->parents.end())
      continue;
    PackageChild found{std::string(child), {}};
    // Every file that declares the child is listed, not only the one its relations were read from.
    packages_->for_each_package_with_prefix(child, [&](const StoredFile& f, const StoredSymbol& s) {
      // The directory matches by prefix, so asking for `Foo` can also bring `Foobar`; only the
      // exact name counts.
      if (f.name(s) == child) found.uris.push_back(f.uri);
    });
    if (!found.uris.empty()) out.push_back(std::move(found));
  }
  return out;
}

// Perl allows both `::` and `'` as package separators, and dependents are filed under the spelling
// used. For `A'B::C` the lookups are that text itself, `A::B::C` and `A'B'C`.
std::vector<std::string> WorkspaceIndex::find_dependents(std::string_view module) const {
  const std::string canonical = base::replace_all(module, "'", "::");
  const std::string legacy = base::replace_all(canonical, "::", "'");
  std::vector<std::string> out;
  std::shared_lock lock(files_mutex_);
  std::unordered_set<std::string_view> seen;
  // Two of the three spellings are often equal, and one dependent may be filed under several;
  // `seen` keeps each from being returned twice.
  for (const std::string_view spelling : {module, std::string_view(canonical), std::string_view(legacy)}) {
    const auto it = dependents_.find(spelling);
    if (it == dependents_.end()) continue;
    for (const auto& key : it->second)
      if (seen.insert(key).second) out.push_back(key);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::size_t WorkspaceIndex::count_usages(std::string_view name) const {
  std::shared_lock lock(files_mutex_);
  // An empty key leaves no file out.
  return count_usages_outside_locked(name, {});
}

// Follows the same lists as `count_usages_outside_locked`, but builds no set and stops at the
// first file with a use, which is cheaper when only yes or no is wanted.
bool WorkspaceIndex::has_usages(std::string_view name) const {
  std::shared_lock lock(files_mutex_);
  std::shared_lock references_lock(references_mutex_);
  const auto used = [](const ReferenceList& list) {
    return std::any_of(list.records.begin(), list.records.end(),
                       [](const ReferringFile& r) { return r.file->has_use_site(r.name); });
  };
  if (auto it = global_references_->find(name); it != global_references_->end() && used(*it)) return true;
  if (const auto bare = bare_name(name)) {
    if (auto it = global_references_->find(*bare); it != global_references_->end() && used(*it)) return true;
  } else if (const auto b = global_references_->by_bare.find(name); b != global_references_->by_bare.end()) {
    for (const ReferenceList* list : b->second)
      if (used(*list)) return true;
  }
  return false;
}

// The caller holds the files lock; the references lock is taken here, after it.
std::size_t WorkspaceIndex::count_usages_outside_locked(std::string_view name, std::string_view exclude_key) const {
  // The files with references under a name are that name's global list.
  std::unordered_set<Site, SiteHash> seen;
  const auto bare = bare_name(name);
  std::shared_lock references_lock(references_mutex_);
  const auto record = [&](const ReferenceList& list) {
    for (const ReferringFile& referring : list.records) {
      const StoredFile& f = *referring.file;
      // `exclude_key` must already be in `base::uri_key` form, as the file's URI is converted
      // before the comparison. Testing for an empty key first saves that conversion when nothing
      // is excluded.
      if (!exclude_key.empty() && base::uri_key(f.uri) == exclude_key) continue;
      f.for_each_site(referring.name, [&](const PackedRange& r, ReferenceKind kind) {
        // A definition site is not a use, so a name that is only declared counts zero.
        if (kind != ReferenceKind::Definition) seen.insert(site_of(f.uri, r));
      });
    }
  };
  if (auto it = global_references_->find(name); it != global_references_->end()) record(*it);
  if (bare) {
    if (auto it = global_references_->find(*bare); it != global_references_->end()) record(*it);
  } else if (const auto b = global_references_->by_bare.find(name); b != global_references_->by_bare.end()) {
    for (const ReferenceList* list : b->second) record(*list);
  }
  return seen.size();
}

} // namespace vandrel::workspace
