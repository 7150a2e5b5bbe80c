// The index's declarations kept by statement across edits: after any edit
// they list what a whole walk of the new text lists, spans included, and an
// edit inside one statement walks that statement alone.
#include "workspace/index/statement_decls.hpp"

#include "base/uri_key.hpp"
#include "parser/parse.hpp"
#include "perl/incremental/incremental_state.hpp"
#include "workspace/facts/stored_shard.hpp"
#include "workspace/shard_facts.hpp"
#include "workspace/index/workspace_index.hpp"
#include "workspace/walk/index_visitor.hpp"
#include "base/line_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vandrel::workspace {
namespace {

std::string line_of(const SymbolDecl& d, std::ptrdiff_t shift) {
  const auto at = [shift](std::size_t offset) { return std::to_string(static_cast<std::ptrdiff_t>(offset) + shift); };
  std::string line = std::to_string(d.kind) + " " + d.name + " " + d.qualified_name + " in " +
                     d.container.value_or("-") + " by " + d.declarator.value_or("-") + " at " + at(d.span.start) + "-" +
                     at(d.span.end);
  if (d.name_span) line += " name " + at(d.name_span->start) + "-" + at(d.name_span->end);
  return line;
}

std::vector<std::string> whole_walk(const parser::Node& tree) {
  std::vector<std::string> out;
  for (const auto& d : extract_symbol_decls(tree, std::string("main"))) out.push_back(line_of(d, 0));
  return out;
}

std::vector<std::string> kept(const detail::StatementDecls& memo) {
  std::vector<std::string> out;
  for (const auto& statement : memo.statements())
    for (const auto& d : statement.decls) out.push_back(line_of(d, statement.shift));
  return out;
}

// A text before and after one edit, both parsed, with what the editor's
// incremental parse kept of each tree in making the other; `ok` when the
// edit's text was found and both parse.
struct EditedText {
  bool ok = false;
  std::string after;
  parser::ParseOutcome before_tree;
  parser::ParseOutcome after_tree;
  std::optional<perl::StatementReuse> forward, backward;
};

// `text` with `find` replaced by `with`.
EditedText edit_text(const std::string& text, std::string_view find, std::string_view with) {
  EditedText out;
  const std::size_t at = text.find(find);
  if (at == std::string::npos) return out;
  out.after = text;
  out.after.replace(at, find.size(), with);
  out.before_tree = parser::parse(text);
  out.after_tree = parser::parse(out.after);
  perl::IncrementalState editor(text);
  const perl::Edit edits[] = {{std::string(with), at, at + find.size(), at + with.size()},
                              {std::string(find), at, at + with.size(), at + find.size()}};
  const auto forward = perl::apply_edits(editor, std::span(&edits[0], 1));
  const bool forward_same = editor.tree == out.after_tree.tree;
  const auto backward = perl::apply_edits(editor, std::span(&edits[1], 1));
  if (forward) out.forward = forward->reuse;
  if (backward) out.backward = backward->reuse;
  out.ok = !out.before_tree.fatal && !out.after_tree.fatal && forward_same && editor.tree == out.before_tree.tree;
  return out;
}

// Statements walked afresh: at least those the edit changed or put in
// another package (`changed`), at most those and the ones the incremental
// parse did not keep (it reparses a window around the edit, which may be
// wider than the statements the edit touched).
void expect_walked(std::size_t walked, std::size_t changed, const std::optional<perl::StatementReuse>& kept) {
  ASSERT_TRUE(kept.has_value());
  const std::size_t not_kept = kept->statements - kept->head - kept->tail;
  EXPECT_GE(walked, changed);
  EXPECT_LE(walked, changed + not_kept);
}

const std::string kModule = "package Shop;\n"
                            "use strict;\n"
                            "my $count = 0;\n"
                            "sub add { my ($self, $n) = @_; $count += $n }\n"
                            "sub total { my $sum = 0; return $sum }\n"
                            "our @items;\n"
                            "1;\n";

struct Edit {
  const char* what;
  std::string find, with;
  std::size_t walked; // statements walked afresh; SIZE_MAX: the file is walked whole
};

TEST(StatementDecls, AfterEachEditTheKeptDeclarationsAreAWholeWalks) {
  const Edit edits[] = {
      {"a character typed in a sub", "$sum = 0", "$sum = 10", 1},
      {"a lexical added to the first sub", "my ($self, $n)", "my ($self, $n, $m)", 1},
      {"a statement added between two", "sub total", "my $extra;\nsub total", 1},
      {"a statement deleted", "our @items;\n", "", 0},
      {"the package renamed: every statement after it is in another", "package Shop;", "package Store;", 7},
      {"a second package line in the middle", "sub total", "package Other;\nsub total", 4},
      {"a newline typed before everything", "package Shop;", "\npackage Shop;", 0},
      {"a sub's brace left open swallows the rest", "return $sum }", "return $sum", 1},
      {"a block package leaves the package alone", "our @items;", "package Inner { our @x; }\nour @items;", 1},
      {"a Readonly import: the file is walked whole", "use strict;", "use Readonly;", SIZE_MAX},
      {"a labelled statement: the file is walked whole", "1;\n", "DONE: package Late;\n1;\n", SIZE_MAX},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.what);
    const auto [ok, after, before_tree, after_tree, forward, backward] = edit_text(kModule, edit.find, edit.with);
    ASSERT_TRUE(ok);

    detail::StatementDecls memo;
    ASSERT_TRUE(memo.update(before_tree.tree, kModule, std::nullopt));
    EXPECT_EQ(kept(memo), whole_walk(before_tree.tree));
    const bool split = memo.update(after_tree.tree, after, forward);
    if (edit.walked == SIZE_MAX) {
      EXPECT_FALSE(split);
      EXPECT_TRUE(memo.statements().empty());
      continue;
    }
    ASSERT_TRUE(split);
    EXPECT_EQ(kept(memo), whole_walk(after_tree.tree));
    expect_walked(memo.statements_walked(), edit.walked, forward);
    EXPECT_EQ(memo.package_words(), PackageWords::of(after));

    // And back again: the undo reuses what the edit kept.
    ASSERT_TRUE(memo.update(before_tree.tree, kModule, backward));
    EXPECT_EQ(kept(memo), whole_walk(before_tree.tree));
    EXPECT_EQ(memo.package_words(), PackageWords::of(kModule));
  }
}

