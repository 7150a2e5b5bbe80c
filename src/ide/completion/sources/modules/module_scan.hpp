// Module names under include roots: a breadth-first walk that turns `.pm`
// files into `Foo::Bar` names, and a small per-server cache of recent walks
// shared by every completion request and the inline completion. The item
// source (`add_use_module_completions_with_cache`), `module_sort_tier` and
// `normalized_path_key` are declared with the other sources in sources.hpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vandrel::ide::completion {

// One cached walk. Paths are kept as `normalized_path_key` texts, so lib/Foo
// and lib/Foo/ name the same walk; the prefix is compared byte for byte.
struct ScanCacheKey {
  std::string root;
  std::string relative_dir;
  std::string prefix;

  static ScanCacheKey make(const std::filesystem::path& root, const std::filesystem::path& relative_dir,
                           std::string prefix);
  friend auto operator<=>(const ScanCacheKey&, const ScanCacheKey&) = default;
};

// A directory's entries that can make a module name, in the order the file
// system lists them: `.pm` files (by name without the extension) and
// directories, symbolic links and names that are not UTF-8 left out.
struct ModuleDirEntry {
  std::string name;
  bool directory = false;
};
using ModuleDirListing = std::shared_ptr<const std::vector<ModuleDirEntry>>;

// Walk results, each reused for one second after it was stored, at most 128
// at a time; and beneath them the listing of each directory a walk entered,
// kept while the directory's modification time stays the same (an entry
// added, removed or renamed changes it), so that a walk for another prefix
// over an unchanged tree lists no directory again. Past `kListedEntries`
// entries over all listings, the others go. Safe from any thread; no outer
// lock needed, and none is held while a directory is read.
class ModuleCompletionScanCache {
public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kCapacity = 128;
  static constexpr std::chrono::milliseconds kTimeToLive{1000};
  static constexpr std::size_t kListedEntries = std::size_t{1} << 18;

  ModuleCompletionScanCache() = default;
  // Tests drive the clock.
  explicit ModuleCompletionScanCache(std::function<Clock::time_point()> now) : now_(std::move(now)) {}

  std::optional<std::vector<std::string>> get(const ScanCacheKey& key) const;
  void insert(ScanCacheKey key, std::vector<std::string> names);
  std::size_t size() const;

  // The listing of `dir`: the kept one while the directory is unchanged,
  // else read again. Empty when it cannot be read (nothing is kept then).
  ModuleDirListing listing(const std::filesystem::path& dir);
  // Directories read so far (a walk over kept listings reads none).
  std::size_t directory_reads() const;

private:
  struct Listed {
    std::filesystem::file_time_type modified;
    ModuleDirListing entries;
  };
  struct Entry {
    std::vector<std::string> names;
    Clock::time_point stored;
  };
  Clock::time_point now() const { return now_ ? now_() : Clock::now(); }

  std::function<Clock::time_point()> now_;
  mutable std::mutex mutex_;
  std::map<ScanCacheKey, Entry> entries_;
  std::unordered_map<std::string, Listed> listings_;
  std::size_t listed_entries_ = 0;
  std::size_t directory_reads_ = 0;
};

struct RootAndLeafPrefix {
  std::filesystem::path directory;
  std::string leaf;
  std::size_t depth = 0;
};

// Foo::Bar::Ba under lib gives (lib/Foo/Bar, "Ba", 2); Foo:: gives
// (lib/Foo, "", 1); a prefix without "::" gives (root, prefix, 0).
RootAndLeafPrefix root_and_leaf_prefix(const std::filesystem::path& root, std::string_view prefix);

// The module names under `root` that begin with `prefix`, breadth first,
// at most 512, namespaces at most nine parts deep. Directories that cannot
// hold such a name are not entered; symbolic links are not followed.
// `listings`, when given, lists each directory (the same entries in the same
// order as a fresh read).
std::vector<std::string> scan_directory_for_modules(const std::filesystem::path& root, std::string_view prefix,
                                                    ModuleCompletionScanCache* listings = nullptr);

// The walk of each of the first 16 roots (through the cache when there is
// one), handing every name to `on_name` in walk order, roots in order.
// `canonical_roots` keys the cache by the root's canonical form. Returns
// false as soon as `cancelled` says so (a walk finished after that is not
// cached); names handed out before stay handed out.
bool module_names_from_roots(const std::function<bool()>& cancelled, ModuleCompletionScanCache* cache,
                             std::string_view prefix, const std::vector<std::filesystem::path>& roots,
                             bool canonical_roots, const std::function<void(const std::string&)>& on_name);

// Lists ahead, through `cache`, the directories a walk of the first 16
// roots could enter (the depth a walk reaches, symbolic links not
// followed), so the first `use` completion after start-up reads none of
// them; at most half of the cache's room in entries. Stops when `stop`
// answers true (asked between directories); answers the directories listed.
std::size_t warm_module_listings(ModuleCompletionScanCache& cache, const std::vector<std::filesystem::path>& roots,
                                 const std::function<bool()>& stop);

// The inline completion's collector: names not yet in `seen` are added to
// it and appended to `names`.
bool collect_module_names_from_roots_with_cache(const std::function<bool()>& cancelled,
                                                ModuleCompletionScanCache* cache, std::string_view prefix,
                                                const std::vector<std::filesystem::path>& roots,
                                                std::unordered_set<std::string>& seen,
                                                std::vector<std::string>& names);

} // namespace vandrel::ide::completion
