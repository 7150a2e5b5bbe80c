/*
 * Finds module names by walking include roots for `.pm` files and turns them into completion
 * items. A typed prefix such as `File::Sp` is narrowed to the directory its namespace names, that
 * directory is walked breadth first, and the names are filtered by the prefix. One cache object
 * guards two stores with one mutex: finished name lists, which expire by age, and directory
 * listings, checked against the directory's modification time. Names leave through a callback, so
 * each caller removes duplicates in its own set. Warming fills the listings alone, and a cancelled
 * request's names are not stored.
 */
#include "ide/completion/sources/modules/module_scan.hpp"

#include "ide/completion/sources.hpp"

#include "base/utf8.hpp"
#include "perl/modules/module_path.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <system_error>

namespace vandrel::ide::completion {

namespace fs = std::filesystem;

namespace {

// The limit holds for one scan of one root, so 16 roots can yield up to 8192 names together.
constexpr std::size_t kModuleScanMaxNames = 512;
constexpr std::size_t kModuleScanMaxQueuedDepth = 7; // a directory at depth 7 still queues its children
// Roots past the sixteenth are ignored, both when completing and when warming.
constexpr std::size_t kModuleScanMaxRoots = 16;

// The last piece is added even when empty, so the result has at least one element: `File::Sp`
// gives `File` and `Sp`, `File::` gives `File` and an empty piece.
std::vector<std::string> module_scan_split_namespace(std::string_view prefix) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  while (true) {
    const auto at = prefix.find("::", from);
    if (at == std::string_view::npos) {
      pieces.emplace_back(prefix.substr(from));
      break;
    }
    pieces.emplace_back(prefix.substr(from, at - from));
    from = at + 2;
  }
  return pieces;
}

// Whether names under the namespace `ns` ("A::B::", or "" for the root) can
// still begin with `prefix`.
bool module_scan_namespace_can_match(std::string_view ns, std::string_view prefix) {
  // Both directions are needed. For the prefix `File::Sp`, `File::` is on the way to a match,
  // `File::Spec::` lies wholly inside it, and `Getopt::` is neither and gets pruned.
  return ns.starts_with(prefix) || prefix.starts_with(ns);
}

// The entries of `dir` that can make a module name, in listing order; none
// when it cannot be opened. `complete` says whether the whole directory was
// read.
std::vector<ModuleDirEntry> read_module_dir(const fs::path& dir, bool& complete) {
  std::vector<ModuleDirEntry> entries;
  // Set before any return, so the early exits report an unfinished read.
  complete = false;
  std::error_code ec;
  // With this option a directory that denies access yields an empty listing without an error.
  fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  if (ec) return entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return entries;
    std::error_code type_ec;
    // Links are not followed, so a linked file or directory is neither kind below and is left out;
    // this also keeps the walk from looping through links.
    const auto status = it->symlink_status(type_ec);
    if (type_ec) continue;
    std::string file_name = it->path().filename().string();
    if (!base::is_valid_utf8(file_name)) continue;
    if (fs::is_regular_file(status)) {
      const auto dot = file_name.rfind('.');
      // The last dot decides and the case must match: `Spec.pm` becomes `Spec`, while
      // `Spec.pm.bak` and a bare `.pm` are dropped.
      if (dot == std::string::npos || dot == 0 || std::string_view(file_name).substr(dot + 1) != "pm") continue;
      file_name.resize(dot);
      entries.push_back(ModuleDirEntry{std::move(file_name), false});
    } else if (fs::is_directory(status)) {
      entries.push_back(ModuleDirEntry{std::move(file_name), true});
    }
  }
  // A failed step ends the loop with the error still set, so a directory read in part does not
  // pass as complete.
  complete = !ec;
  return entries;
}

// One directory waiting in the walk. Its depth counts from the root, even when the walk starts
// further down.
struct ModuleScanDir {
  fs::path path;
  std::size_t depth = 0;
  std::string ns; // the module namespace the directory stands for, ending in "::" unless empty
};

} // namespace

// Both paths are normalized, so `./lib/` and `lib` lead to the same entry.
ScanCacheKey ScanCacheKey::make(const fs::path& root, const fs::path& relative_dir, std::string prefix) {
  return ScanCacheKey{normalized_path_key(root), normalized_path_key(relative_dir), std::move(prefix)};
}

