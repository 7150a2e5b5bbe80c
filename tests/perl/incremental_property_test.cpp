// Random edit sequences over real modules from the Perl library: after every
// edit (or batch) the incremental state and document must hold exactly what a
// fresh lex and parse of the same text gives (tree with spans, recorded
// errors, tokens, checkpoints). Seeded, so every run makes the same edits.
#include "perl/incremental/incremental_document.hpp"
#include "perl/incremental/incremental_state.hpp"

#include "lexer/perl_lexer.hpp"
#include "support/file_text.hpp"
#include "support/test_paths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <variant>
#include <random>
#include <string>
#include <vector>

namespace vandrel::perl {
namespace {

// Snippets typed or pasted: brackets, quotes, sigils, comment and POD
// starts, heredocs, line breaks and multi-byte characters, and the forms whose
// reading depends on text far away: patterns and their delimiters, `?`, `$#`,
// interpolation starts, data markers, formats.
constexpr std::array<std::string_view, 62> kSnippets{
    "x", "1", " ", "\n", ";", "{", "}", "(", ")", "[", "]", "\"", "'", "#", "$", "@", "%", "=", "/",
    "<<", "<<EOF;\nbody\nEOF\n", "\r\n", "é", "€", "日本", "\xF0\x9F\x98\x80", "sub f { 1 }\n", "my $v = 2;",
    "=pod\n\n=cut\n", "__END__\n", "q{", "}", "->", "=>", ",", "if ($x) {", "} else {", "# note\n", "  ", "s/a/b/;",
    "y/a-z//;", "s{a}{b}", "tr/a/b/", "?", " ? 1 : 0", "$#", "$#+", "\"${", "\"${x}\"", "=head1 N\n", "\n=cut\n",
    "__DATA__\n", "format STDOUT =\n.\n", "format =\n", "\n.\n", "m{", "qw(", "/x/", " / 2", "split /,/, ",
    "eq'x'", "<<~EOT\n  a\n  EOT\n"};

std::size_t char_boundary_at_or_before(const std::string& text, std::size_t at) {
  at = std::min(at, text.size());
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

class EditMaker {
public:
  explicit EditMaker(std::uint64_t seed) : rng_(seed) {}

  // Half of the time the last edit not yet undone is undone, so that the
  // text keeps returning to its healthy original; otherwise edits cluster
  // around a cursor, as typing does, with occasional jumps.
  Edit next(const std::string& text) {
    if (!undo_.empty() && pick(2) == 0) {
      Edit e = undo_.back();
      undo_.pop_back();
      return e;
    }
    Edit e = fresh(text);
    Edit inverse;
    inverse.start_byte = e.start_byte;
    inverse.old_end_byte = e.start_byte + e.new_text.size();
    inverse.new_text = text.substr(e.start_byte, e.old_end_byte - e.start_byte);
    inverse.new_end_byte = inverse.start_byte + inverse.new_text.size();
    undo_.push_back(inverse);
    return e;
  }

  Edit fresh(const std::string& text) {
    if (text.empty() || pick(10) == 0) cursor_ = pick(text.size() + 1);
    else cursor_ = std::min(text.size(), cursor_ + pick(40) - std::min<std::size_t>(cursor_, 20));
    const std::size_t start = char_boundary_at_or_before(text, cursor_);
    const std::size_t kind = pick(3);
    Edit e;
    e.start_byte = start;
    e.old_end_byte = start;
    if (kind != 0) {
      const std::size_t len = pick(12) + 1;
      std::size_t end = std::min(text.size(), start + len);
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
      e.old_end_byte = end;
    }
    if (kind != 1) e.new_text = std::string(kSnippets[pick(kSnippets.size())]);
    e.new_end_byte = e.start_byte + e.new_text.size();
    cursor_ = e.new_end_byte;
    return e;
  }

  std::size_t pick(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

private:
  std::mt19937_64 rng_;
  std::size_t cursor_ = 0;
  std::vector<Edit> undo_;
};

std::string apply_in_order(std::string text, const std::vector<Edit>& edits) {
  for (const Edit& e : edits) text.replace(e.start_byte, e.old_end_byte - e.start_byte, e.new_text);
  return text;
}

const char* path_name(TreeUpdatePath p) {
  switch (p) {
  case TreeUpdatePath::TokenShift: return "token-shift";
  case TreeUpdatePath::LiteralToken: return "literal";
  case TreeUpdatePath::HeredocBody: return "heredoc";
  case TreeUpdatePath::ListElement: return "list-member";
  case TreeUpdatePath::StatementSplit: return "split";
  case TreeUpdatePath::StatementWindow: return "window";
  case TreeUpdatePath::FullParse: return "full";
  }
  return "?";
}

// The state must equal one built from scratch over the same text.
void expect_matches_fresh(const IncrementalState& state, const std::string& context) {
  const IncrementalState fresh(state.source);
  ASSERT_EQ(state.tree, fresh.tree) << context;
  ASSERT_EQ(state.errors, fresh.errors) << context;
  ASSERT_EQ(state.tokens, fresh.tokens) << context;
  ASSERT_EQ(state.lex_checkpoints.size(), fresh.lex_checkpoints.size()) << context;
  for (std::size_t i = 0; i < state.lex_checkpoints.size(); ++i) {
    LexCheckpoint a = state.lex_checkpoints[i];
    LexCheckpoint b = fresh.lex_checkpoints[i];
    // Heredoc scan budgets are bounded separately, and a quote operator's
    // start means nothing while none is pending.
    for (LexCheckpoint* c : {&a, &b}) {
      if (!c->lexer_state) continue;
      c->lexer_state->heredoc_bytes_scanned = 0;
      if (!c->lexer_state->quote_op_pending) {
        c->lexer_state->quote_op_start = 0;
        c->lexer_state->quote_delimiter = 0;
      }
    }
    ASSERT_EQ(a, b) << context << " checkpoint " << i;
  }
  ASSERT_EQ(state.parse_checkpoints(), fresh.parse_checkpoints()) << context;
  ASSERT_EQ(state.read_to_end_at, fresh.read_to_end_at) << context;
  ASSERT_EQ(state.line_index.line_starts(), fresh.line_index.line_starts()) << context;
  ASSERT_EQ(state.rope->to_string(), state.source) << context;
}

const std::vector<parser::Node>& top_level(const parser::Node& tree) {
  static const std::vector<parser::Node> none;
  const auto* program = tree.kind.get_if<parser::kinds::Program>();
  return program ? program->statements : none;
}

// The kept statements a change reports are the old ones (those after it
// moved by the shift), and none of them holds the change; `change` is the
// single edit, when there was one.
void expect_reuse_holds(const StatementReuse& reuse, const parser::Node& before, const std::string& before_text,
                        const IncrementalState& state, const Edit* change, TreeUpdatePath path,
                        const std::string& context) {
  const std::vector<parser::Node>& old_stmts = top_level(before);
  const std::vector<parser::Node>& new_stmts = top_level(state.tree);
  ASSERT_EQ(reuse.statements, new_stmts.size()) << context;
  ASSERT_LE(reuse.head + reuse.tail, std::min(old_stmts.size(), new_stmts.size())) << context;
  if (path == TreeUpdatePath::FullParse) {
    ASSERT_EQ(reuse.head + reuse.tail, 0u) << context;
    return;
  }
  ASSERT_EQ(reuse.old_statements, old_stmts.size()) << context;
  ASSERT_EQ(reuse.byte_shift, static_cast<std::ptrdiff_t>(state.source.size()) -
                                  static_cast<std::ptrdiff_t>(before_text.size())) << context;
  const base::perl_line_index::LineIndex old_lines(before_text);
  ASSERT_EQ(reuse.line_shift, static_cast<std::ptrdiff_t>(state.line_index.line_count()) -
                                  static_cast<std::ptrdiff_t>(old_lines.line_count())) << context;
  for (std::size_t i = 0; i < reuse.head; ++i) {
    ASSERT_EQ(new_stmts[i], old_stmts[i]) << context << " head statement " << i;
    if (change) {
      ASSERT_LE(new_stmts[i].location.end, change->start_byte) << context;
    }
  }
  for (std::size_t j = 0; j < reuse.tail; ++j) {
    parser::Node moved = old_stmts[old_stmts.size() - reuse.tail + j];
    ASSERT_TRUE(moved.move_offsets(parser::OffsetMove{.split = 0, .delta = reuse.byte_shift})) << context;
    const parser::Node& now = new_stmts[new_stmts.size() - reuse.tail + j];
    ASSERT_EQ(now, moved) << context << " tail statement " << j;
    if (change) {
      ASSERT_GE(now.location.start, change->start_byte + change->new_text.size()) << context;
    }
  }
  // A way that keeps the tree's shape reuses all but the statement it edited.
  if (path == TreeUpdatePath::TokenShift || path == TreeUpdatePath::LiteralToken ||
      path == TreeUpdatePath::ListElement) {
    ASSERT_GE(reuse.head + reuse.tail + 1, new_stmts.size()) << context;
  }
}

// Statements whose heredoc bodies, look-ahead or recorded errors reach past
// their end: a blank, a digit or a letter typed at every offset (the tree
// moved only from the statements the change can reach) must still give a
// fresh parse's tree.
TEST(IncrementalProperty, TypingAfterStatementsThatReachPastTheirEndMatchesFreshParse) {
  const std::string text =
      "use strict;\n"
      "print <<A; print \"x\";\nbody 1 # not a comment\nA\n"
      "my $v = 2; # comment\n"
      "print <<B . \"s\"; foo(1,\nbody\nB\n  2);\n"
      "my @h = (<<C, <<D); my $n = 3;\nc body\nC\nd body\nD\n"
      "if ($x { # broken\n"
      "}\n"
      "my @a = (1, 2, 3); # c\n"
      "print 1 / 2; # a divide\n"
      "sub f { return 4 }\n"
      "format STDOUT =\n@<<< 5\n$v\n.\n"
      "my $w = 6;\n";
  std::map<TreeUpdatePath, std::size_t> paths;
  for (std::size_t at = 0; at <= text.size(); ++at) {
    for (const char* typed : {" ", "7", "z"}) {
      IncrementalState state(text);
      const parser::Node before = state.tree;
      auto result = apply_edits(state, std::vector<Edit>{Edit{typed, at, at, at + 1}});
      const std::string context = "typed '" + std::string(typed) + "' at " + std::to_string(at);
      ASSERT_TRUE(result) << context;
      ++paths[result.value().tree_path];
      expect_matches_fresh(state, context);
      const Edit edit{typed, at, at, at + 1};
      expect_reuse_holds(result.value().reuse, before, text, state, &edit, result.value().tree_path, context);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(paths[TreeUpdatePath::TokenShift] + paths[TreeUpdatePath::LiteralToken], 50u);
  EXPECT_GT(paths[TreeUpdatePath::HeredocBody], 10u);
}

// Edits that once left the incremental state unlike a fresh parse: text
// before, then the replaced range and its new text.
struct KnownEdit {
  std::string_view text;
  std::size_t start, old_end;
  std::string_view new_text;
};
constexpr std::array<KnownEdit, 20> kKnownEdits{{
    // The parser re-reads "/" after "}" as a pattern whose closer, in the
    // data section, a character class hides until the edit.
    {"''}/\n};\n__END__\n\noding n[ad1/", 24, 25, "\n\n=he"},
    // The parser reads the new "/" as a pattern that, in a window of
    // statements, finds no closer; the whole text has one further on.
    {"my$k = ;\nmy w);\n\xC3\xA9/", 4, 4, "/"},
    // A substitution over two lines after a heredoc introducer: the lexer
    // reads the body after the substitution, the edit is in its modifiers.
    {"sub f { return <<EOT =~ s/^a\n//gmrmmed\nEOT\n}\n1;\n", 34, 34, " }\n tri"},
    // An unterminated pattern reads to the end of the input; text added
    // later can close it, far past the end of its error token.
    {"/\n{N[I '6  ]", 12, 12, "y/a-z//;"},
    {"and/\npackage File::it;\n", 20, 23, "y/a-z//;"},
    {"my $x = 1;\nif ($y) { / }\nfoo();\nbar();\n", 39, 39, "baz(); # /"},
    // And the closing byte removed again.
    {"x; / a\n{ b; }\nc / d;\n", 16, 17, ""},
    {"f(1);\nsplit /,\n$s;\ng(2);\n", 17, 17, "/"},
    {"print length / 2;\nmy $y = 3;\n1;\n", 29, 29, " /x/"},
    // The lexer alone reads "/;#/" as a division, a ";" and a comment; the
    // parser reads a pattern, and the error it records at the next line's
    // start is the first statement's, which a window there would drop.
    {"package a/;#/\ns--->t$selame,@_);\n}\n\n", 28, 36, ""},
    // The lexer reads "/" as a division and the rest as a comment; the
    // parser reads a pattern there, so an edit in the "comment" is no
    // change between tokens.
    {"package L/#t modul/<m", 11, 18, "y/a-z//;"},
    // The same with a word between: the parser's pattern holds tokens no
    // statement keeps.
    {"package L/o#t modul/<m", 12, 19, "y/a-z//;"},
    // An error node keeps a copy of the token it found: a literal's new
    // text must reach it, as must blanks taken into an unterminated one.
    {"print L r->''", 12, 12, "y/a-z//;"},
    {"package t/ /'\n   ", 14, 16, ""},
    // A carriage return before the change joins the line feed it starts
    // with: the heredoc's body now starts after them.
    {"<<EOF\rformat STDOUT =\n.\n\nEOF", 6, 24, "\nUsag"},
    // The parser's lexer starts over with nothing open where it re-reads
    // a "/" as a pattern; after the edit it never does, and inside the
    // open "(" a "<<" after a word and a blank is a shift, with nothing
    // open a heredoc. A window ending before "c" would keep the old one.
    {"(-z/d\xE2\x82\xAC/ x\nmy$e();\nc<<E", 3, 3, "\xE2\x82\xAC"},
    {"(-z/d\xE2\x82\xAC/ x\nmy$e();\nc <<E", 3, 3, "\xE2\x82\xAC"},
    // The old parse records only the first token read to the end (here in
    // the window); the one the new text has in the kept tail was hidden.
    {"sub{{}\n/->\"\"~/\\***)/e/}E}\n=q\n=cut\n/a/", 8, 10, " / 2"},
    // A format on a heredoc's introducer line and an edit in the body: a
    // patch of the body alone must leave nothing else read from its lines.
    {"print <<'END';format =\n.\nEND\n", 23, 23, "002\n"},
    {"print <<END;format =\n.\n($x\n\nEND\n", 25, 26, ")\n"},
}};

TEST(IncrementalProperty, KnownEditsMatchFreshParse) {
  for (const KnownEdit& k : kKnownEdits) {
    const std::string context = std::string(k.text) + " + [" + std::to_string(k.start) + "," +
                                std::to_string(k.old_end) + ")->" + std::string(k.new_text);
    ASSERT_LE(k.old_end, k.text.size()) << context;
    IncrementalState state{std::string(k.text)};
    const std::vector<Edit> edits{Edit{std::string(k.new_text), k.start, k.old_end, k.start + k.new_text.size()}};
    auto result = apply_edits(state, edits);
    ASSERT_TRUE(result) << context;
    expect_matches_fresh(state, context);
    if (HasFatalFailure()) return;

    auto created = IncrementalDocument::create(std::string(k.text));
    ASSERT_TRUE(created) << context;
    IncrementalDocument doc = std::move(created.value());
    const std::vector<IncrementalEdit> doc_edits{IncrementalEdit{std::string(k.new_text), k.start, k.old_end, {}, {}, {}}};
    if (doc.apply_edits(doc_edits)) {
      EXPECT_EQ(*doc.root, state.tree) << context << " (document)";
      EXPECT_EQ(doc.errors, state.errors) << context << " (document)";
    }
  }
}

// After a "}" the lexer expects an operator, a fresh one a term: a window
// may start there only where the next statement reads alike in both modes.
// Every edit in and after such a statement must still equal a fresh parse,
// and a plain one must be re-parsed from the brace on, not from the top.
TEST(IncrementalProperty, WindowsAfterAClosingBraceMatchFreshParse) {
  const std::string head = "use strict;\nmy $n = 1;\nsub f { 1 }\n";
  const std::vector<std::string> starters = {
      "$x = f(1, 2, 3);",    "@y = (1, 2, 3);",        "%h = (1, 2, 3, 4);",   "*g = \\&f; g(1, 2);",
      "/x/ and print 1, 2;", "?x? and print 1, 2;",    "-e $0 and f(1, 2);",   "<STDIN>; f(1, 2, 3);",
      ".5 + f(1, 2, 3);",    "&f(1, 2, 3);",           "print 1, 2, 3, 4;",    "{ f(1, 2, 3); }",
      "\"s\" . f(1, 2);",   "q(s) . f(1, 2);",         "format STDOUT =\n.\nf(1, 2, 3);",
      "formats(1, 2, 3);",   "5 % 2 + f(1, 2, 3);",    "x => f(1, 2, 3);",
  };
  for (const std::string& starter : starters) {
    const std::string text = head + starter + "\nmy @z = (1, 2, 3);\nf(4);\n";
    for (std::size_t at = head.size(); at <= head.size() + starter.size(); ++at) {
      for (const std::string_view insert : {"9", " ", ")", "f(", "/"}) {
        IncrementalState state{text};
        const std::vector<Edit> edits{Edit{std::string(insert), at, at, at + insert.size()}};
        auto result = apply_edits(state, edits);
        const std::string context = starter + " + \"" + std::string(insert) + "\" at " + std::to_string(at);
        ASSERT_TRUE(result) << context;
        expect_matches_fresh(state, context);
        if (HasFatalFailure()) return;
      }
    }
  }

  // A statement that reads alike: the window starts after the brace.
  const std::string text = head + "$x = f(1, 2, 3);\nf(4);\n";
  IncrementalState state{text};
  const std::size_t at = text.find("3)");
  const std::vector<Edit> comma{Edit{", 4", at + 1, at + 1, at + 4}};
  auto result = apply_edits(state, comma);
  ASSERT_TRUE(result);
  expect_matches_fresh(state, "comma added");
  EXPECT_EQ(result.value().tree_path, TreeUpdatePath::StatementWindow);
  // The window: a line feed, then the statement and the one after it.
  EXPECT_EQ(result.value().parsed_bytes, 1 + text.size() + 3 - head.size());
}

// After a statement fails, the parser skips to the next ";" and starts over
// after it: a window may start there, though the failed statement's node
// lies at the failure, not at its start. Every edit after such a failure
// must still equal a fresh parse, whatever lies between the failure and the
// ";" (plain tokens or not), and a plain one must be re-parsed from the ";"
// on, not from the top.
TEST(IncrementalProperty, WindowsAfterAFailedStatementMatchFreshParse) {
  const std::vector<std::string> failures = {
      "my @a = (1, 2,;",          "my @a = (1, 2, 3 4, 5);",   "f(1, 2 3, 'x', \"y\", $z);", "my %h = (a => 1 b => 2);",
      "print 1 2; ",              "my @a = (1, { 2 3 }, 4);",  "my @a = (1, [2 3], 4);",       "if (1 2) { f(); }",
      "my $x = 1 2 # c\n;",       "my @a = (1, 2 sub);",       "my @a = (1, 2 <<E);\nE\n",     "x 1 / 2;",
  };
  const std::string tail = "\n3, 4, 5, 6, 7);\nmy $y = (8, 9);\nf(10);\n";
  for (const std::string& failure : failures) {
    const std::string text = "my $n = 0;\n" + failure + tail;
    for (std::size_t at = 11; at <= text.size(); ++at) {
      for (const std::string_view insert : {";", "9", ",", ")", "(", " "}) {
        IncrementalState state{text};
        const std::vector<Edit> edits{Edit{std::string(insert), at, at, at + insert.size()}};
        auto result = apply_edits(state, edits);
        const std::string context = failure + " + \"" + std::string(insert) + "\" at " + std::to_string(at);
        ASSERT_TRUE(result) << context;
        expect_matches_fresh(state, context);
        if (HasFatalFailure()) return;
      }
    }
  }

  // A long list split by a typed ";", then split again further on: the
  // second edit parses only the statement's head after the first ";", not
  // the rest of the list.
  std::string text = "my @numbers = (";
  for (int i = 0; i < 2000; ++i) text += std::to_string(i % 100) + ",";
  text += ");\n";
  IncrementalState state{text};
  const std::size_t first = text.find(",7,", text.size() / 3) + 1;
  ASSERT_TRUE(apply_edits(state, std::vector<Edit>{Edit{";", first, first, first + 1}}));
  expect_matches_fresh(state, "first split");
  const std::size_t second = state.source.find(",7,", first + 64) + 1;
  auto result = apply_edits(state, std::vector<Edit>{Edit{";", second, second, second + 1}});
  ASSERT_TRUE(result);
  expect_matches_fresh(state, "second split");
  EXPECT_EQ(result.value().tree_path, TreeUpdatePath::StatementSplit);
  EXPECT_LE(result.value().parsed_bytes, 2 * (second - first));
}

// The fatal failures the running test has recorded so far: a long run goes on
// past a file that failed, so it cannot ask `HasFatalFailure`.
std::size_t fatal_failures_so_far() {
  const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
  std::size_t n = 0;
  for (int i = 0; i < result->total_part_count(); ++i) {
    if (result->GetTestPartResult(i).fatally_failed()) ++n;
  }
  return n;
}

// Applies `steps` seeded random edits (and a few two-edit batches) to
// `text`; after each, state and document must equal a fresh parse.
void run_random_edits(const std::string& name, const std::string& text, std::uint64_t seed, int steps,
                      std::map<TreeUpdatePath, std::size_t>& paths) {
  IncrementalState state(text);
  auto created = IncrementalDocument::create(state.source);
  ASSERT_TRUE(created) << name;
  IncrementalDocument doc = std::move(created.value());
  bool doc_alive = true;
  EditMaker maker(seed);
  const std::size_t fatal_before = fatal_failures_so_far();
  for (int step = 0; step < steps; ++step) {
    std::vector<Edit> edits{maker.next(state.source)};
    if (maker.pick(8) == 0) {
      // A batch: each edit relative to the text the previous one left.
      std::string scratch = apply_in_order(state.source, edits);
      edits.push_back(maker.next(scratch));
    }
    const std::string expected = apply_in_order(state.source, edits);
    const std::string before_text = state.source;
    const parser::Node before_tree = state.tree;
    auto result = apply_edits(state, edits);
    std::string context = name + " seed " + std::to_string(seed) + " step " + std::to_string(step);
    for (const Edit& e : edits) {
      context += " [" + std::to_string(e.start_byte) + "," + std::to_string(e.old_end_byte) + ")->\"" + e.new_text + "\"";
    }
    ASSERT_TRUE(result) << context << ": " << result.error().message;
    context += std::string(" via ") + path_name(result.value().tree_path);
    ++paths[result.value().tree_path];
    ASSERT_EQ(state.source, expected) << context;
    expect_matches_fresh(state, context);
    expect_reuse_holds(result.value().reuse, before_tree, before_text, state,
                       edits.size() == 1 ? &edits.front() : nullptr, result.value().tree_path, context);
    if (fatal_failures_so_far() != fatal_before) {
      if (const char* dump = std::getenv("VANDREL_PROPERTY_DUMP")) std::ofstream(dump, std::ios::binary) << before_text;
      return;
    }

    // The document takes the same batch; when the text does not parse it
    // reports the error and is rebuilt from the text, as the store does.
    std::vector<IncrementalEdit> doc_edits;
    for (const Edit& e : edits) doc_edits.push_back(IncrementalEdit{e.new_text, e.start_byte, e.old_end_byte, {}, {}, {}});
    if (doc_alive) {
      const std::string before = doc.source;
      auto applied = doc.apply_edits(doc_edits);
      if (!applied) {
        ASSERT_TRUE(std::holds_alternative<parser::ParseError>(applied.error())) << context;
        ASSERT_EQ(doc.source, before) << context;
        doc_alive = false;
      } else {
        ASSERT_EQ(doc.source, expected) << context;
        ASSERT_EQ(*doc.root, state.tree) << context << " (document)";
        ASSERT_EQ(doc.errors, state.errors) << context << " (document)";
      }
    }
    if (!doc_alive) {
      auto rebuilt = IncrementalDocument::create(state.source);
      if (rebuilt) {
        doc = std::move(rebuilt.value());
        doc_alive = true;
      }
    }
  }
}

void print_paths(const std::map<TreeUpdatePath, std::size_t>& paths) {
  std::size_t total = 0;
  for (const auto& [p, count] : paths) total += count;
  std::cout << "[ edits ] " << total << "\n";
  for (const auto& [p, count] : paths) std::cout << "[ path ] " << path_name(p) << ": " << count << "\n";
}

// Dense fixture files written for this test: every quoting, heredoc, format,
// POD, data-section and call form the edits should disturb.
std::vector<std::filesystem::path> fixture_files() {
  std::vector<std::filesystem::path> out;
  const std::filesystem::path dir = std::filesystem::path(VANDREL_TEST_DATA) / "incremental";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.path().extension() == ".pl") out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(IncrementalProperty, RandomEditsOnFixturesMatchFreshParse) {
  const auto files = fixture_files();
  ASSERT_FALSE(files.empty()) << "no fixture files under " << VANDREL_TEST_DATA << "/incremental";
  std::map<TreeUpdatePath, std::size_t> paths;
  std::uint64_t seed = 0x5eed1000u;
  for (const auto& path : files) {
    // Several seeds per file: each run starts again from the healthy text.
    for (int run = 0; run < 4; ++run) {
      run_random_edits(path.filename().string(), test::read_file(path), ++seed, 120, paths);
      if (HasFatalFailure()) return;
    }
  }
  print_paths(paths);
  EXPECT_GT(paths[TreeUpdatePath::TokenShift], 0u);
  EXPECT_GT(paths[TreeUpdatePath::StatementWindow], 0u);
}

// An edit leaves the fix of the tokens and checkpoints after it to whoever
// reads them next, so the next edits work on a tail that still owes earlier
// shifts. Sequences of edits read nothing but what the edits themselves read
// (the tree is checked after every step, tokens and checkpoints only at the
// end): typing and erasing at one spot, edits before and after the last one,
// at the very start and end of the text, across statements, a sub added and
// removed, the syntax broken and repaired, and many far-apart edits in a row.
TEST(IncrementalProperty, EditsOnATailThatStillOwesShiftsMatchFreshParse) {
  std::string module = "package Lazy::Tail;\nuse strict;\n\n";
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    module += "# Sums set " + n + ".\nsub f_" + n + " {\n    my ($self, %args) = @_;\n    my $v = $args{k_" + n +
              "} // 'd " + n + "';\n    $v .= sprintf(\"%s\\n\", $_) for @{ $self->{items} };\n    return $v;\n}\n\n";
  }
  module += "print <<EOT;\nbody\nEOT\n1;\n";

  // Where an edit goes: the start of the line holding that share of the
  // text (1 is its end), plus `shift` bytes; or `back` bytes before the end.
  struct Step {
    double at;
    std::size_t shift;
    std::size_t remove;
    std::string_view insert;
    std::size_t back = 0;
  };
  struct Sequence {
    std::string_view name;
    std::vector<Step> steps;
  };
  const std::vector<Sequence> sequences = {
      {"typing at one spot", {{0.5, 2, 0, "a"}, {0.5, 3, 0, "b"}, {0.5, 4, 0, "c"}, {0.5, 4, 1, ""}, {0.5, 3, 1, ""}}},
      {"an operator typed and erased", {{0.5, 15, 0, "+"}, {0.5, 15, 1, ""}, {0.5, 15, 0, "+"}, {0.5, 16, 0, " 1"}}},
      {"before, then after the last edit", {{0.5, 2, 0, "xy"}, {0.2, 2, 0, "z"}, {0.8, 2, 0, "w"}, {0.5, 2, 2, ""}}},
      {"at the very end", {{1.0, 0, 0, "x"}, {1.0, 0, 0, "# c\n"}, {1.0, 0, 0, "2;"}, {0.5, 2, 0, "q"}}},
      {"the last bytes removed", {{0.5, 2, 0, "x"}, {0, 0, 3, "", 3}, {0.5, 2, 1, ""}, {1.0, 0, 0, "1;\n"}}},
      {"at the very start", {{0.6, 2, 0, "x"}, {0.0, 0, 0, "# top\n"}, {0.0, 0, 7, ""}, {0.6, 2, 1, ""}}},
      {"across statements", {{0.5, 0, 12, ""}, {0.5, 0, 0, "}\n\n# Sums "}, {0.7, 1, 0, ";"}}},
      {"a sub added and removed", {{0.4, 0, 0, "sub added {\n  my $z = 1;\n  return $z;\n}\n"}, {0.9, 2, 0, "x"},
                                  {0.4, 0, 41, ""}}},
      {"syntax broken and repaired", {{0.5, 2, 0, "{"}, {0.7, 2, 0, "x"}, {0.5, 2, 1, ""}, {0.3, 0, 0, "if ("},
                                     {0.3, 0, 4, ""}}},
      {"a heredoc's body", {{0, 0, 0, "more\n", 12}, {0.5, 2, 0, "x"}, {0, 0, 5, "", 17}}},
  };
  // Far apart in turn, more edits than the fixes a tail keeps before paying
  // them off at once.
  Sequence far{"far apart in turn", {}};
  for (int i = 0; i < 90; ++i) far.steps.push_back(Step{i % 2 == 0 ? 0.15 : 0.85, 2, 0, i % 3 == 0 ? "é" : "k"});

  auto run = [&](const Sequence& sequence, Bookkeeping bookkeeping) {
    IncrementalState state(module);
    std::string text = module;
    for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
      const Step& step = sequence.steps[i];
      std::size_t at = text.size();
      if (step.back > 0) {
        at = text.size() - step.back;
      } else if (step.at < 1.0) {
        at = static_cast<std::size_t>(step.at * static_cast<double>(text.size()));
        const std::size_t line_break = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
        at = line_break == std::string::npos ? 0 : line_break + 1;
      }
      at = std::min(text.size(), at + step.shift);
      const std::size_t end = std::min(text.size(), at + step.remove);
      const Edit edit{std::string(step.insert), at, end, at + step.insert.size()};
      text.replace(at, end - at, step.insert);
      const std::string context = std::string(sequence.name) + " step " + std::to_string(i);
      auto result = apply_edits(state, std::vector<Edit>{edit}, bookkeeping);
      ASSERT_TRUE(result) << context;
      const IncrementalState fresh(text);
      ASSERT_EQ(state.tree, fresh.tree) << context;
      ASSERT_EQ(state.errors, fresh.errors) << context;
    }
    finish_edit(state);
    ASSERT_EQ(state.source, text) << sequence.name;
    expect_matches_fresh(state, std::string(sequence.name) + " at the end");
  };
  for (const Bookkeeping bookkeeping : {Bookkeeping::Now, Bookkeeping::Deferred}) {
    for (const Sequence& sequence : sequences) {
      run(sequence, bookkeeping);
      if (HasFatalFailure()) return;
    }
    run(far, bookkeeping);
    if (HasFatalFailure()) return;
  }
}

// The same over seeded random edits on the fixtures: tokens and checkpoints
// are compared only every ninth edit, so the edits between work on tails
// that still owe the shifts of several before them.
TEST(IncrementalProperty, RandomEditsReadingTheTailRarelyMatchFreshParse) {
  std::uint64_t seed = 0x1a2bu;
  for (const auto& path : fixture_files()) {
    const std::string name = path.filename().string();
    IncrementalState state(test::read_file(path));
    EditMaker maker(++seed);
    for (int step = 0; step < 120; ++step) {
      const std::vector<Edit> edits{maker.next(state.source)};
      const Edit& e = edits.front();
      const std::string context = name + " step " + std::to_string(step) + " [" + std::to_string(e.start_byte) + "," +
                                  std::to_string(e.old_end_byte) + ")->\"" + e.new_text + "\"";
      ASSERT_TRUE(apply_edits(state, edits, step % 2 == 0 ? Bookkeeping::Deferred : Bookkeeping::Now)) << context;
      if (step % 9 == 8) {
        finish_edit(state);
        expect_matches_fresh(state, context);
      } else {
        const IncrementalState fresh(state.source);
        ASSERT_EQ(state.tree, fresh.tree) << context;
        ASSERT_EQ(state.errors, fresh.errors) << context;
      }
      if (HasFatalFailure()) return;
    }
  }
}

// A caller that lent the state's tree after an edit and still holds an
// equal tree of the text before it hands that one back instead of copying:
// brought up to the edit, it must equal the lent tree. Seeded edits on the
// fixtures, each lent, caught up where the edit allows and finished.
TEST(IncrementalProperty, PreviousTreeCaughtUpEqualsTheLentTree) {
  std::size_t caught_up = 0, declined = 0;
  std::uint64_t seed = 0xc47c4u;
  for (const auto& path : fixture_files()) {
    const std::string name = path.filename().string();
    IncrementalState state(test::read_file(path));
    EditMaker maker(++seed);
    for (int step = 0; step < 120; ++step) {
      const std::string before = state.source;
      parser::Node previous = state.tree;
      parser::Node reparsed = state.tree;
      const std::vector<parser::ParseError> previous_errors = state.errors;
      const std::vector<Edit> edits{maker.next(state.source)};
      const Edit& e = edits.front();
      const std::string context = name + " step " + std::to_string(step) + " [" + std::to_string(e.start_byte) + "," +
                                  std::to_string(e.old_end_byte) + ")->\"" + e.new_text + "\"";
      ASSERT_TRUE(apply_edits(state, edits, Bookkeeping::Deferred)) << context;
      const parser::Node lent = std::move(state.tree);
      // By the edit's update done again, then from the kept statements with
      // the new ones copied from the lent tree.
      if (catch_up_tree(state, before, reparsed, previous_errors)) {
        ASSERT_EQ(state.tree, lent) << context;
      }
      if (catch_up_tree(state, before, previous, lent, previous_errors)) {
        ++caught_up;
        ASSERT_EQ(state.tree, lent) << context;
      } else {
        ++declined;
        state.tree = lent;
      }
      finish_edit(state);
      expect_matches_fresh(state, context);
      if (HasFatalFailure()) return;
    }
  }
  std::cout << "[ caught up ] " << caught_up << " [ declined ] " << declined << "\n";
  EXPECT_GT(caught_up, 0u);
  EXPECT_GT(declined, 0u);
}

// Another text than the one the pending edit started from is refused, as is
// a state with no edit pending.
TEST(IncrementalProperty, CatchUpRefusesAnotherTextOrNoPendingEdit) {
  IncrementalState state("my $x = 1;\nmy $y = 2;\n");
  parser::Node previous = state.tree;
  const std::vector<parser::ParseError> errors = state.errors;
  EXPECT_FALSE(catch_up_tree(state, state.source, previous, errors));
  const std::string before = state.source;
  ASSERT_TRUE(apply_edits(state, std::vector<Edit>{Edit{"3", 8, 9, 9}}, Bookkeeping::Deferred));
  parser::Node other = previous;
  EXPECT_FALSE(catch_up_tree(state, before + " ", other, errors));
  const parser::Node lent = state.tree;
  EXPECT_TRUE(catch_up_tree(state, before, previous, errors));
  EXPECT_EQ(state.tree, lent);
}

// From the kept statements: a statement split, two removed, one edited in place, a
// comment between two, an edit that leaves an error, and a long file whose
// edited middle is small; each caught-up tree equals the lent one and a
// fresh parse of the new text.
TEST(IncrementalProperty, CatchUpFromKeptStatementsEqualsAFreshParse) {
  std::string long_text;
  for (int i = 0; i < 400; ++i) long_text += "sub f" + std::to_string(i) + " { my $v = " + std::to_string(i) + "; return $v }\n";
  // Statements around each case's, so that the edit keeps some on both sides.
  std::string around;
  for (int i = 0; i < 6; ++i) around += "my $a" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  struct Case {
    std::string name, text, inserted;
    std::size_t at, removed;
  };
  const auto padded = [&](std::string name, std::string middle, std::string inserted, std::size_t at,
                          std::size_t removed) {
    return Case{std::move(name), around + middle + around, std::move(inserted), around.size() + at, removed};
  };
  const std::vector<Case> cases{
      padded("split", "my $x = 1;\nmy $y = 2 + 3;\nmy $z = 4;\n", "; 5", 20, 0),
      padded("removed", "my $x = 1;\nmy $y = 2; 3;\nmy $z = 4;\n", "", 11, 14),
      padded("in place", "my $x = 1;\nmy $y = 2;\nmy $z = 3;\n", "7", 19, 1),
      padded("comment", "my $x = 1;\n# note\nmy $y = 2;\n", "x", 14, 0),
      padded("error", "my $x = 1;\nmy $y = 2;\nmy $z = 3;\n", "(", 19, 0),
      {"long", long_text, "+", long_text.find("my $v = 200;") + 9, 0},
  };
  for (const Case& c : cases) {
    IncrementalState state(c.text);
    parser::Node previous = state.tree;
    // Errors the previous tree never had: the edit's update done again would
    // not come out alike, so only the kept statements can bring it up.
    std::vector<parser::ParseError> errors = state.errors;
    errors.push_back(parser::ParseError::unexpected_eof(0));
    const std::string before = state.source;
    const Edit edit{c.inserted, c.at, c.at + c.removed, c.at + c.inserted.size()};
    const auto applied = apply_edits(state, std::vector<Edit>{edit}, Bookkeeping::Deferred);
    ASSERT_TRUE(applied) << c.name;
    const parser::Node lent = std::move(state.tree);
    ASSERT_TRUE(catch_up_tree(state, before, previous, lent, errors))
        << c.name << " path " << static_cast<int>(applied->tree_path);
    EXPECT_EQ(state.tree, lent) << c.name;
    finish_edit(state);
    expect_matches_fresh(state, c.name);
  }
}

// The document store's cycle: each edit's tree is lent out (readers hold it),
// and the next change brings the tree lent the time before up to the lent
// one with its tail left for that change's own edit, which moves it once for
// both. After every edit the state's tree must equal a fresh parse, and every
// tree lent before must still equal the fresh parse of its own text.
class LentTreeCycle {
public:
  explicit LentTreeCycle(std::string text) : state_(std::move(text)) {
    lent_ = state_.tree; // as an open publishes it; the state keeps its own
    lent_text_ = state_.source;
    lent_errors_ = state_.errors;
  }

  // Applies `edit` as a change does; a failure names the tree that is wrong.
  ::testing::AssertionResult change(const Edit& edit) {
    if (tree_lent_) {
      const bool caught_up =
          previous_ && catch_up_tree(state_, previous_text_, *previous_, lent_, previous_errors_, TailMove::Fused);
      if (caught_up) ++fused_;
      else state_.tree = lent_; // the copy a change makes when it cannot catch up
    }
    const auto applied = apply_edits(state_, std::vector<Edit>{edit}, Bookkeeping::Deferred);
    if (!applied) return ::testing::AssertionFailure() << "edit refused";
    if (!state_.detached_tail.empty()) return ::testing::AssertionFailure() << "statements left detached";
    const IncrementalState fresh(state_.source);
    if (!(state_.tree == fresh.tree)) {
      auto failure = ::testing::AssertionFailure() << "tree differs from a fresh parse";
      const auto* got_program = state_.tree.kind.get_if<parser::kinds::Program>();
      const auto* want_program = fresh.tree.kind.get_if<parser::kinds::Program>();
      if (!got_program || !want_program) return failure << " (root kinds)";
      const auto& got = got_program->statements;
      const auto& want = want_program->statements;
      for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
        if (!(got[i] == want[i])) return failure << " at statement " << i << ": " << got[i] << " vs " << want[i];
      }
      return failure << ": " << got.size() << " statements vs " << want.size();
    }
    if (!(state_.errors == fresh.errors)) return ::testing::AssertionFailure() << "errors differ";
    // The statements the edit claims it kept are those of the tree before.
    const StatementReuse& r = applied->reuse;
    const auto* before = lent_.kind.get_if<parser::kinds::Program>();
    const auto* after = state_.tree.kind.get_if<parser::kinds::Program>();
    if (r.head + r.tail > 0) {
      if (!before || !after || before->statements.size() != r.old_statements ||
          after->statements.size() != r.statements)
        return ::testing::AssertionFailure() << "reuse counts do not fit the trees";
      for (std::size_t i = 0; i < r.head; ++i) {
        if (!(before->statements[i] == after->statements[i]))
          return ::testing::AssertionFailure() << "kept head statement " << i << " differs";
      }
      for (std::size_t i = 1; i <= r.tail; ++i) {
        parser::Node moved = before->statements[r.old_statements - i];
        (void)moved.move_offsets(parser::OffsetMove{.split = 0, .delta = r.byte_shift});
        if (!(moved == after->statements[r.statements - i]))
          return ::testing::AssertionFailure() << "kept tail statement " << r.statements - i << " differs";
      }
    }
    // The tree lent before is free again; the new one is lent out.
    previous_ = std::move(lent_);
    previous_text_ = std::move(lent_text_);
    previous_errors_ = std::move(lent_errors_);
    lent_ = std::move(state_.tree);
    tree_lent_ = true;
    lent_text_ = state_.source;
    lent_errors_ = state_.errors;
    if (!(*previous_ == IncrementalState(previous_text_).tree))
      return ::testing::AssertionFailure() << "a tree lent out changed";
    return ::testing::AssertionSuccess();
  }

  std::size_t fused() const { return fused_; }
  const std::string& source() const { return state_.source; }

private:
  IncrementalState state_;
  parser::Node lent_;
  std::string lent_text_;
  std::vector<parser::ParseError> lent_errors_;
  bool tree_lent_ = false;
  std::optional<parser::Node> previous_;
  std::string previous_text_;
  std::vector<parser::ParseError> previous_errors_;
  std::size_t fused_ = 0;
};

// Long texts (so that most statements lie past an edit's reach), many
// statements of several kinds, LF and CRLF line ends.
std::string long_module(bool crlf) {
  std::string text = "package Long::Module;\nuse strict;\n";
  for (int i = 0; i < 120; ++i) {
    const std::string n = std::to_string(i);
    text += "# Sums set " + n + ".\nsub name_" + n + " {\n    my ($self, %args) = @_;\n    my $v = $args{k" + n +
            "} // 'd" + n + "';\n    for my $x (@{ $self->{items} }) { $v .= \"$x-" + n + "\" }\n    return $v;\n}\n\n";
    if (i % 17 == 3) text += "my $text = <<\"EOT\";\nbody " + n + "\nEOT\n";
    if (i % 29 == 5) text += "package Long::Inner" + n + ";\n";
  }
  text += "1;\n";
  if (!crlf) return text;
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Seeded edits that cluster like typing, with jumps, on long LF and CRLF
// texts: every tree after a fused catch-up equals a fresh parse.
TEST(IncrementalProperty, FusedCatchUpCycleMatchesFreshParse) {
  std::uint64_t seed = 0xf05edu;
  std::size_t fused = 0;
  for (bool crlf : {false, true}) {
    LentTreeCycle cycle(long_module(crlf));
    std::string text = long_module(crlf);
    EditMaker maker(++seed);
    for (int step = 0; step < 150; ++step) {
      const Edit e = maker.next(text);
      const std::string context = std::string(crlf ? "crlf" : "lf") + " step " + std::to_string(step) + " [" +
                                  std::to_string(e.start_byte) + "," + std::to_string(e.old_end_byte) + ")->\"" +
                                  e.new_text + "\"";
      ASSERT_TRUE(cycle.change(e)) << context;
      text.replace(e.start_byte, e.old_end_byte - e.start_byte, e.new_text);
      ASSERT_EQ(cycle.source(), text) << context;
    }
    fused += cycle.fused();
  }
  EXPECT_GT(fused, 30u);
}

// Pairs of edits, the second applied through a fused catch-up of the first:
// at the start and the end, inside and between statements, adding and
// removing a sub or a package, breaking and repairing the syntax, far apart
// and in one place, on LF and CRLF text.
TEST(IncrementalProperty, FusedCatchUpTableMatchesFreshParse) {
  struct Step {
    std::string find; // the edit goes where "|" stands in the first match
    std::size_t removed = 0;
    std::string inserted;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases{
      {"typing in a comment", {{"# |Sums set 60", 0, "x"}, {"# x|Sums set 60", 0, "y"}, {"# |xySums", 2, ""}}},
      {"breaking and repairing", {{"return $v|;\n}\n\n# Sums set 61", 0, "+"}, {"return $v+|;", 0, "1"},
                                   {"return $v|+1;", 2, ""}}},
      {"at the start", {{"|package Long", 0, "#"}, {"|#package Long", 1, ""}, {"|package", 0, "\n"}}},
      {"at the end", {{"\n|1;\n", 0, "0"}, {"\n|01;\n", 1, ""}, {"\n1;\n|", 0, "# end\n"}}},
      {"cutting a statement's last character", {{"\n1|;\n", 0, "2"}, {"\n1|2;\n", 1, ""}}},
      {"adding and removing a sub", {{"|# Sums set 40", 0, "sub added { 1 }\n"}, {"|sub added { 1 }\n", 16, ""}}},
      {"adding a package", {{"|# Sums set 70", 0, "package Added;\n"}, {"package |Added;\n", 5, "Other"}}},
      {"between statements", {{"}\n\n|# Sums set 30", 0, "my $between = 1;\n"}, {"my $between = |1;", 1, "2"}}},
      {"far apart", {{"# |Sums set 5.", 0, "x"}, {"# |Sums set 110.", 0, "y"}, {"# |xSums set 5.", 1, ""}}},
      {"an open brace", {{"|return $v;\n}\n\n# Sums set 50", 0, "{"}, {"|{return $v;", 1, ""}}},
      {"a heredoc body", {{"body |3", 1, "33"}, {"body |33", 2, "3"}}},
  };
  const auto line_ends = [](std::string s, bool crlf) {
    if (!crlf) return s;
    std::string out;
    for (char c : s) {
      if (c == '\n') out += '\r';
      out += c;
    }
    return out;
  };
  for (bool crlf : {false, true}) {
    for (const Case& c : cases) {
      std::string text = long_module(crlf);
      LentTreeCycle cycle(text);
      for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const std::string context = std::string(c.name) + (crlf ? " crlf" : " lf") + " step " + std::to_string(i);
        std::string find = line_ends(c.steps[i].find, crlf);
        const std::size_t bar = find.find('|');
        find.erase(bar, 1);
        const std::size_t found = text.find(find);
        ASSERT_NE(found, std::string::npos) << context;
        const std::string inserted = line_ends(c.steps[i].inserted, crlf);
        const std::size_t at = found + bar;
        const Edit e{inserted, at, at + c.steps[i].removed, at + inserted.size()};
        ASSERT_TRUE(cycle.change(e)) << context;
        text.replace(e.start_byte, e.old_end_byte - e.start_byte, e.new_text);
        ASSERT_EQ(cycle.source(), text) << context;
      }
    }
  }
}

// A long text's edits are made in the buffer the edit before left beside
// the text: whatever mix of operations comes between (edits settled at once
// or later, a plain text edit, a batch, a move of the state, an edit that
// does not fit), the text is the one the edits make and the state a fresh
// parse's, on LF and CRLF text.
TEST(IncrementalProperty, EditsInTheSpareBufferKeepTheText) {
  enum class Op { Deferred, Now, TextOnly, Batch, Moved, Misfit };
  const struct {
    Op op;
    const char* find; // the edit goes where "|" stands in the first match
    std::size_t removed;
    const char* inserted;
  } steps[] = {
      {Op::Deferred, "# |Sums set 60", 0, "x"},
      {Op::Deferred, "# |xSums set 60", 1, ""},
      {Op::Now, "return $v|;\n}\n\n# Sums set 61", 0, "+"},
      {Op::Deferred, "return $v|+;", 1, ""},
      {Op::TextOnly, "# |Sums set 20", 0, "abc"},
      {Op::Deferred, "# abc|Sums set 20", 0, "d"},
      {Op::Deferred, "|package Long", 0, "# first\n"},
      {Op::Batch, "# |Sums set 90", 0, "yy"},
      {Op::Deferred, "# yy|Sums set 90", 0, "z"},
      {Op::Moved, "# |Sums set 100", 0, "m"},
      {Op::Deferred, "# m|Sums set 100", 0, "n"},
      {Op::Misfit, "", 0, ""},
      {Op::Deferred, "\n1;\n|", 0, "# end\n"},
      {Op::Deferred, "# |Sums set 5.", 4, "same"},
  };
  for (const bool crlf : {false, true}) {
    const auto line_ends = [&](std::string_view s) {
      std::string out;
      for (const char c : s) {
        if (c == '\n' && crlf) out += '\r';
        out += c;
      }
      return out;
    };
    std::string text = long_module(crlf);
    ASSERT_GT(text.size(), 16u * 1024); // long enough for the spare buffer
    IncrementalState state(text);
    for (std::size_t i = 0; i < std::size(steps); ++i) {
      const auto& step = steps[i];
      const std::string context = std::string(crlf ? "crlf" : "lf") + " step " + std::to_string(i);
      if (step.op == Op::Misfit) {
        const Edit beyond{"x", text.size() + 5, text.size() + 5, text.size() + 6};
        EXPECT_FALSE(apply_edits(state, std::vector<Edit>{beyond}, Bookkeeping::Deferred)) << context;
      } else {
        std::string find = line_ends(step.find);
        const std::size_t bar = find.find('|');
        find.erase(bar, 1);
        const std::size_t found = text.find(find);
        ASSERT_NE(found, std::string::npos) << context;
        const std::string inserted = line_ends(step.inserted);
        const std::size_t at = found + bar;
        const Edit e{inserted, at, at + step.removed, at + inserted.size()};
        switch (step.op) {
          case Op::Deferred:
          case Op::Moved:
            ASSERT_TRUE(apply_edits(state, std::vector<Edit>{e}, Bookkeeping::Deferred)) << context;
            break;
          case Op::Now:
            ASSERT_TRUE(apply_edits(state, std::vector<Edit>{e}, Bookkeeping::Now)) << context;
            break;
          case Op::TextOnly:
            ASSERT_TRUE(apply_text_edit_to_state(state, e)) << context;
            break;
          case Op::Batch: {
            // The same edit and an empty one: a batch goes through a whole parse.
            const Edit none{"", 0, 0, 0};
            ASSERT_TRUE(apply_edits(state, std::vector<Edit>{e, none}, Bookkeeping::Deferred)) << context;
            break;
          }
          case Op::Misfit:
            break;
        }
        text.replace(e.start_byte, e.old_end_byte - e.start_byte, e.new_text);
        if (step.op == Op::Moved) {
          IncrementalState moved(std::move(state));
          state = std::move(moved);
        }
      }
      ASSERT_EQ(state.source, text) << context;
      if (step.op == Op::TextOnly) {
        (void)full_reparse(state); // a text edit leaves the tree to the caller
      }
      finish_edit(state);
      ASSERT_EQ(state.source, text) << context;
      expect_matches_fresh(state, context);
    }
  }
}

// Statements left detached by a fused catch-up go back, moved, when the next
// operation is not a single small edit.
TEST(IncrementalProperty, DetachedStatementsSettleForAnyOtherOperation) {
  const std::string text = long_module(false);
  const std::size_t at = text.find("# Sums set 20") + 2;
  for (int other = 0; other < 3; ++other) {
    IncrementalState state(text);
    const parser::Node previous_tree = state.tree;
    const std::vector<parser::ParseError> errors = state.errors;
    ASSERT_TRUE(apply_edits(state, std::vector<Edit>{Edit{"x", at, at, at + 1}}, Bookkeeping::Deferred));
    const parser::Node lent = std::move(state.tree);
    parser::Node previous = previous_tree;
    ASSERT_TRUE(catch_up_tree(state, text, previous, lent, errors, TailMove::Fused));
    ASSERT_FALSE(state.detached_tail.empty());
    if (other == 0) {
      settle_tree(state);
      EXPECT_EQ(state.tree, lent);
      continue;
    }
    // Two edits at once, or one too large for the incremental way.
    std::vector<Edit> edits;
    if (other == 1) edits = {Edit{"y", 0, 0, 1}, Edit{"", 0, 1, 0}};
    else edits = {Edit{std::string(2000, ' '), at, at, at + 2000}};
    ASSERT_TRUE(apply_edits(state, edits));
    EXPECT_TRUE(state.detached_tail.empty());
    expect_matches_fresh(state, "other " + std::to_string(other));
  }
}

// Modules of the Perl library, copied beside the test so that it runs the
// same on every machine.
constexpr std::array<std::string_view, 6> kModuleFiles{"Text_Wrap.pm", "Getopt_Std.pm", "Exporter.pm",
                                                       "File_Copy.pm", "Text_Abbrev.pm", "Text_Balanced.pm"};

TEST(IncrementalProperty, RandomEditsOnLibraryModulesMatchFreshParse) {
  const auto root = std::filesystem::path(VANDREL_TEST_DATA) / "incremental" / "modules";
  std::map<TreeUpdatePath, std::size_t> paths;
  std::uint64_t seed = 0x5eed0000u;
  for (std::string_view name : kModuleFiles) {
    const auto path = root / name;
    ASSERT_TRUE(std::filesystem::exists(path)) << "missing fixture " << path;
    run_random_edits(std::string(name), test::read_file(path), ++seed, 80, paths);
    if (HasFatalFailure()) return;
  }
  print_paths(paths);
  // The edits must have exercised the incremental ways, not only full parses.
  EXPECT_GT(paths[TreeUpdatePath::TokenShift], 0u);
  EXPECT_GT(paths[TreeUpdatePath::LiteralToken], 0u);
  EXPECT_GT(paths[TreeUpdatePath::StatementWindow], 0u);
}

// The long seeded run, off by default (minutes, not seconds):
//   VANDREL_PROPERTY_EDITS=150000 VANDREL_PROPERTY_FILES=list.txt
//   vandrel_perl_tests --gtest_filter='IncrementalProperty.LongSeededRun'
// The list holds one Perl file per line (tools/cpan-corpus/list-files makes
// one); without it the fixture files are used. Edits are spread evenly over
// the files, a fresh seed per file: the n-th file (from 1) gets seed 0x10e6 + n.
// VANDREL_PROPERTY_SEED replaces 0x10e6, so that a list cut in parts runs the
// same edits as the whole list. A file whose edits go wrong is named and the
// run goes on with the next one.
TEST(IncrementalProperty, LongSeededRun) {
  const char* edits_env = std::getenv("VANDREL_PROPERTY_EDITS");
  if (!edits_env) GTEST_SKIP() << "set VANDREL_PROPERTY_EDITS (and VANDREL_PROPERTY_FILES) to run";
  const long total = std::strtol(edits_env, nullptr, 10);
  ASSERT_GT(total, 0) << "VANDREL_PROPERTY_EDITS must be a positive number";
  std::vector<std::filesystem::path> files;
  if (const char* list = std::getenv("VANDREL_PROPERTY_FILES")) {
    std::ifstream in(list);
    ASSERT_TRUE(in) << "cannot read " << list;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) files.emplace_back(line);
    }
  } else {
    files = fixture_files();
  }
  ASSERT_FALSE(files.empty());
  const long per_file = std::max<long>(1, total / static_cast<long>(files.size()));
  std::map<TreeUpdatePath, std::size_t> paths;
  std::uint64_t seed = 0x10e6u;
  if (const char* seed_env = std::getenv("VANDREL_PROPERTY_SEED")) seed = std::strtoull(seed_env, nullptr, 0);
  std::size_t failed_files = 0;
  for (const auto& path : files) {
    const std::size_t before = fatal_failures_so_far();
    run_random_edits(path.string(), test::read_file(path), ++seed, static_cast<int>(per_file), paths);
    if (fatal_failures_so_far() != before) ++failed_files;
  }
  std::cout << "[ files ] " << files.size() << " (" << failed_files << " failed), " << per_file
            << " edits each, seeds " << seed - files.size() + 1 << ".." << seed << "\n";
  print_paths(paths);
}

} // namespace
} // namespace vandrel::perl
