// The names in a directory, as the native-library lint looks libraries up:
// read at most `kMaxEntriesPerDirectory` of them, sorted. `DirectoryListings`
// keeps listings for a while (bounded in number); the core owns one per
// connection and hands it to the diagnostics provider.
// Thread-safety: `list` may be called from any thread; no lock is held while
// a directory is read.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace vandrel::ide::diagnostics {

inline constexpr std::size_t kMaxEntriesPerDirectory = 20000;

struct DirectoryListing {
  bool readable = false;          // a missing directory counts as an empty, readable one
  std::vector<std::string> names; // sorted
  std::chrono::steady_clock::time_point taken;
};

// Reads the directory now.
DirectoryListing read_directory_listing(const std::string& dir);

class DirectoryListings {
 public:
  static constexpr std::size_t kMaxCachedDirectories = 64;
  static constexpr auto kListingLifetime = std::chrono::seconds(30);

  // The listing of `dir`, read again once older than `kListingLifetime`.
  DirectoryListing list(const std::string& dir);

 private:
  std::mutex mu_;
  std::unordered_map<std::string, DirectoryListing> cache_;
};

} // namespace vandrel::ide::diagnostics
