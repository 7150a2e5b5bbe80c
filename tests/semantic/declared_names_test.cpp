// The declared names of a file, as re-indexing takes them, computed with the
// memo of earlier extractions of the same document: always the keys of a full
// extraction's table, whatever the memo holds. (The same over the Perl
// library: corpus_test.cpp.)
#include "parser/parse.hpp"
#include "semantic/symbols/symbol_extractor.hpp"

#include "random_edit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace vandrel::semantic {
namespace {

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> table_names(std::string_view text, const parser::Node& tree) {
  std::vector<std::string> names;
  for (const auto& [name, symbols] : extract_symbols(text, tree).symbols) names.push_back(name);
  return sorted(std::move(names));
}

std::vector<std::string> memo_names(std::string_view text, const parser::Node& tree, DeclaredNamesMemo& memo) {
  return sorted(SymbolExtractor::new_with_source(text).declared_names(tree, memo));
}

// Statements whose reading depends on what came before them, and statements
// that change what comes after them.
constexpr std::string_view kModule = R"(package Alpha;
use strict;
our $VERSION = '1.0';
my ($first, @rest) = @ARGV;
sub helper { my $local = shift; return $local }
print <<EOT;
my $not_a_declaration = 1;
EOT
sub after_heredoc { my %opts = @_; }
package Beta {
  sub inside { my $inner; }
}
sub back_in_alpha {}
=pod

sub in_pod {}

=cut
format STDOUT =
@<<<
$first
.
try { risky() } catch ($err) { warn $err }
for my $item (@rest) { my $seen = $item }
sub braced {} my $after_brace = 1;
package Gamma;
our @list;
1;
)";

// Edits that add or remove declarations, open or close blocks, change the
// package or start a heredoc or POD.
constexpr std::string_view kSnippets[] = {
    "package Delta;\n", "my $added = 1;\n", "sub new_sub { my $x; }\n", "}\n", "{\n", "our %shared;\n",
    "print <<EOT;\nmy $in_body;\nEOT\n", "=pod\n\n", "=cut\n", "package Alpha;\n", "use Moose;\n",
    "/2/;\n", "sub braced {}\n", "local $x = 1;\n", "\"", "#", "(", ";", "__END__\n",
};

TEST(DeclaredNames, EqualsAFullExtractionAcrossRandomEdits) {
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    std::mt19937 rng(seed);
    std::string text(kModule);
    DeclaredNamesMemo memo;
    for (int step = 0; step < 300; ++step) {
      testing::apply_random_edit(text, rng, kSnippets, "xyz_;{}$ ", kModule);

      const auto outcome = parser::parse(text);
      SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) + "\n" + text);
      ASSERT_EQ(memo_names(text, outcome.tree, memo), table_names(text, outcome.tree));
    }
  }
}

} // namespace
} // namespace vandrel::semantic
