// Module names already resolved to files, owned by the core (one per
// connection): a definition, hover or references request looks up the same
// few modules (a file's `use` lines, the classes of its hierarchy) that the
// last requests looked up, and each lookup costs a path check per include
// root and a stat per candidate file.
// An answer is kept per search, the search being everything a lookup on
// disk depends on but the files: the include roots in order and the
// workspace folders (an open document that answers by its name is the
// caller's to check first). The file system is trusted
// for a short while only: an answer older than its lifetime is looked up
// again, and every answer goes when the editor reports a file created,
// changed or deleted. A search that ran out of time is never kept.
// Bounded: past the limit of searches or answers, everything goes.
// Thread-safety: one mutex, held only to look up or store; the lookup
// itself runs without it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "perl/modules/include_path_resolution.hpp"

namespace vandrel::server {

class ModuleResolutionCache {
 public:
  using Clock = std::chrono::steady_clock;
  struct Limits {
    std::size_t searches = 128;
    std::size_t answers = 4096;
    Clock::duration lifetime = std::chrono::seconds(10);
  };

  ModuleResolutionCache() = default;
  explicit ModuleResolutionCache(Limits limits) : limits_(limits) {}

  // The text that names a search: equal texts give equal answers for equal
  // files on disk.
  static std::string search_key(std::span<const perl::IncRoot> roots, std::span<const std::string> folder_uris);

  // The kept answer (a file URI, or none when no file was found); nothing
  // when there is none younger than the lifetime.
  std::optional<std::optional<std::string>> find(const std::string& search, std::string_view module,
                                                 Clock::time_point now) const;
  void store(const std::string& search, std::string_view module, std::optional<std::string> uri,
             Clock::time_point now);
  // A file was created, changed or deleted: no answer holds any more.
  void forget_all();
  std::size_t size() const;

 private:
  struct Answer {
    std::optional<std::string> uri;
    Clock::time_point at;
  };
  static std::string answer_key(std::uint32_t search, std::string_view module);

  Limits limits_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, std::uint32_t> searches_;
  std::unordered_map<std::string, Answer> answers_;
};

} // namespace vandrel::server
