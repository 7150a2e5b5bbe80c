// The critic's shared records: positions (columns in characters), the
// violations the external `perlcritic` and the built-in policies report,
// and the settings record `CriticConfig`. Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::critic {

// A point in the text: byte offset, zero-based line, zero-based column
// counted in characters (Unicode scalar values).
struct CriticPosition {
  std::uint64_t byte = 0;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  friend bool operator==(const CriticPosition&, const CriticPosition&) = default;
};

struct CriticRange {
  CriticPosition start;
  CriticPosition end;
  friend bool operator==(const CriticRange&, const CriticRange&) = default;
};

// The position of a byte offset (clamped to the text).
CriticPosition position_for_byte_offset(std::string_view text, std::size_t offset);

// One finding of `perlcritic` or of a built-in policy.
struct Violation {
  std::string policy; // "TestingAndDebugging::RequireUseStrict"
  std::string description;
  std::string explanation;
  std::string file;
  CriticRange range;
  std::uint8_t severity = 3; // 1 (least) to 5 (most severe)
  friend bool operator==(const Violation&, const Violation&) = default;
};

struct CriticConfig {
  std::vector<std::string> include;
  std::vector<std::string> exclude;
  std::optional<std::string> profile;
  std::optional<std::string> theme;
  std::uint64_t timeout_secs = 30;
  std::size_t cache_capacity = 512;
  std::uint8_t min_severity = 3;
  friend bool operator==(const CriticConfig&, const CriticConfig&) = default;
};

// Critic severity 5..1 to the protocol's 1..4: 5 error, 4 and 3 warning,
// 2 information, 1 hint.
std::uint8_t critic_to_diagnostic_severity(std::uint8_t severity);

} // namespace vandrel::ide::critic
