// Reading `use`/`no` argument strings into pragma items: normalisation,
// `qw` lists, words, and builtin import names.
#include "perl/pragmas/pragma_args.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::perl {
namespace {

using Strings = std::vector<std::string>;

TEST(PragmaArgs, NormalizedToken) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"'strict'", "strict"},
      {"\"strict\"", "strict"},
      {"  'refs'\t", "refs"},
      {"'\"x\"'", "x"},     // single quotes first, then double
      {"\"'x'\"", "'x'"},   // double quotes outside single ones stay single-quoted
      {"''x''", "x"},       // every leading and trailing quote goes
      {"'", ""},
      {"", ""},
      {"\xC2\xA0" "once\xE2\x80\x83", "once"}, // no-break space and em space are white space
      {"q/vars/", "vars"},  // the parser keeps q// and qq// arguments as written
      {"q(refs)", "refs"},
      {"qq{'subs'}", "subs"},
      {"q (x)", "x"},
      {"qw(a b)", "qw(a b)"}, // a qw list is not a q string
      {"quiet", "quiet"},
      {"q", "q"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(normalized_pragma_token(text), expected) << text;
}

TEST(PragmaArgs, QwListInner) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"qw(a b)", "a b"},     {"qw/a b/", "a b"},   {"qw (a b)", "a b"},  {"qw{a b}", "a b"},
      {"qw<a b>", "a b"},     {"qw[a b]", "a b"},   {"qw!a!", "a"},       {"qw//", ""},
      {"qw\xC2\xABx\xC2\xAB", "x"},                 // a non-ASCII delimiter closes with itself
      {"qwx", std::nullopt},  {"qw(", std::nullopt}, {"qw", std::nullopt}, {"q", std::nullopt},
      {"qw/", std::nullopt},  {"qw(a b]", std::nullopt}, {"qw   ", std::nullopt}, {"qw1a1", std::nullopt},
      {"qw\xC3\xA9" "a\xC3\xA9", std::nullopt},       // a non-ASCII letter is no delimiter
      {"xqw(a)", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(qw_list_inner(text), expected) << text;
}

TEST(PragmaArgs, Words) {
  EXPECT_EQ(pragma_words("  a 'b'\t\"c\"\n "), (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_EQ(pragma_words("'' \"\" x"), (std::vector<std::string_view>{"x"}));
  EXPECT_TRUE(pragma_words("   ").empty());
}

TEST(PragmaArgs, ArgItems) {
  const std::pair<std::string_view, Strings> cases[] = {
      {"qw(once redefine)", {"once", "redefine"}},
      {"qw/a b/", {"a", "b"}},
      {"qw{a b}", {"a", "b"}},
      {"'refs'", {"refs"}},
      {"'vars subs'", {"vars", "subs"}},
      {"''", {""}},
      {"", {""}},
      {"FATAL", {"FATAL"}},
      {"q/vars/", {"vars"}},
      {"qw()", {}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(pragma_arg_items(text), expected) << text;
}

TEST(PragmaArgs, BuiltinImportNames) {
  const std::pair<std::string_view, Strings> cases[] = {
      {"qw(true false)", {"true", "false"}},
      {"'true'", {"true"}},
      {"'is_bool weaken'", {"is_bool weaken"}}, // a plain argument is not split
      {"''", {}},
      {"", {}},
      {"qw()", {}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(builtin_import_names(text), expected) << text;
}

TEST(PragmaArgs, MalformedBytesNeverStall) {
  const std::string junk = std::string("\xFF\x80\x80 qw(\xC3 a\xE2\x80)") + std::string(1000, '\x80');
  (void)normalized_pragma_token(junk);
  (void)pragma_arg_items(junk);
  (void)builtin_import_names(junk);
  EXPECT_EQ(pragma_words(junk).size(), 3u);
}

} // namespace
} // namespace vandrel::perl
