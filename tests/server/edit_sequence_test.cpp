// A document typed into edit by edit, as an editor sends ranged changes,
// ends up with what a fresh build of its final text gives: after every
// edit the tree the change path keeps (moved, patched or re-parsed in
// windows) yields the same file facts and the same symbol table as a fresh
// parse, and an index re-indexed with it at every edit answers like an
// index that only ever saw the final text.
#include "documents/ast_cache.hpp"
#include "documents/document_store.hpp"
#include "documents/text_sync.hpp"
#include "parser/parse.hpp"
#include "support/text_positions.hpp"
#include "semantic/symbols/symbol_extractor.hpp"
#include "workspace/facts/file_fact_shard.hpp"
#include "workspace/index/workspace_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vandrel {
namespace {

// Document store, syntax tree cache and both indexes are all keyed by this one URI, so a step
// replaces what the step before it left there.
const std::string kUri = "file:///w/lib/Shop/Cart.pm";

// The Perl starts right after the opening parenthesis, so byte 0 is the `p` of `package`. The raw
// string ends at the first `)` directly followed by a double quote, so the Perl itself can't hold
// that pair.
const std::string kStart = R"(package Shop::Cart;
use strict;
use warnings;
use parent -norequire, 'Shop::Base';
use constant LIMIT => 10;

# Adds one item to the cart.
sub add {
    my ($self, $item) = @_;
    push @{ $self->{items} }, $item;
    return scalar @{ $self->{items} };
}

# The total of every item's price.
sub total {
    my ($self) = @_;
    my $sum = 0;
    $sum += $_->price for @{ $self->{items} };
    return sprintf("%.2f", $sum);
}

sub report {
    my ($self) = @_;
    print <<"END";
Items: @{[ $self->total ]}
END
}

package Shop::Base;
sub new { my ($class, %args) = @_; return bless {%args, items => []}, $class }

1;
)";

// One edit: the first occurrence of `find` replaced by `with`.
struct Step {
  const char* what;
  // Has to occur in the text as the earlier steps left it, not in kStart. It is never empty here,
  // so an insertion is sent as a replacement of the text around it.
  std::string find;
  // Empty for a plain deletion.
  std::string with;
};

// Order matters, since each step edits the result of the one before: `$self->grand_total` follows
// the renamed sub, and every break is mended by the next row. Reordering or dropping a row can
// leave a later `find` without a match, or matching elsewhere.
const std::vector<Step> kSteps = {
    {"a character typed in a comment", "Adds one", "Adds just one"},
    {"a character typed in a string", "%.2f", "%.3f"},
    {"a sub renamed", "sub total", "sub grand_total"},
    {"its caller follows", "$self->total", "$self->grand_total"},
    {"a heredoc body edited", "Items: ", "Items in cart: "},
    {"a new lexical in a sub", "my $sum = 0;", "my $sum = 0;\n    my $count = 0;"},
    {"syntax broken inside a sub", "push @{", "push @{{"},
    {"and mended", "push @{{", "push @{"},
    {"a package line moves the subs after it", "\n# The total", "\npackage Shop::Other;\n# The total"},
    {"a brace left open", "return scalar", "if ($item) { return scalar"},
    {"and closed again", "if ($item) { return scalar", "return scalar"},
    {"a statement deleted", "use constant LIMIT => 10;\n", ""},
    {"a method call typed", "    return sprintf", "    $self->add(LIMIT);\n    return sprintf"},
    {"the parent changed", "'Shop::Base'", "'Shop::Other'"},
    {"a character deleted from a name", "grand_total {", "grand_tota {"},
    {"the package line taken out again", "\npackage Shop::Other;\n# The total", "\n# The total"},
    {"a line typed before everything", "package Shop::Cart;", "# Cart\npackage Shop::Cart;"},
    {"an import that changes the walk of every later statement", "use warnings;", "use warnings;\nuse Readonly;"},
    {"and taken out", "\nuse Readonly;", ""},
};

using vandrel::test::position_of;

