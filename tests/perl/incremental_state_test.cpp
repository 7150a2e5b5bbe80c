// Tests of the token-level incremental state: building, checkpoints, the
// single-edit path and its limits, batches applied in order, and edits that
// do not fit the text.
#include "perl/incremental/incremental_state.hpp"

#include <gtest/gtest.h>

#include "perl/incremental_cases.hpp"

#include <string>
#include <vector>

namespace vandrel::perl {
namespace {

namespace kinds = parser::kinds;

using incremental_testing::edit_at;

// Takes the edits by value so that a test can pass a braced list. The call leaves out the
// bookkeeping argument; the deferred variant is requested explicitly in the last test.
IncrementalResult<ReparseResult> apply(IncrementalState& state, std::vector<Edit> edits) {
  return apply_edits(state, edits);
}

// Tokens, tree, errors and checkpoint offsets equal a fresh build's.
void expect_fresh(const IncrementalState& state) {
  // The reference is built from the state's own current text, so this proves that the state agrees
  // with itself but not that the edit produced the intended text. Tests that care about the text
  // compare `source` separately.
  const IncrementalState fresh(state.source);
  EXPECT_EQ(state.tree, fresh.tree);
  EXPECT_EQ(state.errors, fresh.errors);
  EXPECT_EQ(state.tokens, fresh.tokens);
  // The sizes must match before the loop indexes both lists. A failed ASSERT leaves only this
  // helper, so the calling test carries on after it.
  ASSERT_EQ(state.lex_checkpoints.size(), fresh.lex_checkpoints.size());
  for (std::size_t i = 0; i < fresh.lex_checkpoints.size(); ++i) {
    EXPECT_EQ(state.lex_checkpoints[i].byte_offset, fresh.lex_checkpoints[i].byte_offset) << i;
    EXPECT_EQ(state.lex_checkpoints[i].line, fresh.lex_checkpoints[i].line) << i;
    EXPECT_EQ(state.lex_checkpoints[i].column, fresh.lex_checkpoints[i].column) << i;
  }
  EXPECT_EQ(state.parse_checkpoints(), fresh.parse_checkpoints());
  // The rope is a second copy of the text, and an edit has to change both alike.
  EXPECT_EQ(state.rope->to_string(), state.source);
}

// Reduces the checkpoints to their byte offsets so that a whole list can be compared with a
// literal. Duplicates and order are kept.
std::vector<std::size_t> checkpoint_offsets(const IncrementalState& state) {
  std::vector<std::size_t> out;
  for (const LexCheckpoint& c : state.lex_checkpoints) out.push_back(c.byte_offset);
  return out;
}

TEST(IncrementalState, EmptyTextHasOneCheckpointAndAnEmptyProgram) {
  const IncrementalState state("");
  EXPECT_TRUE(state.tokens.empty());
  // The start of the text counts as a checkpoint even without tokens, so a search for a place to
  // resume lexing has offset 0 to fall back on.
  EXPECT_EQ(checkpoint_offsets(state), std::vector<std::size_t>{0});
  const auto* program = state.tree.kind.get_if<kinds::Program>();
  ASSERT_NE(program, nullptr);
  EXPECT_TRUE(program->statements.empty());
  EXPECT_TRUE(state.parse_checkpoints().empty());
}

// One keyword can yield the same offset as the start checkpoint: `sub` begins at 0, so 0 is listed
// twice. A consumer of the list has to accept equal neighbours.
TEST(IncrementalState, LexCheckpointsFollowBracesSemicolonsAndDeclarationKeywords) {
  const IncrementalState state("sub f { 1; }\npackage P;\n");
  // Start, before `sub`, after `{`, `;`, `}`, before `package`, after `;`.
  EXPECT_EQ(checkpoint_offsets(state), (std::vector<std::size_t>{0, 0, 7, 10, 12, 13, 23}));
  EXPECT_EQ(state.lex_checkpoints[5].line, 1u);
  EXPECT_EQ(state.lex_checkpoints[5].column, 0u);
  EXPECT_EQ(state.lex_checkpoints[6].column, 10u);

  // The checkpoints can also be derived from finished tokens and line starts alone. Only the
  // offsets are compared here, in the same order and with the duplicate kept.
  const std::vector<LexCheckpoint> bare = create_lex_checkpoints(state.tokens, state.line_index.line_starts());
  ASSERT_EQ(bare.size(), state.lex_checkpoints.size());
  for (std::size_t i = 0; i < bare.size(); ++i) EXPECT_EQ(bare[i].byte_offset, state.lex_checkpoints[i].byte_offset);
}

TEST(IncrementalState, ParseCheckpointsCarryIdsAndTheRunningScope) {
  // Statement 2 is a bare block holding a block as its statement 1.
  const IncrementalState state("my $x = 1;\npackage Foo;\n{ my $y; { 1; } }\nsub f { my $z; }\n");
  const auto& cps = state.parse_checkpoints();
  // Of the four top-level statements, `my $x = 1;` gets no checkpoint of its own; it only adds to
  // the scope that later ones carry. The fourth entry comes from the block nested in statement 2.
  ASSERT_EQ(cps.size(), 4u);
  // A top-level id is the statement's zero-based position, so the package, which follows `my $x`,
  // has id 1.
  EXPECT_EQ(cps[0].node_id, 1u); // package
  EXPECT_EQ(cps[0].scope.package, "Foo");
  EXPECT_EQ(cps[0].scope.variables, std::vector<std::string>{"$x"});
  EXPECT_EQ(cps[1].node_id, 2u); // the bare block
  // The inner block's id comes from its parent's position as well as its own, which keeps it apart
  // from the top-level ids in this text.
  EXPECT_EQ(cps[2].node_id, 203u);
  EXPECT_EQ(cps[2].scope.variables, (std::vector<std::string>{"$x", "$y"}));
  EXPECT_EQ(cps[3].node_id, 3u); // the sub; its body is not walked
  // The scope runs on and is not cut back at a closing brace: `$y` was declared inside the bare
  // block and is still listed at the sub after it. `$z` is missing because it sits in the sub's
  // body.
  EXPECT_EQ(cps[3].scope.variables, (std::vector<std::string>{"$x", "$y"}));
}

TEST(IncrementalState, TextThatDoesNotParseGetsAnErrorRootAndStillItsTokens) {
  const std::string text(300, '{');
  const IncrementalState state(text);
  const auto* root = state.tree.kind.get_if<kinds::Error>();
  ASSERT_NE(root, nullptr);
  // Parsing gives up at the 129th open brace, far before the end of the 300, yet the error root
  // spans the whole text.
  EXPECT_EQ(root->text(), "Nesting depth limit exceeded: 129 > 128");
  EXPECT_EQ(state.tree.location, (base::ByteSpan{0, text.size()}));
  EXPECT_EQ(state.tokens.size(), 300u);
  // Lexing does not depend on the parse: 300 braces give one checkpoint after each, plus the one
  // at the start.
  EXPECT_EQ(state.lex_checkpoints.size(), 301u);
}

// A caller that has just parsed the text hands its parse over: the state
// is the one its own parse builds, and follows an edit alike.
TEST(IncrementalState, StateBuiltOnTheCallersParseEqualsItsOwn) {
  // The texts cover no input, a heredoc, recoverable errors, a token that swallows the rest of the
  // text, and a failed parse, since each leaves different facts for the handed-over parse to
  // carry.
  const std::vector<std::string> texts = {
      "",
      "sub f { my $x = 1; return $x; }\npackage P;\nprint <<EOT;\nbody\nEOT\n1;\n",
      "my $x = ;\nsub g {\n",                 // errors, a block left open
      "my @a = (1, 2);\nm/open\nmore();\n", // a pattern read to the end
      std::string(300, '{'),                  // too deep: an error root
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    IncrementalState given(text, parse_text(text));
    const IncrementalState own(text);
    // These two fields are compared here because `expect_fresh` does not look at them, so a
    // handed-over parse that lost them would otherwise go unnoticed.
    EXPECT_EQ(given.read_to_end_at, own.read_to_end_at);
    EXPECT_EQ(given.heredoc_bytes_scanned, own.heredoc_bytes_scanned);
    expect_fresh(given);
    // The middle falls in a different construct for each text. In the second, of 68 bytes, it is
    // offset 34, two bytes into `package`, giving `pazckage`; in the empty text it is 0.
    const std::size_t at = text.size() / 2;
    ASSERT_TRUE(apply(given, {edit_at(at, at, "z")}));
    expect_fresh(given);
  }
}

TEST(IncrementalState, TypingReLexesFromANearbyCheckpointAndMovesTheRest) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += "my $v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  IncrementalState state(text);
  // Two bytes past the `$`-sign's position lies between the `v` and the digits, so the edit turns
  // `$v25` into `$vx25` and the statement count stays the same.
  const std::size_t at = text.find("$v25") + 2;
  auto result = apply(state, {edit_at(at, at, "x")});
  ASSERT_TRUE(result) << result.error().message;
  const ReparseResult& r = result.value();
  ASSERT_EQ(r.changed_ranges.size(), 1u);
  // Lexing must resume at or before the edit, or the changed name would keep its old token. A
  // start above 0 shows that an inner checkpoint was used and not the beginning of the text.
  EXPECT_LE(r.changed_ranges[0].start, at);
  EXPECT_GT(r.changed_ranges[0].start, 0u);
  // With a single range, the byte count is exactly the length of that range.
  EXPECT_EQ(r.reparsed_bytes, r.changed_ranges[0].end - r.changed_ranges[0].start);
  EXPECT_GT(r.reused_tokens, 100u); // the statements after the next line
  EXPECT_EQ(r.token_count, state.tokens.size());
  EXPECT_NE(r.tree_path, TreeUpdatePath::FullParse);
  expect_fresh(state);
}

// Each way of bringing the tree up to date, on the edit it exists for.
TEST(IncrementalState, EachUpdatePathMatchesAFreshParse) {
  // Every sub spans four lines and holds a string, a number and a name, so one sub offers a target
  // for several update paths. The number in its name and string makes the searches below land in
  // the intended sub.
  std::string body;
  for (int i = 0; i < 40; ++i) body += "sub f" + std::to_string(i) + " {\n    my $x = \"s" + std::to_string(i) + "\";\n    return $x + 1;\n}\n";
  const std::string heredoc = "print <<'END';\nline one\nline two\nEND\n"
                              "sub g {\n    return <<EOT . 'x';\nin a sub\nEOT\n}\n";
  const std::string text = "use strict;\n# a comment\n" + body + heredoc + "1;\n";
  // `at` and `remove` are byte counts in the unedited text. A case with `remove` 0 is a pure
  // insertion.
  struct Case {
    const char* name;
    std::size_t at;
    std::size_t remove;
    std::string insert;
    // The path is checked as well as the tree, because a full parse would give a correct tree for
    // any of these edits and hide that the cheaper path was missed.
    TreeUpdatePath path;
    // The top-level statements kept: 44 in all (`use`, 40 subs, the
    // heredoc's `print`, `sub g`, `1;`), the sub edited being the 22nd.
    std::size_t head;
    // Where head and tail add up to 44, the edit lay between statements and all were kept, as with
    // the blank lines (21 + 23). Where they add up to 43, only the statement holding the edit was
    // rebuilt.
    std::size_t tail;
    std::ptrdiff_t line_shift;
  };
  // Before this sub stand `use` and f0 to f19, which is where the head of 21 comes from; the 22
  // after it are f21 to f39, the `print`, `sub g` and `1;`.
  const std::size_t f20 = text.find("sub f20");
  const Case cases[] = {
      {"comment", text.find("a comment") + 2, 0, "n", TreeUpdatePath::TokenShift, 1, 43, 0},
      {"blank line between subs", f20, 0, "\n\n", TreeUpdatePath::TokenShift, 21, 23, 2},
      {"inside a string", text.find("\"s20\"") + 2, 0, "é", TreeUpdatePath::LiteralToken, 21, 22, 0},
      {"number", text.find("+ 1;", f20) + 3, 0, "7", TreeUpdatePath::LiteralToken, 21, 22, 0},
      {"heredoc body", text.find("line two") + 4, 1, "-", TreeUpdatePath::HeredocBody, 41, 2, 0},
      {"heredoc body in a sub", text.find("in a sub") + 2, 1, "-", TreeUpdatePath::HeredocBody, 42, 1, 0},
      {"name in a sub", text.find("return $x", f20) + 8, 1, "y", TreeUpdatePath::StatementWindow, 21, 22, 0},
      {"new statement", text.find("return $x", f20), 0, "warn 1;\n    ", TreeUpdatePath::StatementWindow, 21, 22, 1},
      {"unclosed brace", f20, 0, "{", TreeUpdatePath::FullParse, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new state, so offsets found in `text` stay valid and no case builds
    // on the edit before it.
    IncrementalState state(text);
    auto result = apply(state, {edit_at(c.at, c.at + c.remove, c.insert)});
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result.value().tree_path, c.path);
    expect_fresh(state);
    const StatementReuse& reuse = result.value().reuse;
    EXPECT_EQ(reuse.head, c.head);
    EXPECT_EQ(reuse.tail, c.tail);
    // After a full parse nothing is kept, so there is no statement for the shifts to apply to and
    // they are not checked.
    if (c.path != TreeUpdatePath::FullParse) {
      EXPECT_EQ(reuse.old_statements, 44u);
      // The shift is in bytes, not characters: inserting `é` moves the tail by 2. The casts come
      // before the subtraction because a removal longer than its insertion would wrap around in an
      // unsigned type.
      EXPECT_EQ(reuse.byte_shift, static_cast<std::ptrdiff_t>(c.insert.size()) - static_cast<std::ptrdiff_t>(c.remove));
      // Only line feeds in the edit count: the inserted `warn` statement holds one, so the tail
      // moves down one line.
      EXPECT_EQ(reuse.line_shift, c.line_shift);
    }
  }
}

// Two changes in a row keep what both kept, moved by both shifts; a second
// change that did not start from the first one's tree keeps nothing.
TEST(IncrementalState, StatementReuseComposesAcrossChanges) {
  // The two join up because the first leaves 17 statements and the second starts from 17.
  const StatementReuse first{.head = 5, .tail = 10, .old_statements = 16, .statements = 17, .byte_shift = 4, .line_shift = 1};
  const StatementReuse then{.head = 7, .tail = 8, .old_statements = 17, .statements = 17, .byte_shift = -1, .line_shift = 0};
  // The head is the smaller of 5 and 7, the tail the smaller of 10 and 8, since a statement must
  // survive both changes. The old count comes from the first change, the new count from the
  // second, and the shifts add up: 4 - 1 = 3 bytes, 1 + 0 lines.
  EXPECT_EQ(compose(first, then), (StatementReuse{.head = 5, .tail = 8, .old_statements = 16, .statements = 17,
                                                  .byte_shift = 3, .line_shift = 1}));
  StatementReuse unrelated = then;
  // A start of 20 statements cannot follow a change that ended with 17, so the counts are what
  // gives the mismatch away.
  unrelated.old_statements = 20;
  const StatementReuse none = compose(first, unrelated);
  EXPECT_EQ(none.head + none.tail, 0u);

  // Composed over real edits: the kept statements are the first text's.
  std::string text;
  for (int i = 0; i < 10; ++i) text += "my $v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  IncrementalState state(text);
  // A copy taken before the edits, because they replace the state's tree and the old statements
  // are needed for the comparison at the end.
  const parser::Node before = state.tree;
  // Both offsets belong to the original text. They stay usable because the later statement is
  // edited first, which leaves everything before it in place.
  const std::size_t third = text.find("my $v3"), seventh = text.find("my $v7");
  auto a = apply(state, {edit_at(seventh + 10, seventh + 10, "1")});
  ASSERT_TRUE(a);
  auto b = apply(state, {edit_at(third + 3, third + 5, "w")});
  ASSERT_TRUE(b);
  // The first edit makes `7` into `71`, the second replaces `$v` by `w`: one byte more and one
  // less, hence a shift of 0. Statements 4 to 6 were untouched but lie between the edits, and
  // reuse covers only a run at the front and one at the back.
  const StatementReuse both = compose(a.value().reuse, b.value().reuse);
  EXPECT_EQ(both.head, 3u);
  EXPECT_EQ(both.tail, 2u);
  EXPECT_EQ(both.byte_shift, 0);
  const auto& old_stmts = before.kind.get_if<kinds::Program>()->statements;
  const auto& new_stmts = state.tree.kind.get_if<kinds::Program>()->statements;
  for (std::size_t i = 0; i < both.head; ++i) EXPECT_EQ(new_stmts[i], old_stmts[i]);
  // The kept tail of 2 out of 10 statements starts at index 8. The old and new nodes can be
  // compared directly because the total shift is zero.
  for (std::size_t j = 0; j < both.tail; ++j) EXPECT_EQ(new_stmts[8 + j], old_stmts[8 + j]);
}

// Two separate limits are probed on both sides. Inserted text of 1024 bytes stays incremental and
// 1025 does not; ten line feeds stay incremental and eleven do not. The insertions are comments
// placed before a comment, so the statements themselves do not influence the choice.
TEST(IncrementalState, EditLimitsDecideBetweenTheIncrementalPathAndAFullReparse) {
  const std::string text = "my $a = 1;\n# filler\nmy $b = 2;\n";
  struct Case {
    std::string insert;
    bool incremental;
  };
  const Case cases[] = {
      {std::string("#").append(1023, 'x'), true},
      {std::string("#").append(1024, 'x'), false},
      {"#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n", true},
      {"#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n#\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.insert.size());
    IncrementalState state(text);
    const std::size_t at = text.find("# filler");
    auto result = apply(state, {edit_at(at, at, c.insert)});
    ASSERT_TRUE(result);
    // A full reparse is recognised by its result: one range over the entire new text and no token
    // carried over. Both signs are required.
    const bool whole = result.value().changed_ranges[0] == base::ByteSpan{0, state.source.size()} &&
                       result.value().reused_tokens == 0;
    EXPECT_EQ(!whole, c.incremental);
    expect_fresh(state);
  }
}

// The errors also fix the order of work: a batch has to be validated so that a late failure leaves
// no trace of the edits before it.
TEST(IncrementalState, EditsThatDoNotFitAreErrorsAndChangeNothing) {
  const std::string text = "my $s = \"h\xC3\xA9llo\";\n"; // 18 bytes, é at 10-11
  struct Case {
    const char* name;
    std::vector<Edit> edits;
    IncrementalErrorKind kind;
    std::string message;
  };
  // At 2000 bytes this insertion is above the incremental size limit, so its case shows that the
  // boundary check also guards the full-reparse route.
  const std::string big(2000, 'x');
  const Case cases[] = {
      {"reversed range", {edit_at(5, 3, "")}, IncrementalErrorKind::EditOutOfRange,
       "edit range 5..3 does not fit a text of 18 bytes"},
      {"end past the text", {edit_at(18, 25, "")}, IncrementalErrorKind::EditOutOfRange,
       "edit range 18..25 does not fit a text of 18 bytes"},
      {"start past the text", {edit_at(21, 21, "x")}, IncrementalErrorKind::EditOutOfRange,
       "edit range 21..21 does not fit a text of 18 bytes"},
      {"start inside a character", {edit_at(11, 12, "e")}, IncrementalErrorKind::NotOnCharBoundary,
       "edit range is not on UTF-8 boundaries"},
      {"end inside a character, large edit", {edit_at(0, 11, big)}, IncrementalErrorKind::NotOnCharBoundary,
       "edit range is not on UTF-8 boundaries"},
      {"second edit of a batch", {edit_at(0, 0, "# x\n"), edit_at(30, 31, "")}, IncrementalErrorKind::EditOutOfRange,
       "edit 2 of 2: edit range 30..31 does not fit a text of 22 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IncrementalState state(text);
    const auto tokens_before = state.tokens;
    auto result = apply(state, c.edits);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, c.kind);
    EXPECT_EQ(result.error().message, c.message);
    // In the batch case the first edit is valid and lengthens the text to 22 bytes, the size named
    // in the message, yet the state must still hold the original 18.
    EXPECT_EQ(state.source, text);
    EXPECT_EQ(state.tokens, tokens_before);
  }
}

TEST(IncrementalState, BatchesApplyInTheGivenOrderEachOnThePreviousResult) {
  using Case = incremental_testing::EditBatchCase<Edit>;
  // Offsets refer to the text left by the previous edit. In the second case `$v` becomes `$long`,
  // and removing bytes 5 to 7 takes out `on`, giving `$lg`. In the last, `0x56789;` loses its
  // first three bytes to `y`.
  const Case cases[] = {
      // Sorting by offset would apply the second insertion first and give "xay".
      {"typing forward", "a;\n", {edit_at(0, 0, "x"), edit_at(1, 1, "y")}, "xya;\n"},
      {"second edit inside the first one's text", "my $v;\n", {edit_at(4, 5, "long"), edit_at(5, 7, "")}, "my $lg;\n"},
      {"same offset twice", "1;\n", {edit_at(0, 0, "b"), edit_at(0, 0, "a")}, "ab1;\n"},
      {"overlapping replacements", "0123456789;\n", {edit_at(1, 5, "x"), edit_at(0, 3, "y")}, "y6789;\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IncrementalState state(c.text);
    auto result = apply(state, c.edits);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(state.source, c.expected);
    expect_fresh(state);
  }
}

TEST(IncrementalState, LargeBatchesAreAppliedBeforeTheFullReparse) {
  const std::string text = "my $x = 1;\n";
  IncrementalState state(text);
  // Each block is 40003 bytes, well above the limit for a single incremental edit. As a comment
  // line it leaves the one statement intact.
  const std::string block = "# " + std::string(40000, 'c') + "\n";
  auto result = apply(state, {edit_at(0, 0, block), edit_at(0, 0, block)});
  ASSERT_TRUE(result);
  EXPECT_EQ(state.source, block + block + text);
  // Two edits still report one range, because the reparse runs once over the final text.
  const std::vector<base::ByteSpan> whole{base::ByteSpan{0, state.source.size()}};
  EXPECT_EQ(result.value().changed_ranges, whole);
  EXPECT_EQ(result.value().reparsed_bytes, state.source.size());
  expect_fresh(state);
}

// An empty batch is a valid request and not an error; it reports the two tokens of `1;`.
TEST(IncrementalState, NoEditsRebuildsFromTheText) {
  IncrementalState state("1;\n");
  auto result = apply(state, {});
  ASSERT_TRUE(result);
  EXPECT_EQ(result.value().token_count, 2u);
  expect_fresh(state);
}

TEST(IncrementalState, AnEditCanBreakTheParseAndAnotherRepairIt) {
  const std::string deep(300, '{');
  IncrementalState state("1;\n");
  // The insertion has 300 bytes and no line feed, so it is within the edit limits while its
  // nesting is too deep to parse.
  ASSERT_TRUE(apply(state, {edit_at(0, 0, deep)}));
  EXPECT_TRUE(state.tree.kind.is<kinds::Error>());
  expect_fresh(state);
  // The starting point is now an error root with no program statements to reuse, and the edit must
  // still lead back to a full program.
  ASSERT_TRUE(apply(state, {edit_at(0, 300, "")}));
  EXPECT_TRUE(state.tree.kind.is<kinds::Program>());
  expect_fresh(state);
}

TEST(IncrementalState, MovingAStateKeepsItsTokensValid) {
  // Such a short string keeps its characters inside the object in the usual library
  // implementations, so moving the state puts them at a new address. Views taken over unchanged
  // would point into the old object.
  IncrementalState a("1;"); // short enough to live inside the string object
  IncrementalState b = std::move(a);
  IncrementalState c("");
  // Move assignment is exercised as well as move construction, since each has to re-point the
  // tokens.
  c = std::move(b);
  ASSERT_EQ(c.tokens.size(), 2u);
  EXPECT_EQ(c.tokens[0].text, "1");
  // Comparing addresses and not just contents shows that the view refers to the new owner's text;
  // the first token starts at offset 0, so the pointers must be equal.
  EXPECT_EQ(c.tokens[0].text.data(), c.source.data());
  ASSERT_TRUE(apply(c, {edit_at(1, 1, "2")}));
  expect_fresh(c);
}

TEST(IncrementalState, TextEditAloneLeavesTokensForALaterReparse) {
  IncrementalState state("my $x;\n");
  // This step updates the source, the rope and the line index only. The tokens and tree follow in
  // `full_reparse`, so the state is compared with a fresh one only after that call.
  ASSERT_TRUE(apply_text_edit_to_state(state, edit_at(4, 5, "yy")));
  EXPECT_EQ(state.source, "my $yy;\n");
  EXPECT_EQ(state.rope->to_string(), state.source);
  EXPECT_EQ(state.line_index.text_len(), state.source.size());
  full_reparse(state);
  expect_fresh(state);
}

// A caller that hands out the tree first and lets the token list follow
// sees the same tree, errors and counts at once, and the same state once
// the bookkeeping is done (by `finish_edit` or by the next edit, also after
// the state moved).
TEST(IncrementalState, DeferredBookkeepingEndsWhereImmediateBookkeepingDoes) {
  std::string long_text = "package P;\n";
  for (int i = 0; i < 30; ++i) long_text += "sub m" + std::to_string(i) + " {\n    my ($self) = @_;\n    return 1;\n}\n";
  // Steps are located by text because offsets move from step to step. Each search runs on the text
  // the earlier steps left: `my (x` exists only once the first step has typed the `x`, and the
  // third step then removes both typed letters.
  struct Step {
    std::string find; // edit just after its first occurrence
    std::size_t remove;
    std::string insert;
    bool finish; // finish before the next step (else the next edit does it)
  };
  struct Case {
    const char* name;
    std::string text;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"typing in a sub",
       long_text,
       {{"sub m12 {\n    my (", 0, "x", true},
        {"sub m12 {\n    my (x", 0, "y", false},
        {"sub m12 {\n    my (", 2, "", false},
        {"sub m20 {", 0, " # c", true}}},
      {"breaking and mending a statement", long_text, {{"return 1", 0, " +", false}, {"return 1 +", 0, " 2", true}}},
      {"a text inside the string object", "1;", {{"1", 0, "2", false}, {"12", 0, ";", true}}},
      // Line feeds added and taken out move the later lines of the token list.
      {"splitting and joining lines",
       long_text,
       {{"sub m5 {", 0, "\n", true}, {"sub m5 {\n", 0, "\n  ", false}, {"sub m7 {", 1, "", true}}},
      // Each edit fills the previous text's spare room until it no longer
      // fits and a new buffer takes over.
      {"insertions that outgrow the room",
       long_text,
       {{"sub m3 {\n", 0, "# " + std::string(900, 'a') + "\n", true},
        {"sub m3 {\n", 0, "# " + std::string(900, 'b') + "\n", true},
        {"sub m3 {\n", 0, "# " + std::string(900, 'c') + "\n", false},
        {"sub m3 {\n", 0, "# " + std::string(900, 'd') + "\n", true},
        {"sub m3 {\n", 0, "# " + std::string(900, 'e') + "\n", true},
        {"sub m3 {\n", 0, "# " + std::string(900, 'f') + "\n", true},
        {"sub m3 {\n", 903, "", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IncrementalState now(c.text);
    // Held by pointer so that each step can move the state into a newly allocated object and
    // destroy the old one.
    auto later = std::make_unique<IncrementalState>(c.text);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE(i);
      const std::size_t at = now.source.find(step.find) + step.find.size();
      ASSERT_NE(now.source.find(step.find), std::string::npos);
      const std::vector<Edit> edits{edit_at(at, at + step.remove, step.insert)};
      auto a = apply_edits(now, edits);
      // When the previous step was not finished, this call meets a pending edit and has to
      // complete it before applying its own.
      auto b = apply_edits(*later, edits, Bookkeeping::Deferred);
      ASSERT_TRUE(a && b);
      // These comparisons run before `finish_edit`, as they cover what a deferred edit must
      // deliver at once. The token list is left out because it may still be behind.
      EXPECT_EQ(a.value().changed_ranges, b.value().changed_ranges);
      EXPECT_EQ(a.value().reparsed_bytes, b.value().reparsed_bytes);
      EXPECT_EQ(a.value().reused_tokens, b.value().reused_tokens);
      EXPECT_EQ(a.value().token_count, b.value().token_count);
      EXPECT_EQ(a.value().tree_path, b.value().tree_path);
      EXPECT_EQ(later->source, now.source);
      EXPECT_EQ(later->tree, now.tree);
      EXPECT_EQ(later->errors, now.errors);
      // A move while the edit is pending keeps every view valid.
      later = std::make_unique<IncrementalState>(std::move(*later));
      if (step.finish) {
        finish_edit(*later);
        // A null `deferred` marks that no bookkeeping is pending.
        EXPECT_EQ(later->deferred, nullptr);
        expect_fresh(*later);
      }
    }
    // The last step of each case has already finished its edit, so this call runs with nothing
    // pending and must leave the state as it is.
    finish_edit(*later);
    expect_fresh(*later);
    EXPECT_EQ(later->tokens, now.tokens);
  }
}

} // namespace
} // namespace vandrel::perl
