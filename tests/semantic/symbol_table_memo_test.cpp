// The symbol table built with the memo of earlier extractions of the same
// document: after any edit, exactly a full extraction's table (every symbol,
// use and scope, with their spans, scope ids and documentation), and an edit
// inside one statement walks that statement alone.
#include "parser/parse.hpp"
#include "perl/incremental/incremental_state.hpp"
#include "semantic/symbols/symbol_extractor.hpp"

#include "random_edit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vandrel::semantic {
namespace {

// Everything a table holds, one line a record: the per-name lists in their
// order, every scope with its parent and span.
std::vector<std::string> contents_of(const SymbolTable& table) {
  std::vector<std::string> out;
  const auto span = [](base::ByteSpan at) { return std::to_string(at.start) + "-" + std::to_string(at.end); };
  for (const auto& [name, list] : table.symbols)
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Symbol& s = list[i];
      std::string line = "symbol " + name + "#" + std::to_string(i) + " " + s.qualified_name + " kind " +
                         std::to_string(static_cast<int>(s.kind)) + " at " + span(s.location) + " scope " +
                         std::to_string(s.scope_id) + " by " + s.declaration.value_or("-") + " doc " +
                         s.documentation.value_or("-");
      for (const auto& a : s.attributes) line += " [" + a + "]";
      out.push_back(std::move(line));
    }
  for (const auto& [name, list] : table.references)
    for (std::size_t i = 0; i < list.size(); ++i)
      out.push_back("use " + name + "#" + std::to_string(i) + " kind " + std::to_string(static_cast<int>(list[i].kind)) +
                    " at " + span(list[i].location) + " scope " + std::to_string(list[i].scope_id));
  for (const auto& [id, scope] : table.scopes) {
    std::string line = "scope " + std::to_string(id) + "=" + std::to_string(scope.id) + " in " +
                       (scope.parent ? std::to_string(*scope.parent) : "-") + " kind " +
                       std::to_string(static_cast<int>(scope.kind)) + " at " + span(scope.location);
    out.push_back(std::move(line));
  }
  std::sort(out.begin(), out.end());
  std::string state = "package " + table.current_package + " next " + std::to_string(table.next_scope_id) + " stack";
  for (const ScopeId id : table.scope_stack) state += " " + std::to_string(id);
  out.push_back(std::move(state));
  return out;
}

// Statements whose reading depends on what came before them (leading
// comments, heredocs, POD, the package and the object system in effect) and
// statements that change what comes after them.
constexpr std::string_view kTypedModule = R"(package Alpha;
use strict;
# The version.
our $VERSION = '1.0';
my ($first, @rest) = @ARGV;
# Returns its argument.
#   unchanged
sub helper { my $local = shift; return $local =~ /^$first/ ? $local->size : "$local-@rest" }
print <<EOT;
my $not_a_declaration = $first;
EOT
sub after_heredoc { my %opts = @_; $opts{x}->run(<$fh>); &$code(1) }
package Beta {
  # Inner.
  sub inside { my $inner; for my $i (1..3) { $inner += $i } }
}
sub back_in_alpha { try { risky() } catch ($err) { warn $err } }
=pod

=head1 NAME

Gamma - the last package

=cut
format STDOUT =
@<<<
$first
.
package Gamma;
use Moose;
has size => (is => 'ro');
has [qw(width height)] => (is => 'rw');
before size => sub { 1 };
# Counts.
sub count { my $self = shift; $self->size(s/$first/x/r) }
our @list;
1;
)";

// Edits that add or remove declarations and comments, open or close blocks,
// change the package or start a heredoc or POD.
constexpr std::string_view kTypedSnippets[] = {
    "package Delta;\n", "my $added = 1;\n", "sub new_sub { my $x; }\n", "}\n", "{\n", "our %shared;\n",
    "print <<EOT;\nmy $in_body;\nEOT\n", "=pod\n\n", "=cut\n", "package Alpha;\n", "use Moose;\n",
    "/2/;\n", "sub braced {}\n", "local $x = 1;\n", "\"", "#", "(", ";", "# A comment.\n", "has\n",
    "x", "$self->go;\n", "__END__\n",
};

