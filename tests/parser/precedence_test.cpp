// Operator grouping against perl's own: each case pairs an expression with
// the same expression fully parenthesised. The parser's tree, written back
// with parentheses, must give the second; and where perl is installed, perl
// must compile both to the same code (`perl -MO=Deparse,-p`), which shows the
// expected grouping is the language's and not the parser's.
// White-box for the table test only: it reads the internal operator table.
#include "parser/grammar/operator_table.hpp"
#include "parser/parse.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::parser {
namespace {

struct Grouping {
  std::string_view code;
  std::string_view grouped;
};

// Variables only: constants would be folded away before Deparse sees them.
constexpr std::array<Grouping, 36> kGroupings{{
    {"$a ** $b ** $c", "($a ** ($b ** $c))"},
    {"-$a ** $b", "(-($a ** $b))"},
    {"$a ** -$b", "($a ** (-$b))"},
    {"$a ** -$b ** $c", "($a ** (-($b ** $c)))"},
    {"++$a ** $b", "((++$a) ** $b)"},
    {"!$a ** $b", "(!($a ** $b))"},
    {"~$a ** $b", "(~($a ** $b))"},
    {"\\$a ** $b", "(\\($a ** $b))"},
    {"$a + $b * $c ** $d", "($a + ($b * ($c ** $d)))"},
    {"$a . $b =~ /re/", "($a . ($b =~ /re/))"},
    {"$a . $b !~ /re/", "($a . ($b !~ /re/))"},
    {"$a . $b =~ tr/a/b/", "($a . ($b =~ tr/a/b/))"},
    {"!$a =~ /re/", "((!$a) =~ /re/)"},
    {"$a * $b =~ /re/", "($a * ($b =~ /re/))"},
    {"$a x $b . $c", "(($a x $b) . $c)"},
    {"$a << $b + $c", "($a << ($b + $c))"},
    {"$a || $b .. $c", "(($a || $b) .. $c)"},
    {"$a // $b ... $c", "(($a // $b) ... $c)"},
    {"$a && $b .. $c || $d", "(($a && $b) .. ($c || $d))"},
    {"$a eq $b lt $c", "($a eq ($b lt $c))"},
    {"$a <=> $b < $c", "($a <=> ($b < $c))"},
    {"$a lt $b == $c", "(($a lt $b) == $c)"},
    {"$a >= $b != $c", "(($a >= $b) != $c)"},
    {"$a cmp $b ge $c", "($a cmp ($b ge $c))"},
    {"$a | $b ^ $c", "(($a | $b) ^ $c)"},
    {"$a ^ $b | $c", "(($a ^ $b) | $c)"},
    {"$a | $b & $c", "($a | ($b & $c))"},
    {"$a == $b & $c", "(($a == $b) & $c)"},
    {"$a && $b || $c", "(($a && $b) || $c)"},
    {"$a || $b && $c", "($a || ($b && $c))"},
    {"$a ? $b : $c .. $d", "($a ? $b : ($c .. $d))"},
    {"$x = $a ... $b", "($x = ($a ... $b))"},
    {"not $a, $b", "(not ($a, $b))"},
    {"$x = not $a, $b", "($x = (not ($a, $b)))"},
    // As the right operand of `||`, `not` still reads up to `and`/`or`.
    {"$a || not $m = $b", "($a || (not ($m = $b)))"},
    {"$a || not $b, $c and $d", "(($a || (not ($b, $c))) and $d)"},
}};

// Named unary operators (`keys`, `delete`, `exists`, `defined`, `ref`,
// `scalar`, `lc`, `length`, file tests, `shift` with an operand...) take one
// operand that ends before comparisons and the logical operators; list
// operators (`print`, `push`, `join`) take everything to their right. The
// third column is perl's own rendering, `perl -MO=Deparse,-p -e 'CODE;'`
// (perl 5.36), written down here; `grouped` is the same grouping in the
// form the tree is written back in.
struct NamedGrouping {
  std::string_view code;
  std::string_view grouped;
  std::string_view perl;
};

constexpr std::array<NamedGrouping, 35> kNamedGroupings{{
    {"keys %h > $n", "(keys(%h) > $n)", "(keys(%h) > $n);"},
    {"$r = keys %h > $n", "($r = (keys(%h) > $n))", "($r = (keys(%h) > $n));"},
    {"values %h == $n", "(values(%h) == $n)", "(values(%h) == $n);"},
    {"$r = scalar @a == $n", "($r = (scalar(@a) == $n))", "($r = (scalar(@a) == $n));"},
    {"$r = scalar @a + $n", "($r = scalar((@a + $n)))", "($r = scalar((@a + $n)));"},
    {"delete $h{$k} || $d", "(delete($h{$k}) || $d)", "(delete $h{$k} or $d);"},
    {"$r = delete $h{$k} // $d", "($r = (delete($h{$k}) // $d))", "($r = (delete $h{$k} // $d));"},
    {"exists $h{$k} && $x", "(exists($h{$k}) && $x)", "(exists $h{$k} and $x);"},
    {"$r = exists $h{$k} ? $a : $b", "($r = (exists($h{$k}) ? $a : $b))", "($r = (exists $h{$k} ? $a : $b));"},
    {"$r = !exists $h{$k} && $x", "($r = ((!exists($h{$k})) && $x))", "($r = ((!exists $h{$k}) && $x));"},
    {"exists &f || $x", "(exists(&f) || $x)", "(exists(&f) or $x);"},
    {"$r = defined $x || $y", "($r = (defined($x) || $y))", "($r = (defined($x) || $y));"},
    {"$r = ref $x eq $y", "($r = (ref($x) eq $y))", "($r = (ref($x) eq $y));"},
    {"$r = lc $a eq lc $b", "($r = (lc($a) eq lc($b)))", "($r = (lc($a) eq lc($b)));"},
    {"$r = length $s > $n", "($r = (length($s) > $n))", "($r = (length($s) > $n));"},
    {"$r = uc $a . $b", "($r = uc(($a . $b)))", "($r = uc(($a . $b)));"},
    {"$r = -e $f && -d $f", "($r = ((-e $f) && (-d $f)))", "($r = ((-e $f) && (-d $f)));"},
    {"$r = -s $f / $n", "($r = (-s ($f / $n)))", "($r = (-s ($f / $n)));"},
    {"$r = -s $f < $n", "($r = ((-s $f) < $n))", "($r = ((-s $f) < $n));"},
    {"$r = $a . -e $f . $b", "($r = ($a . (-e ($f . $b))))", "($r = $a . (-e ($f . $b)));"},
    {"$r = shift @a || $d", "($r = (shift(@a) || $d))", "($r = (shift(@a) || $d));"},
    {"shift @a || $d", "(shift(@a) || $d)", "(shift(@a) or $d);"},
    {"$r = rand $n < $m", "($r = (rand($n) < $m))", "($r = (rand($n) < $m));"},
    {"$r = localtime $t - $n", "($r = localtime(($t - $n)))", "($r = localtime(($t - $n)));"},
    {"close $fh || $x", "(close($fh) || $x)", "(close($fh) or $x);"},
    {"$r = close FH || $x", "($r = (close(FH) || $x))", "($r = (close(FH) || $x));"},
    {"eof $fh || $x", "(eof($fh) || $x)", "(eof($fh) or $x);"},
    {"$r = eof FH || $x", "($r = (eof(FH) || $x))", "($r = (eof(FH) || $x));"},
    {"$r = getc $fh || $x", "($r = (getc($fh) || $x))", "($r = (getc($fh) || $x));"},
    {"print $x || $y, $z", "print(($x || $y), $z)", "print(($x || $y), $z);"},
    {"push @a, $x || $y", "push(@a, ($x || $y))", "push(@a, ($x || $y));"},
    {"$r = join $s, keys %h", "($r = join($s, keys(%h)))", "($r = join($s, keys(%h)));"},
    // After a named unary operator a `<` opens a term: a line read, not a comparison.
    {"scalar <$fh>", "scalar(<$fh>)", "scalar(readline($fh));"},
    {"$r = scalar <$fh>", "($r = scalar(<$fh>))", "($r = scalar(readline($fh)));"},
    {"$r = defined <$fh>", "($r = defined(<$fh>))", "($r = defined(readline($fh)));"},
}};

// The tree written back with a pair of parentheses around every operator
// application; leaves are their own source text.
class Grouper {
public:
  explicit Grouper(std::string_view source) : source_(source) {}