std::optional<std::vector<std::string>> ModuleCompletionScanCache::get(const ScanCacheKey& key) const {
  const auto at = now();
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  // An entry as old as the limit already counts as expired. It stays in the map until an insert
  // replaces or evicts it.
  if (it == entries_.end() || at - it->second.stored >= kTimeToLive) return std::nullopt;
  return it->second.names;
}

void ModuleCompletionScanCache::insert(ScanCacheKey key, std::vector<std::string> names) {
  const auto at = now();
  std::lock_guard lock(mutex_);
  // The old entry must go first: emplace would keep it, and it would count against the capacity.
  entries_.erase(key);
  // Expired entries are swept only once the cache is full; if that frees nothing, the loop below
  // evicts the oldest.
  if (entries_.size() >= kCapacity) {
    std::erase_if(entries_, [&](const auto& entry) { return at - entry.second.stored >= kTimeToLive; });
  }
  // Stops one below the capacity to leave room for the new entry. The capacity must be above zero,
  // or there would be no oldest entry to erase.
  while (entries_.size() >= kCapacity) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
      return a.second.stored < b.second.stored;
    });
    entries_.erase(oldest);
  }
  entries_.emplace(std::move(key), Entry{std::move(names), at});
}

std::size_t ModuleCompletionScanCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

ModuleDirListing ModuleCompletionScanCache::listing(const fs::path& dir) {
  std::error_code ec;
  // Taken before the directory is read. A change during the read then leaves the older time on the
  // listing, and the next call sees the mismatch; taken afterwards, the time could hide a stale
  // listing.
  const auto modified = fs::last_write_time(dir, ec);
  const std::string key = dir.string();
  if (!ec) {
    std::lock_guard lock(mutex_);
    if (const auto it = listings_.find(key); it != listings_.end() && it->second.modified == modified)
      return it->second.entries;
  }
  bool complete = false;
  // Read without the lock, so slow disk access does not hold up other threads. Two threads may
  // read the same directory, and the later one replaces the stored listing.
  auto entries = std::make_shared<const std::vector<ModuleDirEntry>>(read_module_dir(dir, complete));
  // Must stay declared ahead of the lock guard: locals are destroyed in reverse order, so the lock
  // is released before the old listings are freed.
  std::vector<Listed> dropped; // freed after the lock
  std::lock_guard lock(mutex_);
  ++directory_reads_;
  // Kept only when read whole and its time is known: a listing changed
  // under the read is read again next time.
  if (ec || !complete) return entries;
  if (const auto it = listings_.find(key); it != listings_.end()) {
    // The old size comes off before the listing is moved away, which keeps the running total equal
    // to the entries stored.
    listed_entries_ -= it->second.entries->size();
    dropped.push_back(std::move(it->second));
    listings_.erase(it);
  }
  // Going over the limit drops the whole store rather than the oldest part. Readers holding a
  // shared listing keep it alive.
  if (listed_entries_ + entries->size() > kListedEntries) {
    for (auto& [path, listed] : listings_) dropped.push_back(std::move(listed));
    listings_.clear();
    listed_entries_ = 0;
  }
  listed_entries_ += entries->size();
  listings_.emplace(key, Listed{modified, entries});
  return entries;
}

std::size_t ModuleCompletionScanCache::directory_reads() const {
  std::lock_guard lock(mutex_);
  return directory_reads_;
}

// Splits a prefix into the directory to search, the unfinished last piece and the depth: under
// `lib`, `File::Sp` gives `lib/File`, `Sp` and 1, while `Carp` gives `lib`, `Carp` and 0.
RootAndLeafPrefix root_and_leaf_prefix(const fs::path& root, std::string_view prefix) {
  if (prefix.empty()) return {root, {}, 0};
  auto pieces = module_scan_split_namespace(prefix);
  if (pieces.size() < 2) return {root, std::string(prefix), 0};
  fs::path dir = root;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) dir /= pieces[i];
  return {dir, pieces.back(), pieces.size() - 1};
}

