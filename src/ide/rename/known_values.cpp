// Perl's operators on values known in full; see known_values.hpp.
#include "ide/rename/known_values.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vandrel::ide::rename {

namespace {

// Evaluates quoted strings, `sprintf` and simple substitutions the way perl would, on input known
// in full. For patterns, the text is first parsed into a list of atoms; a backtracking matcher
// tries that list at each start position, and the spans it finds are what a substitution replaces.
// The line-mark check reads the same atoms without any text to match. Nothing is kept between
// calls; the matcher's step count belongs to one search. An unsupported construct gives up the
// whole result rather than part of it.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_word(char c) { return is_alpha(c) || is_digit(c) || c == '_'; }

int hex_digit(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

} // namespace

std::optional<long long> decimal_integer(std::string_view v) {
  std::size_t i = 0;
  const bool negative = !v.empty() && v[0] == '-';
  if (negative) i = 1;
  // Fifteen digits at most, so the sum below cannot overflow a `long long`. A lone `-` stops here
  // too.
  if (i >= v.size() || v.size() - i > 15) return std::nullopt;
  // A lone `0` passes; `07` does not, since perl would print the number back as `7`.
  if (v[i] == '0' && v.size() - i > 1) return std::nullopt;
  long long n = 0;
  for (; i < v.size(); ++i) {
    if (!is_digit(v[i])) return std::nullopt;
    n = n * 10 + (v[i] - '0');
  }
  if (negative && n == 0) return std::nullopt; // `-0` stringifies as `0`
  return negative ? -n : n;
}

std::optional<std::string> double_quoted_value(std::string_view body, const std::string* topic) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\\') {
      if (++i >= body.size()) return std::nullopt;
      const char e = body[i];
      switch (e) {
      case 't': out += '\t'; continue;
      case 'n': out += '\n'; continue;
      case 'r': out += '\r'; continue;
      case 'f': out += '\f'; continue;
      case 'b': out += '\b'; continue;
      case 'a': out += '\a'; continue;
      case 'e': out += '\x1b'; continue;
      case 'x': {
        unsigned value = 0;
        if (i + 1 < body.size() && body[i + 1] == '{') {
          const std::size_t close = body.find('}', i + 2);
          // One or two digits only. For `\x{41}` the digits give 4 * 16 + 1 = 65, the letter `A`.
          if (close == std::string_view::npos || close == i + 2 || close - i - 2 > 2) return std::nullopt;
          for (std::size_t k = i + 2; k < close; ++k) {
            const int d = hex_digit(body[k]);
            if (d < 0) return std::nullopt;
            value = value * 16 + static_cast<unsigned>(d);
          }
          i = close;
        } else {
          // Takes up to two digits and leaves the rest as text: `\x4g` is character 4 followed by
          // `g`. With no digit at all the value stays 0, a NUL.
          for (int n = 0; n < 2 && i + 1 < body.size() && hex_digit(body[i + 1]) >= 0; ++n)
            value = value * 16 + static_cast<unsigned>(hex_digit(body[++i]));
        }
        // From 0x80 up, the bytes of the character depend on how the string is encoded.
        if (value > 0x7f) return std::nullopt;
        out += static_cast<char>(value);
        continue;
      }
      default:
        // `\u`, `\Q`, `\N{...}`, `\c`, octal digits: more than one character's
        // own text; any other escaped character is itself.
        if (is_word(e) || static_cast<unsigned char>(e) >= 0x80) return std::nullopt;
        // Escaped punctuation lands here, so `\$` and `\@` add a plain sigil and never reach the
        // interpolation checks below.
        out += e;
        continue;
      }
    }
    if (c == '$') {
      if (i + 1 >= body.size()) return std::nullopt; // perl: "Final $ should be \$ or $name"
      // `$_` alone: not `$_[0]`, `$_{k}`, `$_->...`, `$_::x` or `$_x`.
      const std::size_t after = i + 2;
      const bool topic_alone = body[i + 1] == '_' &&
                               (after >= body.size() ||
                                (!is_word(body[after]) && static_cast<unsigned char>(body[after]) < 0x80 &&
                                 body[after] != '[' && body[after] != '{' && body.substr(after, 2) != "->" &&
                                 body[after] != ':'));
      if (!topic_alone || !topic) return std::nullopt;
      // The topic goes in as it is: a `$` or backslash inside it is not read again, just as perl
      // does not interpolate a value twice.
      out += *topic;
      ++i;
      continue;
    }
    if (c == '@') {
      // Only an `@` at the end or before a blank is taken as text; before anything else it might
      // start an array's name, so the answer is none.
      if (i + 1 < body.size() && body[i + 1] != ' ' && body[i + 1] != '\t' && body[i + 1] != '\n')
        return std::nullopt;
      out += '@';
      continue;
    }
    out += c;
  }
  return out;
}