// What the parse kept decides: without its word, where it kept nothing,
// or where it speaks of other trees (another number of statements, another
// shift), every statement is walked again, though the text around the edit
// is the same.
TEST(StatementDecls, OnlyWhatTheParseKeptIsTakenOver) {
  const auto [ok, after, before_tree, after_tree, forward, backward] = edit_text(kModule, "$sum = 0", "$sum = 10");
  ASSERT_TRUE(ok);
  const std::size_t n = after_tree.tree.kind.get_if<parser::kinds::Program>()->statements.size();
  const std::optional<perl::StatementReuse> reports[] = {
      std::nullopt,
      perl::StatementReuse{0, 0, n, n, 1, 0},
      perl::StatementReuse{n - 1, 0, n + 1, n, 1, 0},
      perl::StatementReuse{0, n - 1, n, n, 2, 0},
  };
  for (const auto& report : reports) {
    detail::StatementDecls memo;
    ASSERT_TRUE(memo.update(before_tree.tree, kModule, std::nullopt));
    ASSERT_TRUE(memo.update(after_tree.tree, after, report));
    EXPECT_EQ(kept(memo), whole_walk(after_tree.tree));
    EXPECT_EQ(memo.statements_walked(), n);
  }
  // The parse's own report keeps all but the edited statement's window.
  detail::StatementDecls memo;
  ASSERT_TRUE(memo.update(before_tree.tree, kModule, std::nullopt));
  ASSERT_TRUE(memo.update(after_tree.tree, after, forward));
  EXPECT_LT(memo.statements_walked(), n);
}

