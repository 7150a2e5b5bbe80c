// Diagnostic code table, lookups and the message classifier.
#include "parser/support/diagnostic_code.hpp"

#include "base/utf8.hpp"

#include <array>
#include <string>
#include <utf8proc.h>

namespace vandrel::parser {
namespace {

// Holds the catalogue as one compile-time table and answers questions about a code by indexing it
// with the enumerator's value, so table order and enum order must agree. In the other direction,
// text becomes a code either by an exact scan of the table or by phrase rules for free-text
// messages. The classifier lower-cases the message once, then tries its rules in a fixed order and
// returns at the first that holds. The views handed out point at string literals, so they stay
// valid for the whole run.
constexpr std::string_view kDocsBase = "https://vandrel.dev/errors/";

struct Entry {
  std::string_view code;
  DiagnosticCategory category;
  std::string_view url; // empty: none
};

using C = DiagnosticCategory;
// `#num` turns the digits into text without evaluating them, so 001 keeps its zeros and gives
// "PL001". The category is spelled out per row because the number does not decide it: PL502 and
// PL503 are StrictWarnings, PL500 is Deprecated.
#define VANDREL_PL(num, cat) Entry{"PL" #num, C::cat, "https://vandrel.dev/errors/PL" #num}
#define VANDREL_PC(num) Entry{"PC" #num, C::PerlCritic, {}}
// Row i describes the enumerator whose value is i. A new code goes into the same place here and in
// `Value`, with `kCount` raised to match; surplus rows fail to compile, missing ones would leave
// empty entries at the end.
constexpr std::array<Entry, DiagnosticCode::kCount> kTable = {
    VANDREL_PL(001, Parser),         VANDREL_PL(002, Parser),         VANDREL_PL(003, Parser),
    VANDREL_PL(100, StrictWarnings), VANDREL_PL(101, StrictWarnings), VANDREL_PL(102, StrictWarnings),
    VANDREL_PL(103, StrictWarnings), VANDREL_PL(104, StrictWarnings), VANDREL_PL(105, StrictWarnings),
    VANDREL_PL(106, StrictWarnings), VANDREL_PL(107, StrictWarnings), VANDREL_PL(108, StrictWarnings),
    VANDREL_PL(109, StrictWarnings), VANDREL_PL(110, StrictWarnings), VANDREL_PL(111, StrictWarnings),
    VANDREL_PL(112, StrictWarnings), VANDREL_PL(200, PackageModule),  VANDREL_PL(201, PackageModule),
    VANDREL_PL(300, Subroutine),     VANDREL_PL(301, Subroutine),     VANDREL_PL(302, Subroutine),
    VANDREL_PL(303, Subroutine),     VANDREL_PL(304, Subroutine),     VANDREL_PL(400, BestPractices),
    VANDREL_PL(401, BestPractices),  VANDREL_PL(402, BestPractices),  VANDREL_PL(403, BestPractices),
    VANDREL_PL(404, BestPractices),  VANDREL_PL(405, BestPractices),  VANDREL_PL(406, BestPractices),
    VANDREL_PL(407, BestPractices),  VANDREL_PL(408, BestPractices),  VANDREL_PL(409, BestPractices),
    VANDREL_PL(410, BestPractices),  VANDREL_PL(500, Deprecated),     VANDREL_PL(501, Deprecated),
    VANDREL_PL(502, StrictWarnings), VANDREL_PL(503, StrictWarnings), VANDREL_PL(600, Security),
    VANDREL_PL(601, Security),       VANDREL_PL(602, Security),       VANDREL_PL(603, Security),
    VANDREL_PL(604, Security),       VANDREL_PL(605, Security),       VANDREL_PL(606, Security),
    VANDREL_PL(700, Import),         VANDREL_PL(701, Import),         VANDREL_PL(800, Heredoc),
    VANDREL_PL(801, Heredoc),        VANDREL_PL(802, Heredoc),        VANDREL_PL(803, Heredoc),
    VANDREL_PL(804, Heredoc),        VANDREL_PL(805, Heredoc),        VANDREL_PL(806, Heredoc),
    VANDREL_PL(900, BestPractices),  VANDREL_PC(001),                 VANDREL_PC(002),
    VANDREL_PC(003),                 VANDREL_PC(004),                 VANDREL_PC(005),
};
#undef VANDREL_PL
#undef VANDREL_PC

// PL900 is row 54 and PC005 is row 59, the last, so a row missing before them shifts the texts and
// stops the build. Swapped rows elsewhere are not noticed here.
static_assert(kTable[DiagnosticCode::PL900].code == "PL900");
static_assert(kTable[DiagnosticCode::PC005].code == "PC005");
static_assert(kTable[DiagnosticCode::PL001].url.substr(0, 27) == kDocsBase);

// Bytes from 0x80 up are not word bytes, so a phrase touching a non-ASCII letter still counts as
// standing alone.
constexpr bool is_word_byte(unsigned char b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_';
}

// Lowers one code point at a time, so the length may change: the Kelvin sign U+212A takes three
// bytes and becomes a one-byte "k". The reserved size is only an estimate.
std::string unicode_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto ch = base::decode_utf8(s, i);
    if (ch.cp < 0x80) {
      const char c = static_cast<char>(ch.cp);
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    } else if (ch.cp == 0xFFFD && ch.len == 1) {
      // A genuine U+FFFD takes three bytes in UTF-8, so a length of 1 marks a decoding failure.
      out.push_back(s[i]); // keep malformed bytes as they are
    } else {
      utf8proc_uint8_t buf[4];
      const auto lower = utf8proc_tolower(static_cast<utf8proc_int32_t>(ch.cp));
      const auto n = utf8proc_encode_char(lower, buf);
      out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
    }
    i += ch.len;
  }
  return out;
}

} // namespace