std::string single_quoted_value(std::string_view body, char opener, char closer) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    // Skips the backslash and keeps the character after it. In `\n` the backslash stays, as does
    // one that ends the body.
    if (body[i] == '\\' && i + 1 < body.size() &&
        (body[i + 1] == '\\' || body[i + 1] == opener || body[i + 1] == closer))
      ++i;
    out += body[i];
  }
  return out;
}

std::optional<std::string> perl_sprintf(std::string_view format, const std::vector<std::string>& args) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (++i >= format.size()) return std::nullopt;
    if (format[i] == '%') {
      out += '%';
      continue;
    }
    bool left = false, zero = false;
    // Flags are read before the width, so in `%05d` the `0` sets `zero` and the width is 5.
    for (; i < format.size() && (format[i] == '-' || format[i] == '0'); ++i) (format[i] == '-' ? left : zero) = true;
    std::size_t width = 0;
    for (; i < format.size() && is_digit(format[i]); ++i) {
      width = width * 10 + static_cast<std::size_t>(format[i] - '0');
      // Checked after each digit, so a long run of digits can neither overflow `width` nor ask for
      // huge padding.
      if (width > 64) return std::nullopt;
    }
    // Arguments are used up in order, one for each conversion; `%%` takes none, and leftover
    // arguments are ignored.
    if (i >= format.size() || next >= args.size()) return std::nullopt;
    const char conversion = format[i];
    const std::string& arg = args[next++];
    std::string field;
    if (conversion == 's') {
      field = arg;
    } else {
      const auto n = decimal_integer(arg);
      if (!n) return std::nullopt;
      if (conversion == 'd') {
        field = std::to_string(*n);
      } else {
        // Perl prints a negative number here as a large unsigned one, whose digits depend on its
        // integer size.
        if (*n < 0) return std::nullopt;
        const unsigned base = conversion == 'o' ? 8 : conversion == 'x' || conversion == 'X' ? 16 : 0;
        if (base == 0) return std::nullopt;
        const char* digits = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        auto v = static_cast<unsigned long long>(*n);
        // Runs at least once, so that zero gives `0` and not an empty field.
        do {
          field.insert(field.begin(), digits[v % base]);
          v /= base;
        } while (v != 0);
      }
    }
    if (field.size() < width) {
      const std::size_t pad = width - field.size();
      if (left) field.append(pad, ' ');
      else if (zero && conversion != 's' && !field.empty() && field[0] == '-') field.insert(1, pad, '0');
      else field.insert(0, pad, zero ? '0' : ' ');
    }
    out += field;
  }
  return out;
}

namespace {

struct Atom {
  enum class Kind : std::uint8_t { Char, Any, Space, NotSpace, Digit, NotDigit, Word, NotWord } kind = Kind::Char;
  char c = 0;
  // How often the atom may repeat; one without a quantifier matches exactly once.
  std::size_t min = 1, max = 1;

  bool matches(char x) const {
    const bool space = x == ' ' || x == '\t' || x == '\n' || x == '\r' || x == '\f' || x == '\v';
    switch (kind) {
    case Kind::Char: return x == c;
    // As without perl's `/s` modifier, `.` stops at a line break.
    case Kind::Any: return x != '\n';
    case Kind::Space: return space;
    case Kind::NotSpace: return !space;
    case Kind::Digit: return is_digit(x);
    case Kind::NotDigit: return !is_digit(x);
    case Kind::Word: return is_word(x);
    case Kind::NotWord: return !is_word(x);
    }
    return false;
  }
};

std::optional<std::vector<Atom>> plain_pattern(std::string_view pattern) {
  std::vector<Atom> atoms;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    Atom atom;
    if (c == '\\') {
      if (++i >= pattern.size()) return std::nullopt;
      const char e = pattern[i];
      using K = Atom::Kind;
      switch (e) {
      case 'n': atom.c = '\n'; break;
      case 't': atom.c = '\t'; break;
      case 'r': atom.c = '\r'; break;
      case 'f': atom.c = '\f'; break;
      case 'e': atom.c = '\x1b'; break;
      case 'a': atom.c = '\a'; break;
      case 's': atom.kind = K::Space; break;
      case 'S': atom.kind = K::NotSpace; break;
      case 'd': atom.kind = K::Digit; break;
      case 'D': atom.kind = K::NotDigit; break;
      case 'w': atom.kind = K::Word; break;
      case 'W': atom.kind = K::NotWord; break;
      default:
        // Refuses escapes such as `\b`, `\A` or `\1`, which are assertions or back-references and
        // not one character.
        if (is_word(e) || static_cast<unsigned char>(e) >= 0x80) return std::nullopt;
        atom.c = e;
      }
    } else if (c == '.') {
      atom.kind = Atom::Kind::Any;
    } else if (std::string_view("[](){}|^$@*+?#").find(c) != std::string_view::npos ||
               static_cast<unsigned char>(c) >= 0x80) {
      // A quantifier that follows an atom is consumed with it below, so `*`, `+` or `?` gets here
      // only with nothing before it to repeat.
      return std::nullopt;
    } else {
      atom.c = c;
    }
    if (i + 1 < pattern.size() && (pattern[i + 1] == '*' || pattern[i + 1] == '+' || pattern[i + 1] == '?')) {
      const char q = pattern[++i];
      // `+` gives 1 to unlimited, `*` 0 to unlimited and `?` 0 to 1.
      atom.min = q == '+' ? 1 : 0;
      atom.max = q == '?' ? 1 : std::string_view::npos;
      // Lazy and possessive quantifiers, and a quantifier on a quantifier.
      if (i + 1 < pattern.size() && (pattern[i + 1] == '*' || pattern[i + 1] == '+' || pattern[i + 1] == '?'))
        return std::nullopt;
    }
    atoms.push_back(atom);
  }
  return atoms;
}