// Statements that are the same text in another package, or at another
// place with the same text around the edit, are not taken for each other.
TEST(StatementDecls, SameTextElsewhereIsWalkedAgain) {
  const std::string before = "sub a { my $x }\nsub a { my $x }\n";
  const auto [ok, after, before_tree, after_tree, forward, backward] =
      edit_text(before, "\nsub a", "\npackage P;\nsub a");
  ASSERT_TRUE(ok);
  detail::StatementDecls memo;
  ASSERT_TRUE(memo.update(before_tree.tree, before, std::nullopt));
  ASSERT_TRUE(memo.update(after_tree.tree, after, forward));
  EXPECT_EQ(kept(memo), whole_walk(after_tree.tree));
  expect_walked(memo.statements_walked(), 2, forward);
}

// The fact extraction's walks kept by statement: after any edit the facts
// they give are those of a fresh extraction of the new text, ids, spans,
// resolutions and import lists included, and an edit inside one statement
// walks that statement's references alone.
void expect_same_facts(const facts::FileFacts& kept, const facts::FileFacts& fresh) {
  EXPECT_TRUE(kept.shard == fresh.shard);
  ASSERT_EQ(kept.occurrence_sources.size(), fresh.occurrence_sources.size());
  for (std::size_t i = 0; i < kept.occurrence_sources.size(); ++i) {
    const auto& a = kept.occurrence_sources[i];
    const auto& b = fresh.occurrence_sources[i];
    EXPECT_TRUE(a.text == b.text && a.start == b.start && a.end == b.end) << "occurrence " << i;
  }
  EXPECT_EQ(kept.imports, fresh.imports);
  EXPECT_EQ(kept.use_lib, fresh.use_lib);
  EXPECT_EQ(kept.exports, fresh.exports);
  EXPECT_EQ(kept.package_edges, fresh.package_edges);
  EXPECT_EQ(kept.mro_choices, fresh.mro_choices);
}

const std::string kFactsModule = "use strict;\n"
                                 "use lib 'lib';\n"
                                 "my $shared = 1;\n"
                                 "sub early { $shared + 1 }\n"
                                 "require Carp;\n"
                                 "Carp->import(qw(croak));\n"
                                 "package Shop;\n"
                                 "use parent -norequire, 'Base';\n"
                                 "our $rate = 2;\n"
                                 "sub add { my ($self, $n) = @_; $self->total; early(); $rate * $n }\n"
                                 "eval 'sub generated { 1 }';\n"
                                 "sub total { my $sum = 0; return $sum + $shared }\n"
                                 "1;\n";

struct FactsEdit {
  const char* what;
  std::string find, with;
  std::size_t walked; // statements whose references are walked afresh
  // Those walked afresh for their package relations, when not the same:
  // a class line changes the package they are read in.
  std::size_t related = SIZE_MAX;
};