TEST(SymbolTableMemo, EqualsAFullExtractionAcrossRandomEdits) {
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    std::mt19937 rng(seed);
    std::string text(kTypedModule);
    SymbolTableMemo memo;
    for (int step = 0; step < 300; ++step) {
      testing::apply_random_edit(text, rng, kTypedSnippets, "xyz_;{}$# ", kTypedModule);

      const auto outcome = parser::parse(text);
      SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) + "\n" + text);
      ASSERT_EQ(contents_of(extract_symbols(text, outcome.tree, memo)), contents_of(extract_symbols(text, outcome.tree)));
    }
  }
}

// A character typed into a comment, a string or a sub's leading comment,
// then taken back: the table is a fresh one's each time, and only the
// statement that holds the character and the one after it are walked again.
TEST(SymbolTableMemo, AnEditWalksItsStatementAlone) {
  const std::string text(kTypedModule);
  const struct {
    std::string_view after;
    std::string_view why;
  } places[] = {
      {"# Returns its", "the leading comment of a sub"},
      {"\"$local-", "an interpolating string"},
      {"my $not_a_", "a heredoc's body"},
      {"sub count { my $self", "a declaration"},
  };
  for (const auto& place : places) {
    SCOPED_TRACE(std::string(place.why));
    const std::size_t at = text.find(place.after);
    ASSERT_NE(at, std::string::npos);
    SymbolTableMemo memo;
    const auto first = parser::parse(text);
    (void)extract_symbols(text, first.tree, memo);
    // What is walked every time: the lines that change the context (package,
    // `use`), the object system's shapes, a package that reads the POD.
    (void)extract_symbols(text, first.tree, memo);
    const std::size_t always = memo.walked();
    EXPECT_LT(always, 12u);
    for (const std::string& edited : {text.substr(0, at + place.after.size()) + "z" + text.substr(at + place.after.size()), text}) {
      const auto outcome = parser::parse(edited);
      ASSERT_EQ(contents_of(extract_symbols(edited, outcome.tree, memo)), contents_of(extract_symbols(edited, outcome.tree)));
      // The statement after it too: its leading comment is looked for back
      // to the line before it.
      EXPECT_LE(memo.walked(), always + 2);
    }
  }
}

// A module of many subs, each with its leading comment, as a large file is.
std::string many_subs(int count) {
  std::string text = "package Many;\nuse strict;\n\n";
  for (int n = 0; n < count; ++n) {
    const std::string i = std::to_string(n);
    text += "# Accumulates set " + i + ".\nsub name_" + i + " {\n    my ($self, %args) = @_;\n    my $value = $args{key_" +
            i + "};\n    for my $item (@{ $self->{items} }) { $value .= $item }\n    return $value;\n}\n\n";
  }
  return text + "1;\n";
}

// Edits that change how everything after them is read (a heredoc, a quote
// or POD left open, the data section, a format) typed anywhere, one
// character at a time too: the statements past the edit read alike but
// parse otherwise, and the table through the memo, and the declared names
// through theirs, are a fresh table's at every step.
TEST(SymbolTableMemo, EqualsAFullExtractionWhenAnEditChangesHowTheRestReads) {
  const std::string module = std::string(kTypedModule) + many_subs(4);
  constexpr std::string_view kOpeners[] = {
      "print <<EOT;\n", "EOT\n", "q{", "}", "=pod\n", "=cut\n", "__END__\n", "__DATA__\n", "format F =\n", ".\n",
      "\"", "'", "/", "s{", "<<'X';\n", "X\n", "sub proto($$);\n", "{", "#",
  };
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    std::string text = module;
    SymbolTableMemo memo;
    DeclaredNamesMemo names_memo;
    for (int step = 0; step < 200; ++step) {
      testing::apply_random_edit(text, rng, kOpeners, "\"'{}/#=<", module);
      const auto outcome = parser::parse(text);
      SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) + "\n" + text);
      const SymbolTable fresh = extract_symbols(text, outcome.tree);
      ASSERT_EQ(contents_of(extract_symbols(text, outcome.tree, memo)), contents_of(fresh));
      std::vector<std::string> names = SymbolExtractor::new_with_source(text).declared_names(outcome.tree, names_memo);
      std::vector<std::string> declared;
      for (const auto& [name, list] : fresh.symbols) declared.push_back(name);
      std::sort(names.begin(), names.end());
      std::sort(declared.begin(), declared.end());
      ASSERT_EQ(names, declared);
    }
  }
}

