// A bare call of a word that names one of perl's own functions: perl's
// function or a sub of the same name. The keyword table is checked against
// perl itself; the definition rows were each decided by running perl (a
// `sub close { print "mine" }` printing or not when the line calls it).
#include "ide/navigation/builtin_calls.hpp"
#include "ide/navigation/definition.hpp"
#include "lexer/builtins.hpp"
#include "navigation_test_support.hpp"
#include "support/perl_check.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

namespace vandrel::ide::navigation {
namespace {

using nav_test::describe_all;
using nav_test::ParsedDoc;

// perl's own reading of each word, compiled never run: whether `WORD(...)`
// compiles to a sub call (entersub) with a plain `sub WORD {1}` before it,
// and with `use subs 'WORD'`, each without and with every feature on (a
// variant that does not compile calls no sub). Prints "WORD plain imported
// feature_plain feature_imported" with 0/1, or "WORD -" when no variant of
// any form compiles.
constexpr const char* kProbe = R"PERL(
use strict; use warnings; use B;
sub calls_sub {
  my ($code) = @_;
  my $cv = eval $code or return undef;
  my $found = 0;
  my $walk; $walk = sub {
    my ($op) = @_;
    while ($op && $$op) {
      $found = 1 if $op->name eq 'entersub';
      $walk->($op->first) if $op->can('first') && $op->flags & B::OPf_KIDS;
      $op = $op->sibling;
    }
  };
  $walk->(B::svref_2object($cv)->ROOT);
  return $found;
}
my $i = 0;
for my $w (@ARGV) {
  $i++;
  my @r;
  for my $form ("$w()", "$w(1)", "$w") {
    my @got;
    for my $head ('', "use subs '$w';", "use feature ':all';", "use feature ':all'; use subs '$w';") {
      push @got, calls_sub("package P${i}_" . scalar(@got) . "; no strict; no warnings; $head sub $w {1} sub { $form }");
    }
    # a form that does not compile as the builtin (`accept()`) may as a sub
    next unless grep { defined } @got;
    @r = map { $_ // 0 } @got;
    last;
  }
  print $w, ' ', (@r ? join(' ', @r) : '-'), "\n";
}
)PERL";

std::optional<std::map<std::string, std::string>> ask_perl(const std::vector<std::string>& words) {
  const auto output = test::perl_script_output(kProbe, words);
  if (!output) return std::nullopt;
  std::map<std::string, std::string> out;
  std::istringstream lines(*output);
  for (std::string line; std::getline(lines, line);) {
    const auto space = line.find(' ');
    if (space != std::string::npos) out[line.substr(0, space)] = line.substr(space + 1);
  }
  return out;
}

PerlKeyword expected_kind(char plain, char imported) {
  if (plain == '1') return PerlKeyword::None;
  return imported == '1' ? PerlKeyword::Overridable : PerlKeyword::Reserved;
}

TEST(BuiltinCalls, KeywordTableIsPerls) {
  std::set<std::string> words;
  for (std::string_view w : lexer::builtin_names())
    if (!w.starts_with('-') && w.find("::") == std::string_view::npos) words.emplace(w);
  for (std::string_view w : perl_keyword_words()) words.emplace(w);
  const auto perl = ask_perl(std::vector<std::string>(words.begin(), words.end()));
  if (!perl) GTEST_SKIP() << "perl is not available";
  const auto off = [](std::string_view) { return false; };
  const auto on = [](std::string_view) { return true; };
  for (const auto& w : words) {
    const auto it = perl->find(w);
    ASSERT_NE(it, perl->end()) << w;
    const std::string& r = it->second;
    if (r == "-") {
      // No call form compiles (`delete()`, `use`): never a sub of the file.
      EXPECT_NE(perl_keyword(w, on), PerlKeyword::Overridable) << w;
      continue;
    }
    ASSERT_EQ(r.size(), 7u) << w << ": " << r;
    EXPECT_EQ(perl_keyword(w, off), expected_kind(r[0], r[2])) << w << " without features";
    EXPECT_EQ(perl_keyword(w, on), expected_kind(r[4], r[6])) << w << " with every feature";
  }
}

TEST(BuiltinCalls, WrittenAsBareCall) {
  struct Row {
    const char* text;
    const char* word;
    bool bare;
  };
  const std::vector<Row> rows = {
      {"close FH;", "close", true},
      {"$ok && close($fh);", "close", true},
      {"&close($fh);", "close", false},
      {"\\&close", "close", false},
      {"main::close($fh);", "close", false},
      {"$fh->close;", "close", false},
      {"$fh -> close;", "close", false},
      {"sub close { 1 }", "close", false},
      {"my $close = 1;", "close", false},
      {"(close => 1)", "close", false},
      {"$h{close}", "close", false},
      {"closed();", "close", false},
  };
  for (const auto& row : rows) {
    const std::string_view text = row.text;
    const std::size_t at = text.find(row.word);
    EXPECT_EQ(written_as_bare_call(text, at, at + std::string_view(row.word).size()), row.bare) << row.text;
  }
}

std::vector<std::string> definition_at_perls_call(const std::string& text, std::uint32_t line, std::uint32_t character) {
  const ParsedDoc doc("file:///w/t.pl", text);
  const NavigationDocument input{doc.uri, doc.text, &doc.tree};
  return describe_all(find_definition_locations(input, doc.offset(line, character), {}).locations, doc.uri);
}

TEST(BuiltinCalls, DefinitionLandsWherePerlCalls) {
  struct Row {
    const char* name;
    const char* text;
    std::uint32_t line, character;
    std::vector<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"bare close with a handle", "sub close { 1 }\nclose STDOUT;\n", 1, 1, {}},
      {"close with parentheses", "sub close { 1 }\nclose($fh);\n", 1, 1, {}},
      {"the declaration itself", "sub close { 1 }\nclose($fh);\n", 0, 5, {"0:4-0:9"}},
      {"&close calls the sub", "sub close { 1 }\n&close($fh);\n", 1, 2, {"0:4-0:9"}},
      {"main::close calls the sub", "sub close { 1 }\nmain::close($fh);\n", 1, 8, {"0:4-0:9"}},
      {"a method call calls the sub", "sub close { 1 }\nmain->close;\n", 1, 8, {"0:4-0:9"}},
      {"use subs overrides close", "use subs 'close';\nsub close { 1 }\nclose(STDOUT);\n", 2, 1, {"1:4-1:9"}},
      {"use subs overrides close without parentheses", "use subs 'close';\nsub close { 1 }\nclose STDOUT;\n", 2, 1,
       {"1:4-1:9"}},
      {"use subs in another package", "package Foo;\nuse subs 'close';\nsub close { 1 }\npackage main;\nclose(STDOUT);\n",
       4, 1, {}},
      {"print is never overridden", "use subs 'print';\nsub print { 1 }\nprint STDERR 1;\n", 2, 1, {}},
      {"length", "sub length { 1 }\nprint length('abc');\n", 1, 7, {}},
      {"say without the feature is a sub", "sub say { 1 }\nsay('x');\n", 1, 1, {"0:4-0:7"}},
      {"say with the feature", "use feature 'say';\nsub say { 1 }\nsay STDERR 'x';\n", 2, 1, {}},
      // Mojo::Base's import turns on the :5.16 bundle for a flag or a class
      // (perl prints "x" for each, and "mine" for the bare `use`).
      {"say under Mojo::Base -strict", "use Mojo::Base -strict;\nsub say { 1 }\nsay('x');\n", 2, 1, {}},
      {"say under Mojo::Base -base", "package Foo;\nuse Mojo::Base -base;\nsub say { 1 }\nsay 'x';\n", 3, 1, {}},
      {"say under Mojo::Base with a class", "package Foo;\nuse Mojo::Base 'Mojo::EventEmitter';\nsub say { 1 }\nsay('x');\n",
       3, 1, {}},
      {"a bare use Mojo::Base turns nothing on", "package Foo;\nuse Mojo::Base;\nsub say { 1 }\nsay('x');\n", 3, 1,
       {"2:4-2:7"}},
      {"getuid is no function of perl's", "sub getuid { 1 }\ngetuid();\n", 1, 1, {"0:4-0:10"}},
      {"a declared lock is called", "sub lock { 1 }\nlock($x);\n", 1, 1, {"0:4-0:8"}},
  };
  for (const auto& row : rows) EXPECT_EQ(definition_at_perls_call(row.text, row.line, row.character), row.expected) << row.name;
}

} // namespace
} // namespace vandrel::ide::navigation