TEST(StatementDecls, KeptFactWalksGiveAFreshExtractionsFacts) {
  const FactsEdit edits[] = {
      {"a character typed in a sub", "$sum = 0", "$sum = 10", 1},
      {"a newline typed before everything moves every statement", "use strict;", "\nuse strict;", 0},
      {"a lexical added above a statement that uses its name", "sub total", "my $sum;\nsub total", 1},
      {"the lexical a later statement uses removed", "my $shared = 1;\n", "", 0},
      {"a sub a later call resolves to renamed", "sub early", "sub earlier", 1},
      // What a kept statement's references resolve to follows the declarations.
      // (The text typed ends as the next statement begins: "sub " is common
      // to both, so that statement is walked again too.)
      {"a sub a kept call resolves to declared again above it", "sub add", "sub total { 0 }\nsub add", 2},
      {"the variable a kept statement reads declared a hash", "our $rate = 2;", "our %rate = (a => 2);", 1},
      // Statements whose package before them changed are walked again whole.
      {"the package line changed: later declarations move package", "package Shop;", "package Store;", 7},
      {"a package line removed: the leading statements grow", "package Shop;\n", "", 6},
      {"a package line added at the top", "use strict;", "package Top;\nuse strict;", 8},
      {"a use line changed", "use strict;", "use List::Util qw(sum);", 1},
      {"a use lib path changed", "'lib'", "'blib'", 1},
      {"the import call after a require changed", "qw(croak)", "qw(croak confess)", 1},
      {"a statement put between a require and its import call", "Carp->import", "1;\nCarp->import", 1},
      {"an eval's sub renamed", "sub generated", "sub made", 1},
      {"a statement above an eval removed: the eval moves", "our $rate = 2;\n", "", 0},
      {"a sub removed: the calls to it resolve to nothing", "sub early { $shared + 1 }\n", "", 0},
      {"an our added between subs: the later ones move", "sub total", "our $count = 1;\nsub total", 1},
      // A heredoc's body is text: the sub spelled in it declares nothing.
      {"a heredoc put above a sub", "sub total", "my $text = <<'END';\nsub fake { $rate }\nEND\nsub total", 1},
      {"a sub's brace left open swallows the rest", "return $sum + $shared }", "return $sum + $shared", 1},
      {"a parent added to a use parent line", "'Base';", "'Base', 'Other';", 1},
      {"an @ISA set at the end", "}\n1;\n", "}\nour @ISA = ('Root');\n1;\n", 1},
      {"a method order asked for at the end", "}\n1;\n", "}\nuse mro 'c3';\n1;\n", 1},
      {"a class line with a parent added at the end", "}\n1;\n", "}\nclass Late :isa(Shop);\n1;\n", 1, 2},
  };
  constexpr facts::FileId kFile = 7;
  const std::string uri = "file:///w/lib/Shop.pm";
  for (const FactsEdit& edit : edits) {
    SCOPED_TRACE(edit.what);
    const auto [ok, after, before_tree, after_tree, forward, backward] = edit_text(kFactsModule, edit.find, edit.with);
    ASSERT_TRUE(ok);

    detail::StatementDecls memo;
    const auto kept_facts = [&](const parser::Node& tree, const std::string& text) {
      auto walks = memo.kept_walks(tree, text, kFile);
      EXPECT_TRUE(walks.has_value());
      return facts::extract_file_facts(uri, kFile, 1, tree, true, walks ? std::move(*walks) : facts::KeptWalks{});
    };
    ASSERT_TRUE(memo.update(before_tree.tree, kFactsModule, std::nullopt));
    expect_same_facts(kept_facts(before_tree.tree, kFactsModule),
                      facts::extract_file_facts(uri, kFile, 1, before_tree.tree, kFactsModule));
    ASSERT_TRUE(memo.update(after_tree.tree, after, forward));
    const auto fresh = facts::extract_file_facts(uri, kFile, 1, after_tree.tree, after);
    ASSERT_FALSE(fresh.shard.occurrences.empty());
    expect_same_facts(kept_facts(after_tree.tree, after), fresh);
    expect_walked(memo.facts_walked(), edit.walked, forward);
    expect_walked(memo.relations_walked(), edit.related == SIZE_MAX ? edit.walked : edit.related, forward);

    // And back again, the undo reusing what the edit kept.
    ASSERT_TRUE(memo.update(before_tree.tree, kFactsModule, backward));
    expect_same_facts(kept_facts(before_tree.tree, kFactsModule),
                      facts::extract_file_facts(uri, kFile, 1, before_tree.tree, kFactsModule));
    // Redone: the statements before the edit keep the ids hashed for them,
    // the moved ones are hashed for where they are now.
    ASSERT_TRUE(memo.update(after_tree.tree, after, forward));
    expect_same_facts(kept_facts(after_tree.tree, after), fresh);
    // The same text under another file id: every id is hashed again.
    auto walks = memo.kept_walks(after_tree.tree, after, kFile + 1);
    ASSERT_TRUE(walks.has_value());
    expect_same_facts(facts::extract_file_facts(uri, kFile + 1, 1, after_tree.tree, true, std::move(*walks)),
                      facts::extract_file_facts(uri, kFile + 1, 1, after_tree.tree, after));
  }
}