// Edits that move every statement after them or change how they read: the
// table through the memo of the version before is a fresh one's, and again
// when the edit is taken back.
TEST(SymbolTableMemo, EqualsAFullExtractionAfterStructuralEdits) {
  const std::string text(kTypedModule);
  const auto at = [&](std::string_view marker) { return text.find(marker); };
  // A statement far from any line feed before it: its leading comment is
  // looked for further back than a line usually runs.
  const std::string long_line = "# " + std::string(5000, 'c') + "\nmy $late = 1; " + std::string(5000, ' ') + "my $far;\n";
  const struct {
    std::size_t at, erase;
    std::string insert;
    std::string_view why;
  } edits[] = {
      {0, 0, "\n\n", "every statement moved"},
      {at("my ($first"), 0, "package Moved;\n", "a package added before most of the file"},
      {at("package Beta"), 0, "use strict;\n", "a pragma added"},
      {at("sub helper"), 0, "sub added { my $new; $new }\n", "a sub added"},
      {at("sub after_heredoc"), 0, "{\n", "a block opened that runs to the end"},
      {at("print <<EOT"), 0, "if (1) {\n", "a block opened before statements"},
      {at("package Gamma;"), 15, "", "a package removed"},
      {at("our @list"), 0, "monkey_patch 'Gamma', zap => sub { 1 };\n", "a sub installed by monkey_patch"},
      {at("=pod"), 4, "=head1 NAME\n\nAlpha - the first package\n\n=cut\n\n=pod", "the POD's NAME section"},
      {at("sub count"), 0, long_line, "a comment line and a line longer than a look back"},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(std::string(edit.why));
    ASSERT_LE(edit.at, text.size());
    std::string edited = text;
    edited.replace(edit.at, edit.erase, edit.insert);
    SymbolTableMemo memo;
    (void)extract_symbols(text, parser::parse(text).tree, memo);
    for (const std::string& version : {edited, text, edited}) {
      const auto outcome = parser::parse(version);
      ASSERT_EQ(contents_of(extract_symbols(version, outcome.tree, memo)), contents_of(extract_symbols(version, outcome.tree)));
    }
  }
}

// A statement that opened the file, or had only blank lines before it,
// found no leading comment because there was nothing before it: once a
// comment comes before it, it is read again and documented, as a fresh
// extraction documents it.
TEST(SymbolTableMemo, AStatementThatOpenedTheFileFindsTheCommentPutBeforeIt) {
  const struct {
    std::string_view before, after;
  } edits[] = {
      {"local $x = 1;\n", "# The x.\nlocal $x = 1;\n"},
      {"sub f { 1 }\nf();\n", "# Makes one.\nsub f { 1 }\nf();\n"},
      {"\n\nmy $y;\n", "# The y.\n\n\nmy $y;\n"},
      {"sub s { }\nlocal $x = 1;\n", "#ub s { }\nlocal $x = 1;\n"},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(std::string(edit.after));
    SymbolTableMemo memo;
    for (const std::string_view version : {edit.before, edit.after, edit.before}) {
      const auto outcome = parser::parse(version);
      ASSERT_EQ(contents_of(extract_symbols(version, outcome.tree, memo)), contents_of(extract_symbols(version, outcome.tree)));
    }
  }
}

// A name typed a letter at a time leaves a number behind in the memo for
// every prefix of it. Thousands of such edits, past the point where the memo
// starts afresh: the table stays a fresh one's, and after that point an edit
// again walks its statement alone.
TEST(SymbolTableMemo, EqualsAFullExtractionAsNewNamesAreTyped) {
  const std::string head = "package Typed;\nmy $kept = 1;\nsub keep { my $self = shift; $self->run($kept) }\n";
  SymbolTableMemo memo;
  std::size_t least = ~std::size_t{0};
  for (int step = 0; step < 6000; ++step) {
    const std::string text = head + "my $typed" + std::to_string(step) + " = $kept;\n1;\n";
    const auto outcome = parser::parse(text);
    const SymbolTable kept = extract_symbols(text, outcome.tree, memo);
    if (step % 500 == 0 || step > 5990) {
      SCOPED_TRACE("step " + std::to_string(step));
      ASSERT_EQ(contents_of(kept), contents_of(extract_symbols(text, outcome.tree)));
    }
    if (step > 5000) least = std::min(least, memo.walked());
  }
  // The package line and the edited one.
  EXPECT_LE(least, 3u);
}

