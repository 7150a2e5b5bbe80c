// Character classes for the lexer: Perl identifier characters, Unicode white
// space and alphanumerics. ASCII is answered by a 128-entry table; only
// characters at U+0080 and above reach utf8proc's property tables.
#include "lexer/unicode.hpp"

#include "base/white_space.hpp"

#include <utf8proc.h>

#include <array>
#include <cstdint>

namespace vandrel::lexer {
namespace {

enum AsciiClass : std::uint8_t {
  kIdStart = 1,
  kIdContinue = 2,
  kSpace = 4,
  kAlnum = 8,
};

constexpr std::array<std::uint8_t, 128> make_ascii_table() {
  std::array<std::uint8_t, 128> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kIdStart | kIdContinue | kAlnum;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kIdStart | kIdContinue | kAlnum;
  for (int c = '0'; c <= '9'; ++c) t[c] = kIdContinue | kAlnum;
  t['_'] = kIdStart | kIdContinue;
  t['\''] = kIdContinue; // old-style package separator
  for (int c = 9; c <= 13; ++c) t[c] = kSpace;
  t[' '] = kSpace;
  return t;
}
constexpr auto kAscii = make_ascii_table();

struct Range {
  char32_t lo, hi;
};

template <std::size_t N>
bool in_ranges(const std::array<Range, N>& ranges, char32_t c) {
  for (const auto& r : ranges) {
    if (c >= r.lo && c <= r.hi) return true;
  }
  return false;
}

// Emoji and other pictographs are accepted in names, as perl does under `use utf8`.
constexpr std::array<Range, 11> kPictographic = {{
    {0x2600, 0x26FF},
    {0x2700, 0x27BF},
    {0x1F000, 0x1F02F},
    {0x1F0A0, 0x1F0FF},
    {0x1F100, 0x1F1FF},
    {0x1F200, 0x1F2FF},
    {0x1F300, 0x1F6FF},
    {0x1F700, 0x1F7FF},
    {0x1F800, 0x1F9FF},
    {0x1FA00, 0x1FA6F},
    {0x1FA70, 0x1FAFF},
}};

// Joiners, the keycap mark, skin-tone modifiers, variation selectors and tag
// characters: they only ever decorate the character before them.
constexpr std::array<Range, 6> kExtraContinue = {{
    {0x200C, 0x200D},
    {0x20E3, 0x20E3},
    {0x1F3FB, 0x1F3FF},
    {0xFE00, 0xFE0F},
    {0xE0020, 0xE007F},
    {0xE0100, 0xE01EF},
}};

// utf8proc has general categories but no derived identifier properties, so
// XID_Start / XID_Continue are rebuilt here from their definition:
//   ID_Start    = L* + Nl + Other_ID_Start - Pattern_Syntax - Pattern_White_Space
//   ID_Continue = ID_Start + Mn + Mc + Nd + Pc + Other_ID_Continue - (same)
//   XID_*       = ID_* minus the few characters NFKC would turn into non-IDs.
// The small lists below are those of Unicode 15 (utf8proc 2.8).
bool in_other_id_start(char32_t c) {
  return c == 0x1885 || c == 0x1886 || c == 0x2118 || c == 0x212E || c == 0x309B || c == 0x309C;
}
bool in_other_id_continue(char32_t c) {
  return c == 0x00B7 || c == 0x0387 || (c >= 0x1369 && c <= 0x1371) || c == 0x19DA;
}
// Letters that are Pattern_Syntax (and so never identifiers).
bool in_pattern_syntax_letter(char32_t c) { return c == 0x2E2F; }
// Characters in ID_Start/ID_Continue whose NFKC form is not an identifier.
bool nfkc_excluded_from_both(char32_t c) {
  return c == 0x037A || c == 0x309B || c == 0x309C || (c >= 0xFC5E && c <= 0xFC63) || c == 0xFDFA ||
         c == 0xFDFB || (c >= 0xFE70 && c <= 0xFE7E && (c % 2) == 0);
}
bool nfkc_excluded_from_start(char32_t c) {
  return nfkc_excluded_from_both(c) || c == 0x0E33 || c == 0x0EB3 || c == 0xFF9E || c == 0xFF9F;
}

bool is_id_start_category(utf8proc_category_t cat) {
  switch (cat) {
  case UTF8PROC_CATEGORY_LU:
  case UTF8PROC_CATEGORY_LL:
  case UTF8PROC_CATEGORY_LT:
  case UTF8PROC_CATEGORY_LM:
  case UTF8PROC_CATEGORY_LO:
  case UTF8PROC_CATEGORY_NL:
    return true;
  default:
    return false;
  }
}

bool xid_start(char32_t c) {
  if (c > 0x10FFFF) return false;
  if (nfkc_excluded_from_start(c) || in_pattern_syntax_letter(c)) return false;
  return is_id_start_category(utf8proc_category(static_cast<utf8proc_int32_t>(c))) || in_other_id_start(c);
}

bool xid_continue(char32_t c) {
  if (c > 0x10FFFF) return false;
  if (nfkc_excluded_from_both(c) || in_pattern_syntax_letter(c)) return false;
  const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  switch (cat) {
  case UTF8PROC_CATEGORY_MN:
  case UTF8PROC_CATEGORY_MC:
  case UTF8PROC_CATEGORY_ND:
  case UTF8PROC_CATEGORY_PC:
    return true;
  default:
    return is_id_start_category(cat) || in_other_id_start(c) || in_other_id_continue(c);
  }
}

} // namespace

bool is_perl_identifier_start(char32_t c) {
  if (c < 0x80) return (kAscii[c] & kIdStart) != 0;
  return xid_start(c) || in_ranges(kPictographic, c);
}

bool is_perl_identifier_continue(char32_t c) {
  if (c < 0x80) return (kAscii[c] & kIdContinue) != 0;
  return xid_continue(c) || in_ranges(kPictographic, c) || in_ranges(kExtraContinue, c);
}

// White_Space is a fixed list the base layer writes out once.
bool is_unicode_whitespace(char32_t c) { return base::is_unicode_white_space(c); }

// Alphabetic or Numeric. utf8proc has neither derived property; the general
// categories cover them except Other_Alphabetic, approximated here by the
// spacing marks (Mc, mostly vowel signs) and the enclosed Latin letters.
bool is_unicode_alphanumeric(char32_t c) {
  if (c < 0x80) return (kAscii[c] & kAlnum) != 0;
  if (c > 0x10FFFF) return false;
  const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  if (is_id_start_category(category)) return true; // the letters and letter numbers
  switch (category) {
  case UTF8PROC_CATEGORY_ND:
  case UTF8PROC_CATEGORY_NO:
  case UTF8PROC_CATEGORY_MC:
    return true;
  default:
    return (c >= 0x24B6 && c <= 0x24E9) || (c >= 0x1F130 && c <= 0x1F149) || (c >= 0x1F150 && c <= 0x1F169) ||
           (c >= 0x1F170 && c <= 0x1F189);
  }
}

} // namespace vandrel::lexer