std::string_view category_name(DiagnosticCategory c) {
  // Indexed by the enumerator's value, so the names must follow the order of `DiagnosticCategory`.
  static constexpr std::array<std::string_view, 10> kNames = {
      "Parser", "StrictWarnings", "PackageModule", "Subroutine", "BestPractices",
      "Deprecated", "Security", "Import", "Heredoc", "PerlCritic"};
  return kNames[static_cast<std::size_t>(c)];
}

std::string_view DiagnosticCode::as_str() const { return kTable[value_].code; }

DiagnosticCategory DiagnosticCode::category() const { return kTable[value_].category; }

std::optional<std::string_view> DiagnosticCode::documentation_url() const {
  const auto url = kTable[value_].url;
  if (url.empty()) return std::nullopt;
  return url;
}

std::optional<DiagnosticCode> DiagnosticCode::parse_code(std::string_view text) {
  if (text.size() != 5) return std::nullopt;
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    // The row number is the enumerator's value: "PL100" is found at row 3 and `PL100` equals 3.
    if (kTable[i].code == text) return DiagnosticCode(static_cast<Value>(i));
  }
  return std::nullopt;
}

bool contains_diagnostic_phrase(std::string_view text, std::string_view phrase) {
  if (phrase.empty()) return false;
  std::size_t from = 0;
  while (from <= text.size()) {
    const auto at = text.find(phrase, from);
    if (at == std::string_view::npos) return false;
    const auto end = at + phrase.size();
    const bool before_ok = at == 0 || !is_word_byte(static_cast<unsigned char>(text[at - 1]));
    const bool after_ok = end == text.size() || !is_word_byte(static_cast<unsigned char>(text[end]));
    if (before_ok && after_ok) return true;
    // A rejected hit does not end the search. For "use strict" in "reuse strict; use strict" the
    // hit at 2 fails because "e" precedes it, the search resumes at 12, and the hit at 14
    // succeeds.
    from = end;
  }
  return false;
}

bool is_undefined_variable_message(std::string_view m) {
  const auto w = [&](std::string_view p) { return contains_diagnostic_phrase(m, p); };
  // "undefined" alone is not enough, since it may concern a subroutine; a word for a variable must
  // occur somewhere in the message too.
  return w("not declared") || w("undefined variable") ||
         (w("undefined") && (w("variable") || w("global symbol"))) ||
         w("requires explicit package name");
}

std::optional<DiagnosticCode> DiagnosticCode::from_message(std::string_view message) {
  const std::string lowered = unicode_lower(message);
  const std::string_view m = lowered;
  const auto w = [&](std::string_view p) { return contains_diagnostic_phrase(m, p); };
  // Plain substring test for fragments that normally touch a word: in "foo/bar.pm" the "r" before
  // ".pm" would make the whole-word test fail.
  const auto sub = [&](std::string_view p) { return m.find(p) != std::string_view::npos; };

  // The block rules come first because such a message may also contain "use strict" or "use
  // warnings", which the more general rules below would claim.
  if (w("inside a begin block does not enable strict") || w("inside a phase block does not enable strict"))
    return PL502;
  if (w("inside a begin block does not enable warnings") || w("inside a phase block does not enable warnings"))
    return PL503;
  if (w("use strict")) return PL100;
  if (w("use warnings")) return PL101;
  if (w("unused variable") || w("never used")) return PL102;
  if (is_undefined_variable_message(m)) return PL103;
  if (w("bareword filehandle")) return PL400;
  // "2-arg" does not cover "2-argument", where a word byte follows it, so both are listed.
  if (w("two-argument") || w("2-argument") || w("2-arg")) return PL401;
  if (w("subroutine") && w("redefined")) return PL300;
  if (w("invalid prototype character") || w("illegal character in prototype") || w("prototype mismatch"))
    return PL302;
  if (w("parse error") || w("syntax error")) return PL001;
  if (w("uninitialized value")) return PL110;
  if (w("can't locate") && sub(".pm")) return PL701;
  // Perl's `Bareword "foo" not allowed while "strict subs" in use` matches through "strict subs";
  // the quoted name splits the third phrase.
  if (w("strict subs") || w("unquoted string") || w("bareword not allowed")) return PL109;
  if (sub("defined(") && w("deprecated")) return PL500;
  return std::nullopt;
}

} // namespace vandrel::parser