// The memos' flat key map: every key found after growing, the first value
// kept, absent keys (0 among them) not found, nothing after `clear`.
TEST(SymbolTableMemo, StatementKeyMapKeepsEveryKey) {
  StatementKeyMap map;
  EXPECT_EQ(map.find(0), nullptr);
  // Keys that share their low bits, as colliding hashes do.
  const auto key = [](std::uint64_t i) { return (i << 40) | 7; };
  for (std::uint64_t i = 1; i <= 5000; ++i) map.emplace(key(i), i);
  map.emplace(key(3), 99);
  EXPECT_EQ(map.size(), 5000u);
  for (std::uint64_t i = 1; i <= 5000; ++i) {
    const std::uint64_t* found = map.find(key(i));
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(*found, i);
  }
  EXPECT_EQ(map.find(0), nullptr);
  EXPECT_EQ(map.find(key(5001)), nullptr);
  map.clear();
  EXPECT_EQ(map.find(key(1)), nullptr);
  map.reserve(10);
  map.emplace(0, 1);
  ASSERT_NE(map.find(0), nullptr);
  EXPECT_EQ(*map.find(0), 1u);
}

// A long line of statements: each one's leading comment is looked for back
// to the line's start, far more text than the statement itself. Edits that
// give a statement far along the line a comment of its own, split the line
// or comment it out from its start, each taken back in turn: the table is a
// fresh one's every time.
TEST(SymbolTableMemo, EqualsAFullExtractionOnALongLine) {
  std::string line;
  for (int i = 0; i < 400; ++i) line += "my $v" + std::to_string(i) + " = " + std::to_string(i) + "; ";
  const std::string text = "# Head.\n" + line + "\n";
  const auto before = [&](int i) { return text.find("my $v" + std::to_string(i) + " "); };
  const struct {
    std::size_t at, erase;
    std::string_view insert, why;
  } edits[] = {
      {before(300), 0, "\n# Doc.\n", "a comment line before a statement far along"},
      {before(300), 0, "\n", "the line split before it"},
      {before(200) - 1, 0, " # ", "the rest of the line a comment"},
      {text.find('\n'), 1, "", "the head comment runs into the line"},
      {before(100) + 3, 1, "$w", "a statement's variable renamed"},
  };
  SymbolTableMemo memo;
  (void)extract_symbols(text, parser::parse(text).tree, memo);
  for (const auto& edit : edits) {
    SCOPED_TRACE(std::string(edit.why));
    std::string edited = text;
    edited.replace(edit.at, edit.erase, edit.insert);
    for (const std::string& version : {edited, text}) {
      const auto outcome = parser::parse(version);
      ASSERT_EQ(contents_of(extract_symbols(version, outcome.tree, memo)), contents_of(extract_symbols(version, outcome.tree)));
    }
  }
}

// The change that turns `before` into `after`: the bytes between their
// common prefix and suffix.
perl::Edit change_between(const std::string& before, const std::string& after) {
  std::size_t prefix = 0;
  while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
    ++suffix;
  return perl::Edit{.new_text = after.substr(prefix, after.size() - suffix - prefix),
                    .start_byte = prefix,
                    .old_end_byte = before.size() - suffix,
                    .new_end_byte = after.size() - suffix};
}