  std::string write(const Node& node) const {
    if (const auto* b = node.kind.get_if<kinds::Binary>(); b && b->op != "{}" && b->op != "[]")
      return "(" + write(*b->left) + " " + b->op + " " + write(*b->right) + ")";
    // A call written as `name ARGS` gets its parentheses; `&f`, `f(...)`
    // and the like stay as written.
    if (const auto* f = node.kind.get_if<kinds::FunctionCall>()) {
      const std::string source = text(node);
      if (source.starts_with(f->name) && source.size() > f->name.size() && source[f->name.size()] == ' ') {
        std::string out = f->name + "(";
        for (std::size_t i = 0; i < f->args.size(); ++i) out += (i ? ", " : "") + write(f->args[i]);
        return out + ")";
      }
    }
    if (const auto* a = node.kind.get_if<kinds::Assignment>())
      return "(" + write(*a->lhs) + " " + a->op + " " + write(*a->rhs) + ")";
    if (const auto* t = node.kind.get_if<kinds::Ternary>())
      return "(" + write(*t->condition) + " ? " + write(*t->then_expr) + " : " + write(*t->else_expr) + ")";
    if (const auto* u = node.kind.get_if<kinds::Unary>()) {
      const bool file_test = u->op.size() == 2 && u->op[0] == '-' && u->op[1] >= 'A' && u->op[1] <= 'z';
      const bool word = file_test || (!u->op.empty() && u->op[0] >= 'a' && u->op[0] <= 'z');
      return "(" + u->op + (word ? " " : "") + write(*u->operand) + ")";
    }
    if (const auto* l = node.kind.get_if<kinds::ArrayLiteral>()) {
      std::string out = "(";
      for (std::size_t i = 0; i < l->elements.size(); ++i) out += (i ? ", " : "") + write(l->elements[i]);
      return out + ")";
    }
    if (const auto* m = node.kind.get_if<kinds::Match>()) return bound(*m->expr, node, m->negated);
    if (const auto* t = node.kind.get_if<kinds::Transliteration>()) return bound(*t->expr, node, t->negated);
    return text(node);
  }

private:
  std::string text(const Node& node) const {
    return std::string(source_.substr(node.location.start, node.location.end - node.location.start));
  }
  // `target =~ rest`: the rest is the source after the operator.
  std::string bound(const Node& target, const Node& whole, bool negated) const {
    const std::string_view op = negated ? "!~" : "=~";
    std::size_t at = source_.find(op, target.location.end);
    std::size_t rest = at == std::string_view::npos ? target.location.end : at + 2;
    while (rest < whole.location.end && source_[rest] == ' ') ++rest;
    return "(" + write(target) + " " + std::string(op) + " " +
           std::string(source_.substr(rest, whole.location.end - rest)) + ")";
  }