std::vector<std::string> scan_directory_for_modules(const fs::path& root, std::string_view prefix,
                                                    ModuleCompletionScanCache* listings) {
  std::vector<std::string> names;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return names;

  ModuleScanDir start{root, 0, {}};
  if (!prefix.empty()) {
    const auto pieces = module_scan_split_namespace(prefix);
    if (pieces.size() >= 2) {
      const auto split = root_and_leaf_prefix(root, prefix);
      // When the namespace directory is missing, the walk starts at the root and the prefix filter
      // does the narrowing.
      if (fs::is_directory(split.directory, ec)) {
        start.path = split.directory;
        start.depth = split.depth;
        // Rebuilds the namespace above the start, here `File::` for `File::Sp`, so that found
        // names are complete and can be compared with the whole prefix.
        for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
          start.ns += pieces[i];
          start.ns += "::";
        }
      }
    }
  }

  std::deque<ModuleScanDir> queue;
  queue.push_back(std::move(start));
  // Shallow directories come first, so when the name limit cuts the walk short it is the deeper
  // modules that are lost.
  while (!queue.empty() && names.size() < kModuleScanMaxNames) {
    ModuleScanDir dir = std::move(queue.front());
    queue.pop_front();
    ModuleDirListing entries;
    if (listings) {
      entries = listings->listing(dir.path);
    } else {
      bool complete = false;
      // The completeness flag is not looked at here; names from a partly read directory are still
      // used.
      entries = std::make_shared<const std::vector<ModuleDirEntry>>(read_module_dir(dir.path, complete));
    }
    for (const ModuleDirEntry& entry : *entries) {
      if (names.size() >= kModuleScanMaxNames) break;
      if (!entry.directory) {
        std::string name = dir.ns;
        name += entry.name;
        if (prefix.empty() || std::string_view(name).starts_with(prefix)) names.push_back(std::move(name));
      } else {
        // A directory at depth 7 queues children at depth 8; those give their files but are not
        // descended into, so names have at most nine pieces when the walk starts at the root.
        if (dir.depth > kModuleScanMaxQueuedDepth) continue;
        std::string ns = dir.ns;
        ns += entry.name;
        ns += "::";
        if (!module_scan_namespace_can_match(ns, prefix)) continue;
        queue.push_back(ModuleScanDir{dir.path / entry.name, dir.depth + 1, std::move(ns)});
      }
    }
  }
  return names;
}

std::string module_sort_tier(std::string_view module) {
  static constexpr std::array<std::string_view, 12> kTierZero{"Carp",       "JSON",         "POSIX",       "strict",
                                                              "warnings",   "Exporter",     "File::Path",  "File::Spec",
                                                              "List::Util", "Scalar::Util", "Data::Dumper", "Getopt::Long"};
  static constexpr std::array<std::string_view, 7> kTierOne{"DBI",        "Moo",        "Moose",          "Try::Tiny",
                                                            "Path::Tiny", "Test::More", "Test::Exception"};
  if (std::find(kTierZero.begin(), kTierZero.end(), module) != kTierZero.end()) return "0";
  if (std::find(kTierOne.begin(), kTierOne.end(), module) != kTierOne.end()) return "1";
  return "9";
}

