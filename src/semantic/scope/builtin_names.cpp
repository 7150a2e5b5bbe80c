// Fixed name tables of the scope analyzer.
#include "semantic/scope/builtin_names.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <iterator>

namespace vandrel::semantic {
namespace {

// The array's length is deduced, so a table can grow without a count to update. The scan is linear
// and exact: order does not matter, and an entry listed twice changes nothing.
template <std::size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Plain ASCII ranges, independent of the locale; a byte of a non-ASCII letter is neither upper nor
// lower here.
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
using base::is_ascii_digit;

// `^NAME` or `{^NAME}`: a caret name of upper-case letters and `_`.
bool is_caret_name(std::string_view name) {
  // `{^NAME}` becomes `^NAME`; a bare `{}` is too short to strip and fails the caret test below.
  if (name.size() > 2 && name.front() == '{' && name.back() == '}') name = name.substr(1, name.size() - 2);
  // A lone `^` is refused here, since `all_of` over the nothing that follows it would answer true.
  if (name.size() < 2 || name.front() != '^') return false;
  return std::all_of(name.begin() + 1, name.end(), [](char c) { return is_upper(c) || c == '_'; });
}

// `function_call` also reads this table in reverse: a called name that is not in it counts as a
// user's sub, whose variable arguments are taken as assigned by the call. Adding or removing a
// word therefore changes uninitialised-variable reports as well as bareword ones.
constexpr std::string_view kBarewords[] = {
    "q", "fc", "lc", "qq", "qr", "qw", "qx", "tr", "uc", "-r", "-w", "-x", "-o", "-R", "-W", "-X", "-O", "-e", "-z",
    "-s", "-f", "-d", "-l", "-p", "-S", "-b", "-c", "-t", "-u", "-g", "-k", "-T", "-B", "-M", "-A", "-C", "do", "my",
    "say", "eof", "chr", "hex", "oct", "ord", "pop", "map", "die", "abs", "cos", "exp", "int", "log", "sin", "ref",
    "tie", "use", "sub", "our", "open", "read", "seek", "tell", "chop", "pack", "push", "join", "grep", "sort", "each",
    "keys", "exit", "goto", "last", "next", "redo", "when", "stat", "exec", "fork", "wait", "kill", "time", "rand",
    "sqrt", "tied", "eval", "warn", "print", "close", "write", "chomp", "crypt", "index", "shift", "split", "break",
    "given", "lstat", "sleep", "alarm", "times", "atan2", "srand", "undef", "bless", "untie", "local", "state",
    "printf", "fileno", "select", "length", "rindex", "substr", "unpack", "splice", "delete", "exists", "values",
    "return", "system", "gmtime", "caller", "import", "scalar", "binmode", "sysopen", "sysread", "lcfirst", "reverse",
    "sprintf", "ucfirst", "unshift", "default", "waitpid", "getpgrp", "getppid", "setpgrp", "defined", "require",
    "package", "syswrite", "sysclose", "continue", "quotemeta", "localtime", "wantarray", "getpriority",
    "setpriority"};

// These are accepted as `$` names in every file. Several also stand in `kEnglishScalars`, but that
// table counts only once the file loads English.
constexpr std::string_view kScalarWords[] = {
    "ARGV",     "ERRNO",     "VERSION",     "AUTOLOAD",   "PL_sv_no",   "PL_sv_yes",    "PL_sv_undef",
    "EVAL_ERROR", "PROCESS_ID", "CHILD_ERROR", "PROGRAM_NAME", "PERL_VERSION", "OLD_PERL_VERSION",
    "EXTENDED_OS_ERROR"};

constexpr std::string_view kEnglishScalars[] = {
    "ARG", "MATCH", "PREMATCH", "POSTMATCH", "LAST_PAREN_MATCH", "LAST_SUBMATCH_RESULT", "LAST_REGEXP_CODE_RESULT",
    "INPUT_LINE_NUMBER", "NR", "INPUT_RECORD_SEPARATOR", "RS", "OUTPUT_AUTOFLUSH", "OUTPUT_FIELD_SEPARATOR", "OFS",
    "OUTPUT_RECORD_SEPARATOR", "ORS", "LIST_SEPARATOR", "SUBSCRIPT_SEPARATOR", "SUBSEP", "FORMAT_PAGE_NUMBER",
    "FORMAT_LINES_PER_PAGE", "FORMAT_LINES_LEFT", "FORMAT_NAME", "FORMAT_TOP_NAME", "FORMAT_LINE_BREAK_CHARACTERS",
    "FORMAT_FORMFEED", "CHILD_ERROR", "OS_ERROR", "ERRNO", "EXTENDED_OS_ERROR", "EVAL_ERROR", "PROCESS_ID", "PID",
    "REAL_USER_ID", "UID", "EFFECTIVE_USER_ID", "EUID", "REAL_GROUP_ID", "GID", "EFFECTIVE_GROUP_ID", "EGID",
    "PROGRAM_NAME", "PERL_VERSION", "OLD_PERL_VERSION", "ACCUMULATOR", "COMPILING", "DEBUGGING", "SYSTEM_FD_MAX",
    "INPLACE_EDIT", "OSNAME", "PERLDB", "BASETIME", "WARNING", "EXECUTABLE_NAME", "EXCEPTIONS_BEING_CAUGHT",
    "ARRAY_BASE", "OFMT", "FORMAT_PAGE_NUMBER", "INPUT_LINE_NUMBER", "LAST_MATCH_END", "LAST_MATCH_START",
    "LAST_PAREN_MATCH", "OS_ERROR", "SUBSEP"};
// The tables differ by sigil on purpose of lookup: `LAST_PAREN_MATCH` is listed for `$` and `%`
// but not here, so `@LAST_PAREN_MATCH` is not recognised.
constexpr std::string_view kEnglishArrays[] = {"ARG", "LAST_MATCH_START", "LAST_MATCH_END"};
constexpr std::string_view kEnglishHashes[] = {"LAST_PAREN_MATCH", "LAST_MATCH_START", "OS_ERROR",
                                                            "ERRNO", "LAST_MATCH_END"};

} // namespace

bool is_builtin_global(std::string_view sigil, std::string_view name) {
  // Ordinary lower-case names leave here before any table is read. `a` and `b` go on, but only the
  // `$` case accepts them: `@a` and `%a` still end up false.
  if (!name.empty() && is_lower(name.front()) && name != "a" && name != "b") return false;
  if (sigil.empty())
    return name == "DATA" || name == "STDIN" || name == "STDOUT" || name == "STDERR" || name == "ARGVOUT";
  // Only the first character of the sigil is judged, whereas `is_english_variable` compares the
  // whole sigil.
  switch (sigil.front()) {
  case '%':
    // Every punctuation hash lives in main (`%@`, `%^H`'s kin), as `%!`, `%+`.
    if (name.size() == 1) return !is_upper(name.front()) && !is_lower(name.front()) && !is_ascii_digit(name.front());
    // Longer names only, as one-character names were settled above; `%^H` arrives as the two
    // characters `^H` and passes as a caret name.
    return name == "ENV" || name == "INC" || name == "SIG" || name == "EXPORT_TAGS" || is_caret_name(name);
  case '@':
    if (name.size() == 1) return name == "+" || name == "-" || name == "_";
    return name == "INC" || name == "ISA" || name == "ARGV" || name == "EXPORT" || name == "EXPORT_OK" ||
           is_caret_name(name);
  case '$': {
    // Without this an empty name would reach the digit test at the end, where `all_of` over
    // nothing answers true.
    if (name.empty()) return false;
    // One-character names are decided completely here: `$1`, `$a` and `$!` are globals, while `$A`
    // is not and never reaches the word table.
    if (name.size() == 1) {
      const char c = name.front();
      if (is_ascii_digit(c) || c == 'a' || c == 'b') return true;
      return std::string_view("!\"$%&'+,-./;=?@[\\]^_|~`<>():").find(c) != std::string_view::npos;
    }
    if (listed(kScalarWords, name)) return true;
    if (is_caret_name(name)) return true;
    // What is left can only be a capture group of two or more digits: `$10` passes, `$1x` does
    // not.
    return std::all_of(name.begin(), name.end(), is_ascii_digit);
  }
  // `&` and `*` names are never globals by this test.
  default: return false;
  }
}

bool is_english_variable(std::string_view sigil, std::string_view name) {
  if (sigil == "$") return listed(kEnglishScalars, name);
  if (sigil == "@") return listed(kEnglishArrays, name);
  if (sigil == "%") return listed(kEnglishHashes, name);
  return false;
}

bool is_builtin_bareword(std::string_view name) {
  // The empty check protects `front()`. No table entry starts with an upper-case letter, so that
  // test only spares such words the scan; file tests like `-R` start with `-` and are still looked
  // up.
  return !name.empty() && !is_upper(name.front()) && listed(kBarewords, name);
}

bool is_standard_handle(std::string_view name) {
  // Unlike the empty-sigil case of `is_builtin_global`, this list includes `ARGV`.
  return name == "STDIN" || name == "STDOUT" || name == "STDERR" || name == "ARGV" || name == "ARGVOUT" ||
         name == "DATA";
}

bool is_compile_time_token(std::string_view name) {
  return name == "__PACKAGE__" || name == "__FILE__" || name == "__LINE__" || name == "__SUB__" ||
         name == "__CLASS__" || name == "__DATA__" || name == "__END__";
}

// `index` counts from zero. Where this answers true for a bareword argument, `function_call` skips
// the argument altogether, so it is never reported as unquoted; a name missing here sends its
// handle through the bareword checks.
bool takes_handle_argument(std::string_view builtin, std::size_t index) {
  static constexpr std::string_view kFirst[] = {
      "open",     "close",    "binmode",  "opendir",   "closedir", "readdir",  "rewinddir", "seekdir",
      "telldir",  "seek",     "sysseek",  "tell",      "eof",      "fileno",   "flock",     "truncate",
      "read",     "sysread",  "syswrite", "sysopen",   "select",   "getc",     "stat",      "lstat",
      "write",    "readline", "send",     "recv",      "socket",   "accept",   "bind",      "connect",
      "listen",   "shutdown", "fcntl",    "ioctl",     "chdir",    "getsockopt", "setsockopt", "getpeername"};
  if (index == 0) return listed(kFirst, builtin) || builtin == "getsockname" || builtin == "pipe" ||
                         builtin == "socketpair" || builtin == "print" || builtin == "printf" || builtin == "say" ||
                         builtin == "formline" || builtin == "dbmopen" || builtin == "utime" || builtin == "chmod" ||
                         builtin == "chown" || builtin == "-t";
  // These take a handle in both places, as in `pipe(R, W)`; for `open`, index 1 answers false and
  // the argument is analysed as usual.
  if (index == 1) return builtin == "pipe" || builtin == "socketpair" || builtin == "accept";
  return false;
}

// `function_call` asks this by name alone, without looking at the arguments, so `print $x` also
// marks a declared `$_` as used. When no scope declares `$_`, the lookup finds nothing and nothing
// changes.
bool is_topic_defaulting_builtin(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "lc", "uc", "chr", "hex", "oct", "ord", "abs", "int", "log", "cos", "sin", "exp", "say", "chop", "sqrt",
      "chomp", "print", "length", "lcfirst", "ucfirst"};
  return listed(kNames, name);
}

// Asked only after `is_topic_defaulting_builtin` has said yes, so a name added here must be in
// that table too to have an effect. For these `$_` is marked initialised as well as used.
bool is_topic_modifying_builtin(std::string_view name) { return name == "chop" || name == "chomp"; }

} // namespace vandrel::semantic
