// Subs installed by name through Mojo::Util's `monkey_patch`. Each expected
// set is what perl reports after loading the same text with a stand-in
// `sub monkey_patch { my ($c, $n, $s) = @_; no strict 'refs'; *{"${c}::$n"} = $s }`:
// perl -e '...; print join " ", sort grep { defined &{"P::$_"} } keys %P::'.
#include "semantic/classes/monkey_patch.hpp"
#include "semantic/symbols/symbol_extractor.hpp"
#include "semantic_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace vandrel::semantic::classes {
namespace {

using testing::parse_fixture;
using Names = std::vector<std::string>;

Names patched(std::string_view code) {
  const auto p = parse_fixture(code);
  Names out;
  for (const auto& sub : monkey_patched_subs(p.tree(), code)) out.push_back(sub.package + "::" + sub.name);
  return out;
}

TEST(MonkeyPatch, NamesPerlInstalls) {
  const struct {
    const char* name;
    const char* code;
    Names subs;
  } cases[] = {
      {"literal name", "package P;\nmonkey_patch(__PACKAGE__, 'steady_time', sub { 1 });\n", {"P::steady_time"}},
      {"qualified call, literal package", "Mojo::Util::monkey_patch 'Q', \"go\", sub { 1 };\n", {"Q::go"}},
      // Mojo::ByteStream: the loop runs over an array of quote-words
      {"loop over an array",
       "package P;\nmy @UTILS = (qw(b64_decode trim), qw(xml_escape));\nfor my $name (@UTILS) {\n"
       "  my $sub = Other->can($name);\n  Mojo::Util::monkey_patch __PACKAGE__, $name, sub { 1 };\n}\n",
       {"P::b64_decode", "P::trim", "P::xml_escape"}},
      {"loop over a literal list", "package P;\nfor my $n (qw(a b)) { monkey_patch(__PACKAGE__, $n, sub { 1 }) }\n",
       {"P::a", "P::b"}},
      {"package block", "package P { monkey_patch(__PACKAGE__, 'in', sub { 1 }) }\nmonkey_patch(__PACKAGE__, 'out', sub {});\n",
       {"P::in", "main::out"}},
      // computed names (Mojo::Headers derives its names with y/-/_/) name nothing
      {"computed list", "package P;\nmy @names = map { lc } qw(A B);\nfor my $n (@names) { monkey_patch(__PACKAGE__, $n, sub {}) }\n",
       {}},
      {"derived name", "package P;\nfor my $h (qw(A-B)) { my $n = $h; $n =~ y/-/_/; monkey_patch(__PACKAGE__, $n, sub {}) }\n", {}},
      {"interpolated", "package P;\nmonkey_patch(__PACKAGE__, \"x_$y\", sub {});\nmonkey_patch($class, 'z', sub {});\n", {}},
      {"too few arguments", "package P;\nmonkey_patch(__PACKAGE__, 'x');\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(patched(c.code), c.subs) << c.name;
}

// Where the text names each sub: the literal, or the word in the array's
// list (the line perl's B reports for the closure lies below the loop, so
// the name's own place is what a reader looks for).
TEST(MonkeyPatch, SpansAndSymbols) {
  const std::string code = "package P;\nmy @U = (qw(alpha beta));\nfor my $n (@U) {\n  monkey_patch __PACKAGE__, $n, sub { 1 };\n}\n"
                           "monkey_patch(__PACKAGE__, 'gamma', sub { 2 });\n";
  const auto p = parse_fixture(code);
  const auto subs = monkey_patched_subs(p.tree(), code);
  ASSERT_EQ(subs.size(), 3u);
  EXPECT_EQ(code.substr(subs[0].span.start, subs[0].span.end - subs[0].span.start), "alpha");
  EXPECT_EQ(code.substr(subs[1].span.start, subs[1].span.end - subs[1].span.start), "beta");
  EXPECT_EQ(code.substr(subs[2].span.start, subs[2].span.end - subs[2].span.start), "'gamma'");

  // The symbol table holds them as subs of the package, and the names the
  // extractor declares agree with its table.
  const SymbolTable table = SymbolExtractor::new_with_source(code).extract(p.tree());
  for (const char* name : {"alpha", "beta", "gamma"}) {
    const auto it = table.symbols.find(name);
    ASSERT_NE(it, table.symbols.end()) << name;
    EXPECT_TRUE(std::any_of(it->second.begin(), it->second.end(), [&](const Symbol& s) {
      return s.kind == SymbolKind::Subroutine && s.qualified_name == std::string("P::") + name;
    })) << name;
  }
  DeclaredNamesMemo memo;
  auto declared = SymbolExtractor::new_with_source(code).declared_names(p.tree(), memo);
  Names keys;
  for (const auto& [name, list] : table.symbols) keys.push_back(name);
  std::sort(declared.begin(), declared.end());
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(declared, keys);
}

} // namespace
} // namespace vandrel::semantic::classes