  std::string_view source_;
};

std::optional<std::string> grouping_of(const std::string& code) {
  const std::string source = code + ";\n";
  const ParseOutcome out = parse(source);
  if (!out.errors.empty()) return std::nullopt;
  const auto* program = out.tree.kind.get_if<kinds::Program>();
  if (program == nullptr || program->statements.size() != 1) return std::nullopt;
  const auto* statement = program->statements[0].kind.get_if<kinds::ExpressionStatement>();
  if (statement == nullptr) return std::nullopt;
  return Grouper(source).write(*statement->expression);
}

TEST(Precedence, TreesGroupAsPerlDoes) {
  for (const Grouping& g : kGroupings) {
    EXPECT_EQ(grouping_of(std::string(g.code)), std::optional<std::string>(g.grouped)) << g.code;
  }
}

// Deparse output of one expression statement, or nothing without perl.
std::optional<std::string> deparse(std::string_view code) {
  std::string quoted;
  for (char c : code) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  const std::string command = "perl -Mfeature=isa -MO=Deparse,-p -e '" + quoted + ";' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (pclose(pipe) != 0 || out.empty()) return std::nullopt;
  return out;
}

TEST(Precedence, PerlAgreesWithTheExpectedGrouping) {
  if (!deparse("$a")) GTEST_SKIP() << "perl with B::Deparse is not available";
  for (const Grouping& g : kGroupings) {
    const auto plain = deparse(g.code);
    ASSERT_TRUE(plain) << g.code;
    EXPECT_EQ(plain, deparse(g.grouped)) << g.code << " against " << g.grouped;
  }
  // The check has teeth: the other grouping of a chain deparses otherwise.
  EXPECT_NE(deparse("$a ** $b ** $c"), deparse("($a ** $b) ** $c"));
}

TEST(Precedence, NamedUnaryOperandsEndWherePerlEndsThem) {
  for (const NamedGrouping& g : kNamedGroupings) {
    EXPECT_EQ(grouping_of(std::string(g.code)), std::optional<std::string>(g.grouped)) << g.code;
  }
}

TEST(Precedence, PerlRendersNamedUnaryCasesAsWrittenDown) {
  if (!deparse("$a")) GTEST_SKIP() << "perl with B::Deparse is not available";
  for (const NamedGrouping& g : kNamedGroupings) {
    // `deparse` turns on the isa feature, which Deparse names first.
    const std::string expected = "use feature 'isa';\n" + std::string(g.perl) + "\n";
    EXPECT_EQ(deparse(g.code), std::optional<std::string>(expected)) << g.code;
    EXPECT_EQ(deparse(g.grouped), std::optional<std::string>(expected)) << g.grouped;
  }
  // The other grouping deparses otherwise (or does not compile).
  EXPECT_NE(deparse("$r = scalar(@a == $n)"), deparse("$r = scalar @a == $n"));
  EXPECT_NE(deparse("-s($f < $n)"), deparse("-s $f < $n"));
}

TEST(Precedence, TableHoldsEachOperatorOnce) {
  for (std::size_t i = 0; i < std::size(kOperatorTable); ++i)
    for (std::size_t j = i + 1; j < std::size(kOperatorTable); ++j)
      EXPECT_FALSE(kOperatorTable[i].kind == kOperatorTable[j].kind &&
                   kOperatorTable[i].word == kOperatorTable[j].word)
          << i << " and " << j;
}

TEST(Precedence, RangeIsNotAssociative) {
  // perl refuses `$a .. $b .. $c`; the parser records an error, never a chain.
  EXPECT_FALSE(parse("$a .. $b .. $c;\n").errors.empty());
}

} // namespace
} // namespace vandrel::parser
