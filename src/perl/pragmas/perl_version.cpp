// Parsing of Perl version numbers (decimal and dotted forms). Perl reads the
// fraction of a decimal version in groups of three digits, so `5.01` means
// 5.10 and `5.008008` means 5.8.8; reading it as one whole number would turn
// old minimum versions into modern ones.
#include "perl/pragmas/perl_version.hpp"

#include "base/text.hpp"

#include <cstddef>
#include <limits>

namespace vandrel::perl {
namespace {

// Digits only, no sign, no underscore; fits in 32 bits.
std::optional<std::uint32_t> parse_digits(std::string_view text) {
  const auto value = base::parse_decimal(text, std::numeric_limits<std::uint32_t>::max());
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// The piece between `from` and the next dot (or the end); moves `from` past the dot.
std::string_view next_piece(std::string_view text, std::size_t& from, bool& found) {
  if (from > text.size()) {
    found = false;
    return {};
  }
  found = true;
  const std::size_t dot = text.find('.', from);
  const std::size_t end = dot == std::string_view::npos ? text.size() : dot;
  const std::string_view piece = text.substr(from, end - from);
  from = dot == std::string_view::npos ? text.size() + 1 : dot + 1;
  return piece;
}

// The fraction of a decimal version: underscores dropped, then groups of
// three digits, the last one right-padded. Groups after the second are not
// kept (they would be a fourth component).
std::optional<PerlVersion> read_decimal(std::string_view whole, std::string_view fraction) {
  const auto major = parse_version_component(whole);
  if (!major) return std::nullopt;
  std::uint32_t groups[2] = {0, 0};
  std::size_t digits = 0;
  for (char c : fraction) {
    if (c == '_') continue;
    if (!base::is_ascii_digit(c)) return std::nullopt;
    if (digits < 6) groups[digits / 3] = groups[digits / 3] * 10 + static_cast<std::uint32_t>(c - '0');
    ++digits;
  }
  // Right-pad the group the fraction ended in: "01" is 010.
  for (std::size_t d = digits; d < 6 && d % 3 != 0; ++d) groups[d / 3] *= 10;
  return PerlVersion{*major, groups[0], groups[1]};
}

} // namespace

std::optional<std::uint32_t> parse_version_component(std::string_view text) {
  const std::size_t underscore = text.find('_');
  if (underscore != std::string_view::npos) text = text.substr(0, underscore);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return parse_digits(text);
}

std::optional<PerlVersion> parse_dotted_version(std::string_view text) {
  std::size_t from = 0;
  bool found = false;
  const std::string_view major_piece = next_piece(text, from, found);
  const auto major = parse_version_component(major_piece);
  if (!major) return std::nullopt;
  PerlVersion version{*major, 0, 0};
  std::uint32_t* rest[] = {&version.minor, &version.patch};
  for (std::uint32_t* slot : rest) {
    const std::string_view piece = next_piece(text, from, found);
    if (!found) break;
    const auto value = parse_version_component(piece);
    if (!value) return std::nullopt;
    *slot = *value;
  }
  return version;
}

std::optional<PerlVersion> parse_perl_version(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text.front() == 'v') return parse_dotted_version(text.substr(1));
  const std::size_t first_dot = text.find('.');
  if (first_dot == std::string_view::npos) return read_decimal(text, {});
  if (text.find('.', first_dot + 1) != std::string_view::npos) return parse_dotted_version(text);
  return read_decimal(text.substr(0, first_dot), text.substr(first_dot + 1));
}

} // namespace vandrel::perl
