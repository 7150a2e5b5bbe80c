// Perl version numbers as `use VERSION` reads them: the decimal form (5.010001,
// read in groups of three digits) and the dotted / v-string form (v5.36.0,
// 5.8.1, read component by component). Pure functions over text.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vandrel::perl {

// A Perl version: `5.010001` and `v5.10.1` are both {5, 10, 1}.
struct PerlVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;

  friend auto operator<=>(const PerlVersion&, const PerlVersion&) = default;
};

// One component of a dotted version: the part before its first `_`, read as
// an unsigned 32-bit decimal with an optional leading `+`. Empty, signed,
// non-digit or out-of-range text gives nothing.
std::optional<std::uint32_t> parse_version_component(std::string_view text);

// Reads a version the way perl does for `use VERSION`:
// - a leading `v`, or two or more dots, make a dotted version whose pieces are
//   whole numbers (`v5.36` is 5.36.0, `5.8.1` is 5.8.1; pieces after the
//   third are ignored);
// - otherwise the text is a decimal number whose fraction is read in groups
//   of three digits, right-padded with zeros, underscores ignored
//   (`5.010001` is 5.10.1, `5.01` is 5.10, `5.008_008` is 5.8.8, `5` is 5.0.0).
// Anything else (module names, signs, stray characters) is not a version.
std::optional<PerlVersion> parse_perl_version(std::string_view text);

// Reads text as a dotted version even without a `v` or a second dot:
// `5.10` is 5.10.0. Feature bundle names (`:5.10`) are written this way.
std::optional<PerlVersion> parse_dotted_version(std::string_view text);

} // namespace vandrel::perl
