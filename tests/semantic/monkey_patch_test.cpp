// Subs installed by name through Mojo::Util's `monkey_patch`. Each expected
// set is what perl reports after loading the same text with a stand-in
// `sub monkey_patch { my ($c, $n, $s) = @_; no strict 'refs'; *{"${c}::$n"} = $s }`
// (a case naming nothing is one perl computes from more than literals, or
// one the walk leaves unread, as `tr///s`):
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
      // names computed from literals alone, as perl computes them
      {"array mapped through lc", "package P;\nmy @names = map { lc } qw(A B);\nfor my $n (@names) { monkey_patch(__PACKAGE__, $n, sub {}) }\n",
       {"P::a", "P::b"}},
      {"copy transliterated", "package P;\nfor my $h (qw(A-B)) { my $n = $h; $n =~ y/-/_/; monkey_patch(__PACKAGE__, $n, sub {}) }\n",
       {"P::A_B"}},
      // Mojo::Headers
      {"keys of a mapped hash",
       "package P;\nmy %N = map { lc() => $_ } (qw(Accept Accept-Charset), qw(Link));\n"
       "for my $header (sort keys %N) {\n  my $name = $header;\n  $name =~ y/-/_/;\n  monkey_patch __PACKAGE__, $name, sub {};\n}\n",
       {"P::accept", "P::accept_charset", "P::link"}},
      // Mojo::UserAgent
      {"lc, joins, interpolation",
       "package P;\nfor my $name (qw(DELETE GET)) {\n  monkey_patch __PACKAGE__, lc $name, sub {};\n"
       "  monkey_patch __PACKAGE__, lc($name) . '_p', sub {};\n  monkey_patch __PACKAGE__, \"${name}_x\", sub {};\n"
       "  monkey_patch __PACKAGE__, \"x_$name\", sub {};\n}\n",
       {"P::delete", "P::delete_p", "P::DELETE_x", "P::x_DELETE", "P::get", "P::get_p", "P::GET_x", "P::x_GET"}},
      {"ucfirst and .=", "package P;\nmy $n = 'ab';\n$n .= '_c';\nmonkey_patch(__PACKAGE__, ucfirst $n, sub {});\n", {"P::Ab_c"}},
      // computed from more than literals: nothing to name
      {"interpolated unknown", "package P;\nmonkey_patch(__PACKAGE__, \"x_$y\", sub {});\nmonkey_patch($class, 'z', sub {});\n", {}},
      {"computed copy", "package P;\nfor my $h (qw(a)) { my $n = f($h); monkey_patch(__PACKAGE__, $n, sub {}) }\n", {}},
      {"tr deleting", "package P;\nfor my $h (qw(a-b)) { my $n = $h; $n =~ tr/-//d; monkey_patch(__PACKAGE__, $n, sub {}) }\n",
       {"P::ab"}},
      {"tr squeezing", "package P;\nfor my $h (qw(a--b)) { my $n = $h; $n =~ tr/-/_/s; monkey_patch(__PACKAGE__, $n, sub {}) }\n", {}},
      {"my ends with its block", "package P;\nmy $n = 'out';\n{ my $n = 'in'; }\nmonkey_patch(__PACKAGE__, $n, sub {});\n", {"P::out"}},
      {"too few arguments", "package P;\nmonkey_patch(__PACKAGE__, 'x');\n", {}},
      {"postfix for", "package P;\nmonkey_patch(__PACKAGE__, $_, sub {}) for qw(p q);\n", {"P::p", "P::q"}},
  };
  // perl's answer is a set: compared in sorted order
  for (const auto& c : cases) {
    Names got = patched(c.code), want = c.subs;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.name;
  }
}