// Works on the text alone, without touching the disk. Dot and empty parts go, `..` stays, and a
// path with nothing left becomes `.`.
std::string normalized_path_key(const fs::path& path) {
  fs::path rebuilt;
  for (const auto& part : path) {
    if (part == "." || part.empty()) continue;
    rebuilt /= part;
  }
  std::string text = rebuilt.empty() ? std::string(".") : base::lossy_utf8(rebuilt.string());
  std::replace(text.begin(), text.end(), '\\', '/');
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// Returns false only on cancellation; names already handed to the callback from earlier roots stay
// delivered.
bool module_names_from_roots(const std::function<bool()>& cancelled, ModuleCompletionScanCache* cache,
                             std::string_view prefix, const std::vector<fs::path>& roots, bool canonical_roots,
                             const std::function<void(const std::string&)>& on_name) {
  const auto is_cancelled = [&] { return cancelled && cancelled(); };
  if (perl::module_name_too_long(prefix)) return true; // no module has such a name
  const std::size_t count = std::min(roots.size(), kModuleScanMaxRoots);
  for (std::size_t i = 0; i < count; ++i) {
    const fs::path& root = roots[i];
    if (is_cancelled()) return false;
    std::vector<std::string> names;
    if (!cache) {
      names = scan_directory_for_modules(root, prefix, nullptr);
    } else {
      const auto split = root_and_leaf_prefix(root, prefix);
      // The relative path can come out empty when the two paths have no lexical relation; the full
      // directory then takes its place in the key.
      fs::path relative = split.directory.lexically_relative(root);
      if (relative.empty()) relative = split.directory;
      fs::path key_root = root;
      // Two spellings of one root, or a link to it, can then share an entry. The canonical path
      // serves the key alone, and the scan still uses the root as given.
      if (canonical_roots) {
        std::error_code ec;
        auto canonical = fs::canonical(root, ec);
        if (!ec) key_root = std::move(canonical);
      }
      auto key = ScanCacheKey::make(key_root, relative, std::string(prefix));
      if (auto hit = cache->get(key)) {
        if (is_cancelled()) return false;
        names = std::move(*hit);
      } else {
        names = scan_directory_for_modules(root, prefix, cache);
        // The scan does not watch for cancellation itself, so a request dropped meanwhile is
        // noticed here, before its names are stored.
        if (is_cancelled()) return false;
        cache->insert(std::move(key), names);
      }
    }
    if (is_cancelled()) return false;
    for (const auto& name : names) on_name(name);
  }
  return true;
}

// Fills the listing store ahead of the first completion and returns how many directories it went
// through. `stop` is called directly, so it must hold a function.
std::size_t warm_module_listings(ModuleCompletionScanCache& cache, const std::vector<fs::path>& roots,
                                 const std::function<bool()>& stop) {
  std::size_t listed = 0, entries = 0;
  const std::size_t count = std::min(roots.size(), kModuleScanMaxRoots);
  for (std::size_t i = 0; i < count; ++i) {
    std::error_code ec;
    if (!fs::is_directory(roots[i], ec)) continue;
    // Paths joined as the walk joins them: the listings are kept by path text.
    std::deque<std::pair<fs::path, std::size_t>> queue{{roots[i], 0}};
    while (!queue.empty()) {
      // Stopping at half the limit leaves room for later listings, since going over the limit
      // clears the store. The check comes before each directory, so the last one may overshoot it.
      if (stop() || entries >= ModuleCompletionScanCache::kListedEntries / 2) return listed;
      auto [dir, depth] = std::move(queue.front());
      queue.pop_front();
      const ModuleDirListing listing = cache.listing(dir);
      ++listed;
      entries += listing->size();
      // The same depth limit as the scan, so no listing is made that a scan from the root would
      // not reach.
      if (depth > kModuleScanMaxQueuedDepth) continue;
      for (const ModuleDirEntry& entry : *listing)
        if (entry.directory) queue.emplace_back(dir / entry.name, depth + 1);
    }
  }
  return listed;
}

std::shared_ptr<ModuleCompletionScanCache> make_module_completion_scan_cache() {
  return std::make_shared<ModuleCompletionScanCache>();
}

bool add_use_module_completions_with_cache(const CompletionCancelProbe& probe, ModuleCompletionScanCache* cache,
                                           const CompletionContext& context, OfferedNames& offered,
                                           CompletionItems& items, const std::vector<fs::path>& roots,
                                           std::string_view detail) {
  // Holds the probe by reference, which is enough because the wrapper does not outlive this call.
  const std::function<bool()> cancelled = [&probe] { return probe(); };
  return module_names_from_roots(cancelled, cache, context.prefix, roots, true, [&](const std::string& name) {
    // `offered` belongs to the caller, so a name found in two roots, or offered earlier, gives one
    // item.
    if (offered.insert(name).second) items.push_back(use_module_item(context, name, detail));
  });
}

CompletionItem use_module_item(const CompletionContext& context, const std::string& name, std::string_view detail) {
  CompletionItem item;
  item.label = name;
  item.kind = CompletionKind::Module;
  item.detail = std::string(detail);
  item.documentation = "Package `" + name + "`";
  item.insert_text = name;
  // The tier digit orders the modules: `Carp` gets `20_Carp`, `Moo` gets `21_Moo`, and an unlisted
  // `Foo::Bar` gets `29_Foo::Bar`.
  item.sort_text = "2" + module_sort_tier(name) + "_" + name;
  item.filter_text = name;
  item.commit_characters = std::vector<std::string>{":", ";"};
  // Covers the prefix up to the cursor, so accepting `File::Spec` after `File::Sp` replaces the
  // typed text instead of adding to it.
  item.text_edit_range = std::pair{context.prefix_start, context.position};
  return item;
}

// Collects bare names in the order they are first found. Keys use the roots as spelled here, and
// `seen` may carry names over from earlier calls.
bool collect_module_names_from_roots_with_cache(const std::function<bool()>& cancelled,
                                                ModuleCompletionScanCache* cache, std::string_view prefix,
                                                const std::vector<fs::path>& roots,
                                                std::unordered_set<std::string>& seen,
                                                std::vector<std::string>& names) {
  return module_names_from_roots(cancelled, cache, prefix, roots, false, [&](const std::string& name) {
    if (seen.insert(name).second) names.push_back(name);
  });
}

} // namespace vandrel::ide::completion
