// The life cycle of the workspace index: building (with its phase), ready,
// or degraded with the reason. Plain values; the coordinator guards them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace vandrel::workspace {

using IndexClock = std::chrono::steady_clock;

enum class IndexPhase : std::uint8_t { Idle, Scanning, Indexing };
enum class IndexStateKind : std::uint8_t { Building, Ready, Degraded };
enum class ResourceKind : std::uint8_t { MaxFiles, MaxSymbols };

struct ParseStorm { std::size_t pending_parses = 0; };
struct IoError { std::string message; };
struct ScanTimeout { std::uint64_t elapsed_ms = 0; };
struct ResourceLimit { ResourceKind kind = ResourceKind::MaxFiles; };
using DegradationReason = std::variant<ParseStorm, IoError, ScanTimeout, ResourceLimit>;

struct Building {
  IndexClock::time_point started;
  std::size_t indexed = 0;
  std::size_t total = 0;
  IndexPhase phase = IndexPhase::Idle;
};
struct Ready {
  std::size_t file_count = 0;
  std::size_t symbol_count = 0;
  IndexClock::time_point at;
};
struct Degraded {
  DegradationReason reason;
  IndexClock::time_point at;
  std::size_t symbol_count = 0; // carried over from Ready
};
using IndexState = std::variant<Building, Ready, Degraded>;

inline IndexStateKind kind_of(const IndexState& state) { return static_cast<IndexStateKind>(state.index()); }

struct IndexResourceLimits {
  std::size_t max_files = 10'000;
  std::size_t max_total_symbols = 500'000;
  std::size_t parse_storm_threshold = 10;
  std::chrono::milliseconds max_scan_duration{30'000};
  // One time slice of a workspace indexing run; a longer run goes on in
  // further slices.
  std::chrono::milliseconds workspace_scan_budget{500};
};

} // namespace vandrel::workspace
