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

// The tree written back with a pair of parentheses around every operator
// application; leaves are their own source text.
class Grouper {
public:
  explicit Grouper(std::string_view source) : source_(source) {}

  std::string write(const Node& node) const {
    if (const auto* b = node.kind.get_if<kinds::Binary>())
      return "(" + write(*b->left) + " " + b->op + " " + write(*b->right) + ")";
    if (const auto* a = node.kind.get_if<kinds::Assignment>())
      return "(" + write(*a->lhs) + " " + a->op + " " + write(*a->rhs) + ")";
    if (const auto* t = node.kind.get_if<kinds::Ternary>())
      return "(" + write(*t->condition) + " ? " + write(*t->then_expr) + " : " + write(*t->else_expr) + ")";
    if (const auto* u = node.kind.get_if<kinds::Unary>()) {
      const bool word = !u->op.empty() && u->op[0] >= 'a' && u->op[0] <= 'z';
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
