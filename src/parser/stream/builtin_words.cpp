// Fixed word classes of Perl builtins that steer how a call's arguments are
// parsed (named unary, nullary, block-list, optional-argument, lvalue).
// Words are compared byte for byte through a hash index built at compile time.
#include "parser/grammar/parser.hpp"

#include "base/word_set.hpp"
#include "lexer/builtins.hpp"

#include <array>
#include <string_view>

namespace vandrel::parser {

namespace {

using namespace std::string_view_literals;

template <std::size_t N>
constexpr bool is_sorted_table(const std::array<std::string_view, N>& table) {
  for (std::size_t i = 1; i < N; ++i)
    if (!(table[i - 1] < table[i])) return false;
  return true;
}

// Hashed forms of the tables below, for the lookups made on every word.
template <std::size_t N>
constexpr base::WordSet<N> word_set(const std::array<std::string_view, N>& table) {
  return base::WordSet<N>(table);
}

// Builtins that take no arguments; three of them are not in the lexer's set.
constexpr std::array<std::string_view, 30> kNullary{
    "__FILE__"sv,   "__LINE__"sv,   "__PACKAGE__"sv, "caller"sv,     "dump"sv,       "endgrent"sv,
    "endhostent"sv, "endnetent"sv,  "endprotoent"sv, "endpwent"sv,   "endservent"sv, "fork"sv,
    "getgrent"sv,   "gethostent"sv, "getlogin"sv,    "getnetent"sv,  "getppid"sv,    "getprotoent"sv,
    "getpwent"sv,   "getservent"sv, "gmtime"sv,      "localtime"sv,  "pop"sv,        "setgrent"sv,
    "setpwent"sv,   "shift"sv,      "time"sv,        "times"sv,      "wait"sv,       "wantarray"sv,
};
static_assert(is_sorted_table(kNullary));
constexpr auto kNullarySet = word_set(kNullary);

// Builtin names the statement parser handles as declarations, keywords or
// special nodes rather than as plain calls.
constexpr std::array<std::string_view, 10> kNotPlainCalls{
    "do"sv, "eval"sv, "goto"sv, "local"sv, "my"sv, "our"sv, "state"sv, "tie"sv, "untie"sv, "use"sv,
};
static_assert(is_sorted_table(kNotPlainCalls));
constexpr auto kNotPlainCallsSet = word_set(kNotPlainCalls);

// Functions whose first argument may be a block: the three core ones and the
// list-utility functions written the same way.
constexpr std::array<std::string_view, 17> kBlockList{
    "all"sv,     "all_u"sv,    "any"sv,       "any_u"sv,     "first"sv,    "first_index"sv,
    "grep"sv,    "indexes"sv,  "last_index"sv, "map"sv,      "none"sv,     "none_u"sv,
    "pairfirst"sv, "pairgrep"sv, "pairmap"sv, "reduce"sv,    "sort"sv,
};
static_assert(is_sorted_table(kBlockList));
constexpr auto kBlockListSet = word_set(kBlockList);

// Named unary builtins whose single argument defaults to `$_`.
constexpr std::array<std::string_view, 23> kOptionalArg{
    "abs"sv,     "chomp"sv, "chop"sv, "chr"sv,     "cos"sv,   "defined"sv, "exp"sv,   "hex"sv,
    "int"sv,     "lc"sv,    "lcfirst"sv, "length"sv, "log"sv, "oct"sv,     "ord"sv,   "pos"sv,
    "ref"sv,     "sin"sv,   "sqrt"sv, "uc"sv,      "ucfirst"sv, "umask"sv, "undef"sv,
};
static_assert(is_sorted_table(kOptionalArg));
constexpr auto kOptionalArgSet = word_set(kOptionalArg);

constexpr std::string_view kCorePrefix = "CORE::";

} // namespace

bool Parser::is_builtin_function(std::string_view word) {
  return lexer::is_builtin(word) && !is_nullary_builtin(word) && !kNotPlainCallsSet.contains(word);
}

bool Parser::is_nullary_builtin(std::string_view word) {
  return kNullarySet.contains(word);
}

bool Parser::is_block_list_func(std::string_view word) {
  return kBlockListSet.contains(word);
}

bool Parser::is_optional_arg_builtin(std::string_view word) {
  return kOptionalArgSet.contains(word);
}

bool Parser::is_lvalue_builtin(std::string_view word) {
  return word == "substr" || word == "pos" || word == "vec";
}

std::optional<std::string_view> Parser::core_qualified_builtin_name(std::string_view word) {
  if (!word.starts_with(kCorePrefix)) return std::nullopt;
  const std::string_view rest = word.substr(kCorePrefix.size());
  if (is_builtin_function(rest) || is_nullary_builtin(rest)) return rest;
  return std::nullopt;
}

} // namespace vandrel::parser