// The walks kept for one tree are not handed out for another.
TEST(StatementDecls, KeptFactWalksOnlyForTheTreeLastUpdated) {
  const auto tree = parser::parse(kFactsModule);
  const std::string other = kFactsModule + "sub more { 1 }\n";
  const auto other_tree = parser::parse(other);
  detail::StatementDecls memo;
  EXPECT_FALSE(memo.kept_walks(tree.tree, kFactsModule, 1).has_value()); // never updated
  ASSERT_TRUE(memo.update(tree.tree, kFactsModule, std::nullopt));
  EXPECT_FALSE(memo.kept_walks(other_tree.tree, other, 1).has_value());
  EXPECT_TRUE(memo.kept_walks(tree.tree, kFactsModule, 1).has_value());
}

// The index visitor's records kept by statement: after any edit they are a
// whole walk's, bindings included, and a statement is walked again only
// when it changed or what it reads from before it did.
struct VisitRecords final : IndexRecords {
  std::vector<std::string> references, dependencies, lexicals;
  void reference(std::string_view name, ReferenceKind kind, const IndexRange& r, std::uint32_t binding) override {
    const auto at = [](const base::Position& p) {
      return std::to_string(p.byte) + ":" + std::to_string(p.line) + ":" + std::to_string(p.column);
    };
    references.push_back(std::string(name) + " " + std::to_string(static_cast<int>(kind)) + " " + at(r.start) + "-" +
                         at(r.end) + " bound " + std::to_string(binding));
  }
  void dependency(std::string module) override { dependencies.push_back(std::move(module)); }
  void lexical_declaration(std::uint32_t binding) override { lexicals.push_back(std::to_string(binding)); }
};

// Every record of a whole walk of `tree`.
VisitRecords whole_visit(const parser::Node& tree, const std::string& text) {
  const base::LineIndex lines(text);
  VisitRecords out;
  IndexVisitor(lines).visit_node(tree, out);
  return out;
}

// The records `memo` gives for `tree`, kept statements replayed.
VisitRecords kept_visit(detail::StatementDecls& memo, const parser::Node& tree, const std::string& text) {
  const base::LineIndex lines(text);
  IndexVisitor visitor(lines);
  VisitRecords out;
  EXPECT_TRUE(memo.visit(tree, text, visitor, out));
  return out;
}

void expect_same_records(const VisitRecords& kept, const VisitRecords& fresh) {
  EXPECT_EQ(kept.references, fresh.references);
  EXPECT_EQ(kept.dependencies, fresh.dependencies);
  EXPECT_EQ(kept.lexicals, fresh.lexicals);
}

const std::string kVisitModule = "package Counter;\n"
                                 "use strict;\n"
                                 "use parent 'Base';\n"
                                 "my $total = 0;\n"
                                 "our $limit = 10;\n"
                                 "sub add { my ($self, $n) = @_; $total += $n; return \"$total of $limit\" }\n"
                                 "my $unused;\n"
                                 "sub reset { my $self = shift; $total = 0; Counter::helper(); $self->add(1) }\n"
                                 "sub helper { my $total = 1; $total }\n"
                                 "{ my $scoped = 1; $scoped++ }\n"
                                 "package Other;\n"
                                 "sub peek { $total } sub poke { $total }\n"
                                 "1;\n";