// Code references assigned to globs the code names as the file loads. perl's
// set is printed as above, over the packages P and Q, less the subs the text
// declares with `sub NAME` (a literal glob is the symbol table's, too).
TEST(MonkeyPatch, GlobAssignmentsInstall) {
  const struct {
    const char* name;
    const char* code;
    Names subs;
  } cases[] = {
      // HTTP::Tiny's accessors
      {"array filled in BEGIN",
       "package P;\nmy @attributes;\nBEGIN {\n  @attributes = qw(cookie_jar max_size);\n  no strict 'refs';\n"
       "  for my $accessor (@attributes) {\n    *{$accessor} = sub { $_[0]{$accessor} };\n  }\n}\n",
       {"P::cookie_jar", "P::max_size"}},
      // CGI's tag functions: a loop over a sub's literal list, names joined
      {"list of a sub, interpolated names",
       "package P;\nsub _tags { return qw/a Tr/; }\nforeach my $tag (_tags()) {\n  *$tag = sub { 1 };\n"
       "  next if $tag eq 'html';\n  foreach my $se (qw/start end/) {\n    my $f = \"${se}_${tag}\";\n"
       "    *$f = sub { 2 };\n  }\n}\n",
       {"P::Tr", "P::a", "P::end_Tr", "P::end_a", "P::start_Tr", "P::start_a"}},
      {"qualified name, postfix for", "package P;\n*{\"Q::$_\"} = sub { 4 } for qw(p q);\n", {"Q::p", "Q::q"}},
      // Exception::Class::Base: the loop's sub held in a scalar first
      {"scalar holding a sub",
       "package P;\nBEGIN {\n  my @fields = qw(message pid);\n  foreach my $f (@fields) {\n"
       "    my $sub = sub { my $s = shift; return $s->{$f}; };\n    no strict 'refs';\n    *{$f} = $sub;\n  }\n}\n",
       {"P::message", "P::pid"}},
      {"scalar holding no sub", "package P;\nfor my $f (qw(x)) { my $sub = \\&other; *{$f} = $sub }\n", {}},
      // runs only when called
      {"inside a named sub", "package P;\nsub make { for my $n (qw(x)) { *$n = sub {} } }\n", {}},
      {"unknown name", "package P;\n*{$name} = sub {};\n*$other = sub {};\n", {}},
      {"not a code reference", "package P;\nfor my $n (qw(x)) { *$n = \\@list }\n", {}},
  };
  for (const auto& c : cases) {
    Names got = patched(c.code), want = c.subs;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.name;
  }
}

// The cheap test in front of the walk: only a text that could install a
// sub by name is walked.
TEST(MonkeyPatch, WalkedOnlyWhereASubCanBeInstalled) {
  const std::pair<const char*, bool> cases[] = {
      {"Mojo::Util::monkey_patch(__PACKAGE__, 'x', sub {});", true},
      {"for my $a (@list) { *{$a} = sub { 1 } }", true},
      {"*$name =\n  sub { 1 };", true},
      {"*{\"${caller}::$name\"} = \\&$name;", false}, // a named sub's reference
      {"my $x = $a *$b; my $s = sub { 1 };", false},
      {"*{$a} = { subtle => 1 };", false},
      {"*{$f} = $sub;", true}, // the scalar may hold an anonymous sub
  };
  for (const auto& [text, walked] : cases) EXPECT_EQ(may_install_subs(text), walked) << text;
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

  // A name the text never spells out lies on the call's name argument,
  // beside the code it installs; one the list spells out, on its word.
  const std::string derived = "package P;\nfor my $n (qw(GET put)) {\n  monkey_patch __PACKAGE__, lc $n, sub { 1 };\n}\n";
  const auto d = parse_fixture(derived);
  const auto derived_subs = monkey_patched_subs(d.tree(), derived);
  ASSERT_EQ(derived_subs.size(), 2u);
  EXPECT_EQ(derived.substr(derived_subs[0].span.start, derived_subs[0].span.end - derived_subs[0].span.start), "lc $n");
  EXPECT_EQ(derived.substr(derived_subs[1].span.start, derived_subs[1].span.end - derived_subs[1].span.start), "put");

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