// Typed edits brought into the tree by the incremental reparse, the table
// built after one edit or after several (the reports composed), as a build
// that waits for a quiet moment sees them: with the statements the reparses
// kept not walked to key them, the table is a fresh one's every time.
TEST(SymbolTableMemo, EqualsAFullExtractionWithTheReparsesReport) {
  const std::string module = std::string(kTypedModule) + many_subs(3);
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    std::string text = module;
    perl::IncrementalState state(text);
    SymbolTableMemo memo;
    (void)extract_symbols(text, state.tree, memo);
    std::optional<perl::StatementReuse> kept; // since the memo's last extraction
    for (int step = 0; step < 250; ++step) {
      const std::string before = text;
      testing::apply_random_edit(text, rng, kTypedSnippets, "xyz_;{}$# ", module);
      const perl::Edit edit = change_between(before, text);
      const auto applied = perl::apply_edits(state, std::span(&edit, 1));
      ASSERT_TRUE(applied) << applied.error().message;
      ASSERT_EQ(state.source, text);
      const perl::StatementReuse& reuse = applied.value().reuse;
      kept = kept ? perl::compose(*kept, reuse) : reuse;
      if (rng() % 3 == 0) continue;
      SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) + "\n" + text);
      ASSERT_EQ(contents_of(extract_symbols(text, state.tree, memo, &*kept)),
                contents_of(extract_symbols(text, state.tree)));
      kept.reset();
    }
  }
}

// Each build given back the table before it, as the server hands back a
// version nobody reads any more, and the reparse's report: the table is
// changed where the edit was and the rest moved, and is a fresh one's
// every time, whatever the edit (random ones, many composed, or none).
TEST(SymbolTableMemo, EqualsAFullExtractionChangingTheTableBeforeInPlace) {
  const std::string module =
      std::string(kTypedModule) + "sub marked :lvalue :method { my $held :shared; }\n" + many_subs(3);
  std::size_t spliced = 0, builds = 0;
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    std::mt19937 rng(seed);
    std::string text = module;
    perl::IncrementalState state(text);
    SymbolTableMemo memo;
    SymbolTable previous = extract_symbols(text, state.tree, memo);
    std::optional<perl::StatementReuse> kept;
    for (int step = 0; step < 250; ++step) {
      const std::string before = text;
      testing::apply_random_edit(text, rng, kTypedSnippets, "xyz_;{}$# ", module);
      const perl::Edit edit = change_between(before, text);
      const auto applied = perl::apply_edits(state, std::span(&edit, 1));
      ASSERT_TRUE(applied) << applied.error().message;
      const perl::StatementReuse& reuse = applied.value().reuse;
      kept = kept ? perl::compose(*kept, reuse) : reuse;
      if (rng() % 3 == 0) continue;
      memo.give_back(std::move(previous));
      SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) + "\n" + text);
      SymbolTable built = extract_symbols(text, state.tree, memo, &*kept);
      ASSERT_EQ(contents_of(built), contents_of(extract_symbols(text, state.tree)));
      spliced += memo.spliced() ? 1 : 0;
      ++builds;
      previous = std::move(built);
      kept.reset();
    }
  }
  // The in-place change is what most of these builds went through (the
  // module's object system in force stops it after many edits).
  EXPECT_GT(spliced * 5, builds);
}