// No real match can end here, since an end is at most the text's size.
constexpr std::size_t kNoMatch = std::string_view::npos;

// The end of a match of atoms[k..] at `at`, trying the longest run of each
// atom first; `steps` bounds the backtracking.
std::size_t match_from(const std::vector<Atom>& atoms, std::size_t k, std::string_view text, std::size_t at,
                       std::size_t& steps) {
  // Running out of steps looks like a failed match to the caller, which must check `steps` before
  // believing it.
  if (++steps > 200000) return kNoMatch;
  if (k == atoms.size()) return at;
  const Atom& atom = atoms[k];
  std::size_t n = 0;
  while (n < atom.max && at + n < text.size() && atom.matches(text[at + n])) ++n;
  // Counts down from the longest run to `min`, and does not run at all when fewer than `min`
  // matched. For `a*ab` on `aab`, taking two leaves no `a` for the next atom; taking one lets the
  // match end at 3.
  for (std::size_t taken = n + 1; taken-- > atom.min;) {
    const std::size_t end = match_from(atoms, k + 1, text, at + taken, steps);
    if (end != kNoMatch || steps > 200000) return end;
    if (taken == 0) break;
  }
  return kNoMatch;
}

} // namespace

std::optional<std::vector<std::pair<std::size_t, std::size_t>>> plain_matches(std::string_view text,
                                                                             std::string_view pattern, bool global) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  const auto atoms = plain_pattern(pattern);
  // An empty pattern is refused because perl gives it a special meaning: the last pattern that
  // matched.
  if (!atoms || atoms->empty()) return std::nullopt;
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  // One budget for all start positions together, so a long text cannot multiply the work.
  std::size_t steps = 0;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = match_from(*atoms, 0, text, start, steps);
    if (steps > 200000) return std::nullopt;
    if (end == kNoMatch) {
      ++start;
      continue;
    }
    // An empty match: perl's rule for where the next one may start is left unread.
    if (end == start) return std::nullopt;
    spans.emplace_back(start, end);
    // Searching on from the end keeps the spans ascending and apart, which the copying in
    // `plain_substitution` relies on.
    start = end;
    if (!global) break;
  }
  return spans;
}

std::optional<std::string> plain_substitution(std::string_view text, std::string_view pattern,
                                              std::string_view replacement, bool global) {
  // A sigil could interpolate and a backslash could escape, so the replacement's spelling would
  // not be its text.
  if (replacement.find_first_of("$@\\") != std::string_view::npos) return std::nullopt;
  const auto spans = plain_matches(text, pattern, global);
  if (!spans) return std::nullopt;
  std::string out;
  std::size_t copied = 0;
  for (const auto& [start, end] : *spans) {
    // Replacing `X` by `-` in `aXbXc` with `global` has spans 1-2 and 3-4: this builds `a-`, then
    // `a-b-`, and the tail adds `c`. With no span the text comes back unchanged.
    out.append(text.substr(copied, start - copied)).append(replacement);
    copied = end;
  }
  return out.append(text.substr(copied));
}

std::optional<char> plain_pattern_line_mark(std::string_view pattern) {
  const auto atoms = plain_pattern(pattern);
  if (!atoms || atoms->empty()) return std::nullopt;
  std::optional<char> mark;
  for (std::size_t k = 0; k < atoms->size(); ++k) {
    const Atom& a = (*atoms)[k];
    const bool last = k + 1 == atoms->size();
    // `\s`, `\D` and `\W` can match a line break too, so they rule a pattern out wherever they
    // stand.
    if (a.matches('\n') && !(last && a.kind == Atom::Kind::Char && a.min == 1 && a.max == 1)) return std::nullopt;
    // Takes the first character that must occur. In ` *use *utf8 *;\n` the blanks are optional and
    // the letters could belong to a name, so the mark is `;`.
    if (!mark && a.kind == Atom::Kind::Char && a.min >= 1 && a.c != '\n' && !is_word(a.c) &&
        static_cast<unsigned char>(a.c) < 0x80)
      mark = a.c;
  }
  return mark;
}

} // namespace vandrel::ide::rename
