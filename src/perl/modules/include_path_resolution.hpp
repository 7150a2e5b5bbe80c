// Finding the file of a Perl module the way `require` searches @INC, over
// the include roots the server knows for a document, without running Perl.
// Reads the file system (existence tests, canonicalisation) and nothing else;
// holds no state, so any thread may call it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vandrel::perl {

// How an include root's path is joined. The two relative kinds are searched
// below every workspace root; the others are used as they stand.
enum class IncRootKind : std::uint8_t {
  LexicalRelative = 0,    // a relative `use lib` path in force at the offset
  WorkspaceRelative = 1,  // a relative (or empty) configured include path
  Absolute = 2,           // a `use lib` or configured path beginning with `/`
  Perl5Lib = 3,           // a configured path that is also a PERL5LIB entry
  InterpreterStartup = 4, // an entry of the interpreter's own @INC
};

// One directory of a document's effective include path.
struct IncRoot {
  std::string path;   // as written: absolute, or relative to a workspace root
  std::string origin; // display label ("use-lib-lexical", "perl5lib-env", ...)
  std::uint64_t order = 0; // lower is searched first
  IncRootKind kind = IncRootKind::WorkspaceRelative;
};

struct ModuleUriResolution {
  enum class Status : std::uint8_t { Found, NotFound, TimedOut };
  Status status = Status::NotFound;
  std::string uri; // the module file's URI when Found

  static ModuleUriResolution found(std::string uri) { return {Status::Found, std::move(uri)}; }
  static ModuleUriResolution not_found() { return {Status::NotFound, {}}; }
  static ModuleUriResolution timed_out() { return {Status::TimedOut, {}}; }
  friend bool operator==(const ModuleUriResolution&, const ModuleUriResolution&) = default;
};

// The clock the time budget is measured on; replaceable for tests.
using MonotonicClock = std::chrono::steady_clock::time_point (*)();

// A budget of `millis` milliseconds (the `resolutionTimeout` setting),
// saturating instead of overflowing for absurd values.
std::chrono::nanoseconds resolution_budget_from_millis(std::uint64_t millis);

// Searches, in order: the held documents (`candidate_uris`, by text only, no
// time check), the relative include roots below each workspace root (each
// candidate confined to that root), then the absolute include roots. The
// budget is checked before each workspace root and each include root; a
// candidate being tested is always finished.
ModuleUriResolution resolve_module_uri_with_effective_inc(std::string_view module_name,
                                                          std::span<const std::string> candidate_uris,
                                                          std::span<const std::string> workspace_roots,
                                                          std::span<const IncRoot> inc_roots,
                                                          std::chrono::nanoseconds budget,
                                                          MonotonicClock now = &std::chrono::steady_clock::now);

// The first entry of `include_paths` (`/abs`, `.`, or relative to `root`)
// under which anything exists for the module; otherwise root/lib/<module
// path>, which may not exist.
std::filesystem::path resolve_module_path(const std::filesystem::path& root, std::string_view module_name,
                                          std::span<const std::string> include_paths);

// Comparison key of an include root: `\` as `/`, trailing slashes dropped
// (`/` stays `/`), invalid UTF-8 replaced by U+FFFD; nothing else changes.
std::string normalized_inc_key(const std::filesystem::path& path);

} // namespace vandrel::perl