TEST(StatementDecls, KeptVisitsRecordAWholeWalksRecords) {
  const FactsEdit edits[] = {
      {"a character typed in a sub", "$total = 0; Counter", "$total = 10; Counter", 1},
      {"a character typed on a line of two statements", "sub peek { $total }", "sub peek { $total; }", 1},
      {"a newline typed before everything moves every statement", "package Counter;", "\npackage Counter;", 0},
      {"a lexical put above the statements that read the outer one", "sub reset", "my $total;\nsub reset", 4},
      {"the lexical later statements read removed", "my $total = 0;\n", "", 4},
      {"an `our` hides the lexical from what follows", "package Other;", "our $total;\npackage Other;", 3},
      {"the package line changed: the statements after it are in another", "package Other;", "package Another;", 4},
      {"a use line changed", "use parent 'Base';", "use parent 'Root';", 1},
      {"a sub's brace left open swallows the rest", "$limit\" }", "$limit\"", 1},
  };
  for (const FactsEdit& edit : edits) {
    SCOPED_TRACE(edit.what);
    const auto [ok, after, before_tree, after_tree, forward, backward] = edit_text(kVisitModule, edit.find, edit.with);
    ASSERT_TRUE(ok);

    detail::StatementDecls memo;
    const auto kept = [&](const parser::Node& tree, const std::string& text) { return kept_visit(memo, tree, text); };
    ASSERT_TRUE(memo.update(before_tree.tree, kVisitModule, std::nullopt));
    expect_same_records(kept(before_tree.tree, kVisitModule), whole_visit(before_tree.tree, kVisitModule));
    ASSERT_TRUE(memo.update(after_tree.tree, after, forward));
    const auto fresh = whole_visit(after_tree.tree, after);
    ASSERT_FALSE(fresh.references.empty());
    expect_same_records(kept(after_tree.tree, after), fresh);
    expect_walked(memo.visits_walked(), edit.walked, forward);

    // And back again, the undo reusing what the edit kept.
    ASSERT_TRUE(memo.update(before_tree.tree, kVisitModule, backward));
    expect_same_records(kept(before_tree.tree, kVisitModule), whole_visit(before_tree.tree, kVisitModule));
    // A visit skipped for one version walks everything at the next.
    ASSERT_TRUE(memo.update(after_tree.tree, after, forward));
    ASSERT_TRUE(memo.update(before_tree.tree, kVisitModule, backward));
    expect_same_records(kept(before_tree.tree, kVisitModule), whole_visit(before_tree.tree, kVisitModule));
    EXPECT_EQ(memo.visits_walked(), before_tree.tree.kind.get_if<parser::kinds::Program>()->statements.size());
  }
}