// The table's scopes as sorted lines, to show which one differs.
std::vector<std::string> scope_lines(const semantic::SymbolTable& table) {
  std::vector<std::string> lines;
  for (const auto& [id, scope] : table.scopes) {
    // A scope without a parent shows `-`, so a lost parent link differs from a link to scope 0.
    std::string line = std::to_string(id) + " in " + (scope.parent ? std::to_string(*scope.parent) : "-") + " kind " +
                       std::to_string(static_cast<int>(scope.kind)) + " at " + std::to_string(scope.location.start) +
                       "-" + std::to_string(scope.location.end);
    lines.push_back(std::move(line));
  }
  // Sorted as text, so 10 comes before 2; that does no harm, as both sides are sorted alike.
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Scope ids are compared as they are, so the two walks must hand them out in the same order, not
// merely find the same scopes. The checks don't stop at the first difference, so one run shows
// each part that differs.
void expect_same_tables(const semantic::SymbolTable& kept, const semantic::SymbolTable& fresh) {
  EXPECT_TRUE(kept.symbols == fresh.symbols);
  EXPECT_TRUE(kept.references == fresh.references);
  EXPECT_EQ(scope_lines(kept), scope_lines(fresh));
  EXPECT_EQ(kept.current_package, fresh.current_package);
  EXPECT_EQ(kept.next_scope_id, fresh.next_scope_id);
}

std::vector<std::string> index_answers(const workspace::WorkspaceIndex& index) {
  std::vector<std::string> out;
  const auto at = [](const workspace::IndexRange& r) {
    return std::to_string(r.start.byte) + "-" + std::to_string(r.end.byte) + "/" + std::to_string(r.start.line) + "." +
           std::to_string(r.start.column);
  };
  for (const auto& s : index.all_symbols())
    out.push_back(s.name + "|" + s.qualified_name.value_or("-") + "|" + s.container_name.value_or("-") + "|" +
                  std::to_string(s.kind) + "|" + at(s.range));
  // Names that a step renames or deletes stay in the list: once `total` has become `grand_total`,
  // an entry left behind under the old name shows up as an extra line.
  for (const char* name : {"add", "total", "grand_total", "Shop::Cart::add", "new", "$self", "$sum", "$item",
                           "Shop::Base", "Shop::Other", "LIMIT", "sprintf"}) {
    for (const auto& l : index.find_references(name)) out.push_back(std::string("ref ") + name + " " + at(l.range));
    for (const auto& c : index.definition_candidates(name)) out.push_back(std::string("def ") + name + " " + at(c.range));
  }
  // The order of answers is not compared, but duplicates are kept, so a symbol indexed twice still
  // fails.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(EditSequence, EveryEditEndsWhereAFreshBuildOfItsTextDoes) {
  documents::DocumentStore store;
  documents::AstCache cache;
  documents::TextSync sync(store, cache);
  // Lives through the whole loop, unlike fresh_index, so entries left over from an earlier text
  // would show.
  workspace::WorkspaceIndex typed_into;
  sync.did_open({kUri, kStart, 1, "perl"});
  std::string text = kStart;
  std::int64_t version = 1;
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.what);
    const std::size_t at = text.find(step.find);
    // Stops the test, because the later steps build on this edit.
    ASSERT_NE(at, std::string::npos);
    const documents::LspRange range{position_of(text, at), position_of(text, at + step.find.size())};
    text.replace(at, step.find.size(), step.with);
    auto outcome = sync.did_change({kUri, ++version, std::vector<documents::ContentChange>{{range, step.with}}});
    // Expected of the steps that break the syntax too.
    ASSERT_EQ(outcome.status, documents::SyncStatus::Parsed);
    // Drops what the outcome holds before the tree is restored.
    outcome = {};
    sync.restore_incremental_tree(kUri);

    const documents::SharedSnapshot doc = store.snapshot(kUri);
    ASSERT_TRUE(doc && doc->ast);
    // Checked before the trees, so a range applied at the wrong place fails here and not as a
    // puzzling difference in facts.
    ASSERT_EQ(doc->text, text);
    const parser::ParseOutcome fresh = parser::parse(text);
    ASSERT_FALSE(fresh.fatal);

    // The two calls differ only in the tree; the 7 and the 1 are the same in both, so they can't
    // cause a difference.
    const auto kept_facts = workspace::facts::extract_file_facts(kUri, 7, 1, *doc->ast, text);
    const auto fresh_facts = workspace::facts::extract_file_facts(kUri, 7, 1, fresh.tree, text);
    // Two empty shards would compare equal and prove nothing.
    ASSERT_FALSE(fresh_facts.shard.occurrences.empty());
    EXPECT_TRUE(kept_facts.shard == fresh_facts.shard);
    // Compares only how many edges there are, not which.
    EXPECT_EQ(kept_facts.package_edges.size(), fresh_facts.package_edges.size());
    EXPECT_EQ(kept_facts.mro_choices, fresh_facts.mro_choices);

    expect_same_tables(semantic::extract_symbols(text, *doc->ast), semantic::extract_symbols(text, fresh.tree));

    // This index is handed the kept tree, while fresh_index gets only the text. The version serves
    // as the generation and rises with each step, from 2 in the first.
    ASSERT_TRUE(typed_into.index_file_with_generation(kUri, text, static_cast<std::uint32_t>(version), doc->ast.get()));
    workspace::WorkspaceIndex fresh_index;
    ASSERT_TRUE(fresh_index.index_file_with_generation(kUri, text, 1));
    EXPECT_EQ(index_answers(typed_into), index_answers(fresh_index));
  }
}

} // namespace
} // namespace vandrel