// Edits of each kind, typed and taken back, each version built from the
// table before it and the reparse's report: a fresh extraction's table
// every time, and an edit that keeps the statements around it changes the
// table in place, walking the statements it touched alone.
TEST(SymbolTableMemo, EditsOfEachKindChangeTheTableBeforeAsAFreshExtractionWould) {
  const std::string text = "package Alpha;\nuse strict;\n" + many_subs(30) + "1;\n";
  const auto at = [&](std::string_view marker, std::size_t plus = 0) { return text.find(marker) + plus; };
  const struct {
    std::size_t at, erase;
    std::string insert;
    bool in_place; // whether the table can follow it without a full extraction
    std::string_view why;
  } edits[] = {
      {at("# Accumulates set 12.", 2), 0, "x", true, "a character in a sub's leading comment"},
      {at("return $value;", 12), 0, "+", true, "an operator typed after a return value: the syntax breaks"},
      {at("my ($self"), 0, "my $added = 1; ", true, "a declaration added inside a sub"},
      {at("sub name_7 "), 0, "sub inserted { my $new; $new }\n", true, "a sub added between two"},
      {at("sub name_20 "), text.find("sub name_21 ") - text.find("sub name_20 "), "", true, "a sub removed"},
      {at("sub name_9 "), 0, "{\n", false, "a block opened that runs to the end of the file"},
      {at("sub name_14 "), 0, "package Beta;\n", false, "a package added: every statement after it reads in it"},
      {0, 0, "# Opening.\n", false, "at the start of the file"},
      {text.size() - 3, 0, "sub last { 1 }\n", true, "at the end of the file"},
      {text.size(), 0, "=head1 NAME\n\nAlpha - documented\n\n=cut\n", false, "the POD's NAME section, which the package reads"},
      {at("# Accumulates set 17."), 0, "=head1 NAME\n\nAlpha - documented\n\n=cut\n", false,
       "the POD's NAME section between two subs, far from the package that reads it"},
      {at("# Accumulates set 17."), 0, "=head2 Helpers\n\n=cut\n", true, "a POD section that names no package"},
      {at("sub name_3 "), 0, "monkey_patch 'Alpha', zap => sub { 1 };\n", false, "a sub installed by monkey_patch"},
  };
  for (const auto& e : edits) {
    SCOPED_TRACE(std::string(e.why));
    ASSERT_LE(e.at + e.erase, text.size());
    std::string edited = text;
    edited.replace(e.at, e.erase, e.insert);
    perl::IncrementalState state(text);
    SymbolTableMemo memo;
    SymbolTable previous = extract_symbols(text, state.tree, memo);
    std::string current = text;
    for (const std::string* version : {&std::as_const(edited), &text, &std::as_const(edited)}) {
      const perl::Edit edit = change_between(current, *version);
      const auto applied = perl::apply_edits(state, std::span(&edit, 1));
      ASSERT_TRUE(applied) << applied.error().message;
      ASSERT_EQ(state.source, *version);
      current = *version;
      memo.give_back(std::move(previous));
      const perl::StatementReuse reuse = applied.value().reuse;
      SymbolTable built = extract_symbols(current, state.tree, memo, &reuse);
      ASSERT_EQ(contents_of(built), contents_of(extract_symbols(current, state.tree)));
      if (e.in_place) {
        EXPECT_TRUE(memo.spliced());
        EXPECT_LE(memo.walked(), 4u);
      }
      previous = std::move(built);
    }
  }
}

// A character typed into the comment of one sub of many: the reparse's
// report spares the walk of every kept statement's tree, which the text
// alone cannot (every statement after the edit starts elsewhere); a report
// that does not describe the memo's tree is not read.
TEST(SymbolTableMemo, TheReparsesReportSparesTheWalksOfKeptStatements) {
  const std::string text = many_subs(200);
  const std::size_t at = text.find("# Accumulates set 100.") + 2;
  const perl::Edit typed{.new_text = "x", .start_byte = at, .old_end_byte = at, .new_end_byte = at + 1};
  const std::string edited = text.substr(0, at) + "x" + text.substr(at);
  for (const bool with_report : {true, false}) {
    SCOPED_TRACE(with_report ? "with the report" : "without it");
    perl::IncrementalState state(text);
    SymbolTableMemo memo;
    (void)extract_symbols(text, state.tree, memo);
    const auto applied = perl::apply_edits(state, std::span(&typed, 1));
    ASSERT_TRUE(applied);
    const perl::StatementReuse reuse = applied.value().reuse;
    ASSERT_GT(reuse.head + reuse.tail + 2, reuse.statements);
    ASSERT_EQ(contents_of(extract_symbols(edited, state.tree, memo, with_report ? &reuse : nullptr)),
              contents_of(extract_symbols(edited, state.tree)));
    if (with_report) EXPECT_LE(memo.shapes_walked(), 2u);
    else EXPECT_GT(memo.shapes_walked(), 100u);
  }
  // A report of another pair of trees (the memo's tree had other statements).
  SymbolTableMemo memo;
  (void)extract_symbols(text, parser::parse(text).tree, memo);
  const std::string other = many_subs(150);
  const auto outcome = parser::parse(other);
  const perl::StatementReuse wrong{.head = 100, .tail = 40, .old_statements = 400, .statements = 153};
  ASSERT_EQ(contents_of(extract_symbols(other, outcome.tree, memo, &wrong)), contents_of(extract_symbols(other, outcome.tree)));
}

} // namespace
} // namespace vandrel::semantic