// A statement kept across an edit keeps its references' lines and columns
// as its start moved: down with the lines typed above it, along its first
// line with the UTF-16 units typed before it there, and nowhere else.
TEST(StatementDecls, KeptVisitsFollowTheirStatementsLinesAndColumns) {
  const std::string module = "package Wide;\n"
                             "my $x = '\xC3\xBC\xE2\x82\xAC'; sub one { $x } sub two { one($x) }\n"
                             "sub three {\n  my $y = 1;\n  $y + $x }\n"
                             "1;\n";
  const std::string crlf = [&] {
    std::string out;
    for (const char c : module) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  }();
  struct Case {
    const char* what;
    const std::string* text;
    std::string find, with;
  };
  const Case cases[] = {
      {"a four-byte character typed before two statements on its line", &module, "\xE2\x82\xAC'",
       "\xE2\x82\xAC\xF0\x9F\x98\x80'"},
      {"characters of a string removed", &module, "\xC3\xBC\xE2\x82\xAC", "u"},
      {"a line break put between two statements", &module, " sub one", "\nsub one"},
      {"a line break removed: a statement joins the line above", &module, "\nsub three", " sub three"},
      {"lines typed above a statement spanning lines", &module, "package Wide;\n", "package Wide;\n\n# note\n"},
      {"a character typed before the statements of a CRLF text", &crlf, "'\xC3\xBC", "'a\xC3\xBC"},
      {"a CRLF line break put between two statements", &crlf, " sub two", "\r\nsub two"},
      {"a carriage return typed before a CRLF", &crlf, "}\r\nsub three", "}\r\r\nsub three"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [ok, after, before_tree, after_tree, forward, backward] = edit_text(*c.text, c.find, c.with);
    ASSERT_TRUE(ok);
    detail::StatementDecls memo;
    const auto kept = [&](const parser::Node& tree, const std::string& text) { return kept_visit(memo, tree, text); };
    ASSERT_TRUE(memo.update(before_tree.tree, *c.text, std::nullopt));
    (void)kept(before_tree.tree, *c.text);
    ASSERT_TRUE(memo.update(after_tree.tree, after, forward));
    expect_same_records(kept(after_tree.tree, after), whole_visit(after_tree.tree, after));
    EXPECT_LT(memo.visits_walked(), after_tree.tree.kind.get_if<parser::kinds::Program>()->statements.size());
    ASSERT_TRUE(memo.update(before_tree.tree, *c.text, backward));
    expect_same_records(kept(before_tree.tree, *c.text), whole_visit(before_tree.tree, *c.text));
  }
}

// Open documents re-indexed with their trees from several threads at once,
// two threads on one of them, while another file comes and goes: each ends
// with the symbols of a fresh indexing of its last text.
TEST(IndexLookupsThreaded, OpenDocumentsKeptByStatementEndAsFreshOnes) {
  const std::string edited = kModule + "sub extra { my $z }\n";
  const auto plain_tree = parser::parse(kModule);
  const auto edited_tree = parser::parse(edited);
  WorkspaceIndex index;
  const auto uri = [](int i) { return "file:///w/lib/Doc" + std::to_string(i) + ".pm"; };
  std::vector<std::thread> threads;
  for (int t = 0; t < 5; ++t) {
    threads.emplace_back([&, t] {
      for (std::uint32_t round = 1; round <= 20; ++round) {
        // Every document ends on the edited text.
        const bool edit = round % 2 == 0;
        const int doc = t == 4 ? 0 : t;
        index.index_file_with_generation(uri(doc), edit ? edited : kModule, round,
                                         edit ? &edited_tree.tree : &plain_tree.tree);
        if (t == 3) index.remove_file("file:///w/lib/Gone.pm");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  WorkspaceIndex fresh;
  ASSERT_TRUE(fresh.index_file_with_generation(uri(0), edited, 1));
  const auto names = [](const WorkspaceIndex& from, const std::string& file) {
    std::vector<std::string> out;
    for (const auto& s : from.all_symbols())
      if (s.uri == file)
        out.push_back(s.name + " " + std::to_string(s.range.start.byte) + "-" + std::to_string(s.range.end.byte));
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto expected = names(fresh, uri(0));
  ASSERT_FALSE(expected.empty());
  for (int doc = 0; doc < 4; ++doc) EXPECT_EQ(names(index, uri(doc)), expected) << uri(doc);

  // The facts too: the same entities and resolved occurrences, ids included.
  // (A file's ids hash its URI: each is compared with its own fresh indexing.)
  for (int doc = 0; doc < 4; ++doc) {
    WorkspaceIndex fresh_doc;
    ASSERT_TRUE(fresh_doc.index_file_with_generation(uri(doc), edited, 1));
    const auto expected_facts = vandrel::test::shard_facts_of(fresh_doc, uri(doc));
    ASSERT_FALSE(expected_facts.empty());
    EXPECT_EQ(vandrel::test::shard_facts_of(index, uri(doc)), expected_facts) << uri(doc);
  }
}

} // namespace
} // namespace vandrel::workspace
