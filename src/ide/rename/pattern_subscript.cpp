// perl's subscript-or-pattern-text guess; see pattern_subscript.hpp.
#include "ide/rename/pattern_subscript.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

namespace vandrel::ide::rename {

namespace {

// Decides from text alone whether the bracket after a variable is a subscript. `{` is settled by
// its shape. `[` first passes a few sure cases, then a scan up to the first `]` moves a running
// weight: below zero means a subscript, zero or more a character class. The weight is kept as a
// low and a high bound because some contributions depend on facts the text lacks, and an answer
// comes only when both bounds fall on the same side of zero.
bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
// Takes an unsigned value so that the scan's markers 254 and 255, and any byte past ASCII, are
// never word characters.
bool word(unsigned c) { return c < 0x80 && (alpha(static_cast<char>(c)) || digit(static_cast<char>(c)) || c == '_'); }
bool one_of(std::string_view set, unsigned c) { return c < 0x80 && set.find(static_cast<char>(c)) != set.npos; }

// perl's keywords made of letters only, in byte order: a word of them in
// the brackets counts against a character class. Those a feature turns on
// are apart.
constexpr std::string_view kKeywords[] = {
    "AUTOLOAD", "BEGIN", "CHECK", "DESTROY", "END", "INIT", "UNITCHECK", "abs", "accept", "alarm", "and", "bind",
    "binmode", "bless", "caller", "chdir", "chmod", "chomp", "chop", "chown", "chr", "chroot", "close", "closedir",
    "cmp", "connect", "continue", "cos", "crypt", "dbmclose", "dbmopen", "defined", "delete", "die", "do", "dump",
    "each", "else", "elsif", "endgrent", "endhostent", "endnetent", "endprotoent", "endpwent", "endservent", "eof",
    "eq", "eval", "exec", "exists", "exit", "exp", "fcntl", "fileno", "flock", "for", "foreach", "fork", "format",
    "formline", "ge", "getc", "getgrent", "getgrgid", "getgrnam", "gethostbyaddr", "gethostbyname", "gethostent",
    "getlogin", "getnetbyaddr", "getnetbyname", "getnetent", "getpeername", "getpgrp", "getppid", "getpriority",
    "getprotobyname", "getprotobynumber", "getprotoent", "getpwent", "getpwnam", "getpwuid", "getservbyname",
    "getservbyport", "getservent", "getsockname", "getsockopt", "glob", "gmtime", "goto", "grep", "gt", "hex", "if",
    "index", "int", "ioctl", "join", "keys", "kill", "last", "lc", "lcfirst", "le", "length", "link", "listen",
    "local", "localtime", "lock", "log", "lstat", "lt", "m", "map", "mkdir", "msgctl", "msgget", "msgrcv", "msgsnd",
    "my", "ne", "next", "no", "not", "oct", "open", "opendir", "or", "ord", "our", "pack", "package", "pipe", "pop",
    "pos", "print", "printf", "prototype", "push", "q", "qq", "qr", "quotemeta", "qw", "qx", "rand", "read",
    "readdir", "readline", "readlink", "readpipe", "recv", "redo", "ref", "rename", "require", "reset", "return",
    "reverse", "rewinddir", "rindex", "rmdir", "s", "scalar", "seek", "seekdir", "select", "semctl", "semget",
    "semop", "send", "setgrent", "sethostent", "setnetent", "setpgrp", "setpriority", "setprotoent", "setpwent",
    "setservent", "setsockopt", "shift", "shmctl", "shmget", "shmread", "shmwrite", "shutdown", "sin", "sleep",
    "socket", "socketpair", "sort", "splice", "split", "sprintf", "sqrt", "srand", "stat", "study", "sub", "substr",
    "symlink", "syscall", "sysopen", "sysread", "sysseek", "system", "syswrite", "tell", "telldir", "tie", "tied",
    "time", "times", "tr", "truncate", "uc", "ucfirst", "umask", "undef", "unless", "unlink", "unpack", "unshift",
    "untie", "until", "use", "utime", "values", "vec", "wait", "waitpid", "wantarray", "warn", "while", "write", "x",
    "xor", "y",
};
constexpr std::string_view kFeatureKeywords[] = {
    "break", "catch", "default", "defer", "evalbytes", "fc", "finally", "given", "isa", "say", "state", "try", "when",
};

// The scan looks words up with std::binary_search, which misses entries in an unsorted table.
static_assert(std::is_sorted(std::begin(kKeywords), std::end(kKeywords)), "keywords stay in byte order");
static_assert(std::is_sorted(std::begin(kFeatureKeywords), std::end(kFeatureKeywords)), "keywords stay in byte order");

// The weights perl may give: both ends of a range, for what it consults at
// compile time.
struct Weight {
  // Both bounds start at 2, so contents that add nothing, as in `[ab]`, end as a character class.
  int low = 2, high = 2;
  // The arguments may come in either order; low never rises above high.
  void add(int a, int b) {
    low += std::min(a, b);
    high += std::max(a, b);
  }
  void add(int a) { add(a, a); }
};

// `{2}`, `{2,}`, `{2,5}`: a quantifier. Other digits, commas and blanks
// only (`{,5}`, `{ 2 }`) are read differently by perl versions: none.
std::optional<bool> brace_is_subscript(std::string_view s) {
  const std::size_t close = s.find('}');
  // Without a closing brace it cannot be a quantifier.
  if (close == s.npos) return true;
  const std::string_view inside = s.substr(1, close - 1);
  if (!std::all_of(inside.begin(), inside.end(), [](char c) { return digit(c) || c == ',' || c == ' ' || c == '\t'; }))
    return true;
  std::size_t p = 0;
  while (p < inside.size() && digit(inside[p])) ++p;
  // No leading digit: `{}`, `{,5}` and `{ 2 }` all end here.
  if (p == 0) return std::nullopt;
  if (p < inside.size() && inside[p] == ',') ++p;
  while (p < inside.size() && digit(inside[p])) ++p;
  // `{2,5}` is consumed whole and is a quantifier; `{2,5,7}` stops at the second comma and stays
  // undecided.
  if (p == inside.size()) return false;
  return std::nullopt;
}

} // namespace

std::optional<bool> pattern_bracket_is_subscript(std::string_view s) {
  if (s.empty()) return std::nullopt;
  if (s.front() == '{') return brace_is_subscript(s);
  if (s.front() != '[') return std::nullopt;
  // Reads past the end give 0, so the lookaheads below need no bounds checks.
  const auto at = [&s](std::size_t i) -> unsigned { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
  std::size_t i = 1;
  if (at(i) == ']' || at(i) == '^') return false;
  // An escaped `]` ends the search too: in `[\]]` the scan covers only the backslash, whose +100
  // makes it a class.
  const std::size_t send = s.find(']', i);
  if (send == s.npos) return true; // has to be an expression
  // From here on the bytes scanned are ASCII, which keeps them apart from the markers 254 and 255.
  for (std::size_t k = 0; k < send; ++k)
    if (at(k) >= 0x80) return std::nullopt;
  Weight weight;
  if (at(i) == '$') {
    weight.add(-3);
  } else if (digit(static_cast<char>(at(i)))) {
    if (at(i + 1) != ']') {
      // `[12]` goes 2 - 10 = -8, then +5 because 2 follows 1, ending at -3: a subscript. `[123]`
      // gets no such cut and ends at 12: a class.
      if (digit(static_cast<char>(at(i + 1))) && at(i + 2) == ']') weight.add(-10);
    } else {
      weight.add(-100);
    }
  }
  std::array<int, 256> seen{};
  // 255 stands for "no byte before this one".
  unsigned un = 255, last = 255;
  for (; i < send; ++i) {
    last = un;
    un = at(i);
    switch (un) {
    case '@':
    case '&':
    case '$':
      // The first sigil of a kind costs nothing here, the second 10, the third 20.
      weight.add(-seen[un] * 10);
      if (word(at(i + 1))) {
        // The identifier: more than one character costs more when a global
        // of its name exists, which only the running perl knows.
        std::size_t e = i + 1;
        while (word(at(e)) || (at(e) == ':' && at(e + 1) == ':')) e += at(e) == ':' ? 2 : 1;
        // Only the weight changes: `i` stays on the sigil, so the name's letters are still weighed
        // one by one.
        if (e - i - 1 > 1) weight.add(-100, -10);
        else weight.add(-10);
      } else if (un == '$' && at(i + 1) != 0 && one_of("[#!%*<>()-=", at(i + 1))) {
        weight.add(at(i + 2) != 0 && one_of("])} =", at(i + 2)) ? -10 : -1);
      }
      break;
    case '\\':
      // Recorded as 254 so the next byte sees neither a word character nor its predecessor in byte
      // order before it.
      un = 254;
      if (at(i + 1) != 0) {
        const unsigned c = at(i + 1);
        if (one_of("wds]", c)) {
          weight.add(100);
        } else if (seen['\''] || seen['"']) {
          // After a quote the escape probably belongs to a string in an expression, so it says
          // little for a class.
          weight.add(1);
        } else if (one_of("rnftbxcav", c)) {
          weight.add(40);
        } else if (digit(static_cast<char>(c))) {
          weight.add(40);
          while (digit(static_cast<char>(at(i + 1)))) ++i;
        }
      } else {
        weight.add(100);
      }
      break;
    case '-':
      if (at(i + 1) == '\\') weight.add(50);
      if (one_of("aA01! ", last)) weight.add(30);
      if (at(i + 1) != 0 && one_of("zZ79~", at(i + 1))) weight.add(30);
      // A leading minus suggests a negative index: `[-1]` ends at 2 - 5 = -3, a subscript.
      if (last == 255 && (digit(static_cast<char>(at(i + 1))) || at(i + 1) == '$')) weight.add(-5);
      break;
    default:
      // A run starts only at a word's beginning and not after a sigil, so the name in `$shift` is
      // not taken for the keyword.
      if (!word(last) && last != '$' && last != '@' && last != '&' && alpha(static_cast<char>(un)) &&
          alpha(static_cast<char>(at(i + 1)))) {
        const std::size_t d = i;
        while (alpha(static_cast<char>(at(i)))) ++i;
        const std::string_view run = s.substr(d, i - d);
        // `[shift]` drops to -148, a subscript; `[say]` spans -148 to 2 and stays undecided.
        if (std::binary_search(std::begin(kKeywords), std::end(kKeywords), run)) weight.add(-150);
        else if (std::binary_search(std::begin(kFeatureKeywords), std::end(kFeatureKeywords), run)) weight.add(-150, 0);
        // perl's own step then passes over the byte after the word too.
      }
      // After a run, `un` is still its first letter, so only that letter is weighed and counted
      // below.
      if (un == last + 1) weight.add(5);
      weight.add(-seen[un]);
      break;
    }
    // Counted after weighing, so a byte's first appearance is free and only repeats cost.
    ++seen[un];
  }
  if (weight.low >= 0) return false; // a character class
  if (weight.high < 0) return true;
  // The bounds straddle zero: `[$foo\w]` ends between -2 and 88, depending on whether a global of
  // that name exists.
  return std::nullopt;
}

} // namespace vandrel::ide::rename
