// Directory listings for the native-library lint, and their cache.
#include "ide/diagnostics/directory_listings.hpp"

#include <algorithm>
#include <filesystem>

namespace vandrel::ide::diagnostics {

// Reads a directory's entry names into a sorted, size-capped listing and caches it by path for a
// limited time. A missing directory counts as readable and empty, while other open errors, such as
// denied permission, skip that marking.
DirectoryListing read_directory_listing(const std::string& dir) {
  namespace fs = std::filesystem;
  DirectoryListing listing;
  listing.taken = std::chrono::steady_clock::now();
  std::error_code ec;
  fs::directory_iterator iterator(dir, ec);
  if (!ec) {
    listing.readable = true;
    for (; iterator != fs::directory_iterator(); iterator.increment(ec)) {
      if (ec) break;
      listing.names.push_back(iterator->path().filename().string());
      // The cap applies before the sort, so a cut listing holds the names enumerated first, not
      // the alphabetically lowest.
      if (listing.names.size() >= kMaxEntriesPerDirectory) break;
    }
    std::sort(listing.names.begin(), listing.names.end());
  } else if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
    listing.readable = true; // nothing there: an empty directory for our purpose
  }
  return listing;
}

DirectoryListing DirectoryListings::list(const std::string& dir) {
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mu_);
    auto it = cache_.find(dir);
    if (it != cache_.end() && now - it->second.taken < kListingLifetime) return it->second;
  }
  // Read without the lock, so a slow disk doesn't block other lookups; two threads missing
  // together may both read, and the later store wins.
  DirectoryListing listing = read_directory_listing(dir);
  listing.taken = now;
  std::lock_guard lock(mu_);
  // Expired entries are otherwise only overwritten, so this full clear bounds the map.
  if (cache_.size() >= kMaxCachedDirectories) cache_.clear();
  cache_[dir] = listing;
  return listing;
}

} // namespace vandrel::ide::diagnostics
