// Tests of the incremental document: creation, in-order batches and edits
// that do not fit, the subtree cache (hashes, priorities, eviction, hits and
// misses), copy-on-write of a held tree, and the reuse helpers.
#include "perl/incremental/incremental_document.hpp"

#include "perl/incremental/incremental_reparse.hpp"

#include <gtest/gtest.h>

#include "perl/incremental_cases.hpp"

#include <string>
#include <variant>
#include <vector>

namespace vandrel::perl {
namespace {

namespace kinds = parser::kinds;
using parser::Node;

// The offsets count in the text as the batch's earlier edits left it, not in the text before the
// batch. The three trailing members stay value-initialised, so an edit is given here by its byte
// range and its new text alone.
IncrementalEdit doc_edit(std::size_t start, std::size_t old_end, std::string text) {
  return IncrementalEdit{std::move(text), start, old_end, {}, {}, {}};
}

// Only for text that parses: EXPECT records a failure without leaving the function, and ASSERT
// cannot be used in a function that returns a value.
IncrementalDocument make(const std::string& text) {
  auto created = IncrementalDocument::create(text);
  EXPECT_TRUE(created);
  return std::move(created.value());
}

// The yardstick for every accepted edit: the patched tree and errors must equal those of parsing
// the current source from scratch. The ASSERT leaves this helper only, so the calling test carries
// on after it.
void expect_fresh(const IncrementalDocument& doc) {
  const ParsedText fresh = parse_text(doc.source);
  ASSERT_FALSE(fresh.fatal);
  EXPECT_EQ(*doc.root, fresh.tree);
  EXPECT_EQ(doc.errors, fresh.errors);
}

// Even an empty text has one node, the program, and it takes one entry in each of the cache's
// indexes. Versions start at 0.
TEST(IncrementalDocument, EmptyTextCachesItsProgram) {
  IncrementalDocument doc = make("");
  EXPECT_TRUE(doc.root->kind.is<kinds::Program>());
  EXPECT_EQ(doc.cache.by_span.size(), 1u);
  EXPECT_EQ(doc.cache.by_content.size(), 1u);
  EXPECT_EQ(doc.cache.order.size(), 1u);
  EXPECT_EQ(doc.version, 0u);
}

// 300 open braces exceed the nesting limit of 128, which is fatal: create returns the parse error
// and no document.
TEST(IncrementalDocument, TextThatDoesNotParseIsRefused) {
  auto created = IncrementalDocument::create(std::string(300, '{'));
  ASSERT_FALSE(created);
  EXPECT_TRUE(created.error().is<parser::ParseError::NestingTooDeep>());
}

TEST(IncrementalDocument, BatchesApplyInOrderAndMatchAFreshParse) {
  using Case = incremental_testing::EditBatchCase<IncrementalEdit>;
  // Each line takes 12 bytes, so the digits lie at 8, 20 and 32 and `sub b` starts at 12. Swapping
  // one digit for another keeps later offsets valid for the next edit in the batch.
  const std::string subs = "sub a { 1 }\nsub b { 2 }\nsub c { 3 }\n";
  // In the overlapping case, replacing [1, 5) with `x` turns `0123456789;` into `0x56789;`. The
  // second range [0, 3) then covers `0x5`, which gives `y6789;`. Read against the first text, it
  // would have covered `012` instead.
  const Case cases[] = {
      {"typing forward", "a;\n", {doc_edit(0, 0, "x"), doc_edit(1, 1, "y")}, "xya;\n"},
      {"overlapping ranges", "0123456789;\n", {doc_edit(1, 5, "x"), doc_edit(0, 3, "y")}, "y6789;\n"},
      {"same offset twice", "1;\n", {doc_edit(0, 0, "b"), doc_edit(0, 0, "a")}, "ab1;\n"},
      {"edits far apart", subs, {doc_edit(8, 9, "5"), doc_edit(32, 33, "7")}, "sub a { 5 }\nsub b { 2 }\nsub c { 7 }\n"},
      {"new statement between subs", subs, {doc_edit(12, 12, "my $x = [1, 2];\n")},
       "sub a { 1 }\nmy $x = [1, 2];\nsub b { 2 }\nsub c { 3 }\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IncrementalDocument doc = make(c.text);
    auto result = doc.apply_edits(c.edits);
    ASSERT_TRUE(result) << document_error_message(result.error());
    EXPECT_EQ(doc.source, c.expected);
    // The version counts batches, not edits: the cases with two edits also end at 1.
    EXPECT_EQ(doc.version, 1u);
    expect_fresh(doc);
  }
}

TEST(IncrementalDocument, EditsThatDoNotFitAreErrorsAndChangeNothing) {
  const std::string text = "my $s = \"h\xC3\xA9llo\";\n";
  struct Case {
    const char* name;
    std::vector<IncrementalEdit> edits;
    std::string log;
  };
  // The text has 18 bytes because the accented letter takes two, at 10 and 11, so offset 11 falls
  // between them. In the last case the first edit fits and makes the text 20 bytes long. The
  // second is measured against that length, which is why its message says 20 and not 18.
  const Case cases[] = {
      {"reversed range", {doc_edit(5, 3, "")}, "Invalid edit mapping: start=5, end=3, source_len=18"},
      {"past the end", {doc_edit(17, 19, "")}, "Invalid edit mapping: start=17, end=19, source_len=18"},
      {"inside a character", {doc_edit(11, 11, "x")}, "Invalid edit mapping: start=11, end=11, source_len=18"},
      {"second of two", {doc_edit(0, 0, "1;"), doc_edit(20, 21, "")}, "Invalid edit mapping: start=20, end=21, source_len=20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IncrementalDocument doc = make(text);
    std::vector<std::string> logged;
    doc.debug_log = [&](std::string_view m) { logged.emplace_back(m); };
    // A copy by value, because a second handle to the same tree would compare equal to it even if
    // the tree had been altered in place.
    const Node before = *doc.root;
    auto result = doc.apply_edits(c.edits);
    ASSERT_FALSE(result);
    EXPECT_TRUE(std::holds_alternative<IncrementalError>(result.error()));
    EXPECT_EQ(logged, std::vector<std::string>{c.log});
    // A refused batch still uses up a version, while the source and tree stay as they were. That
    // holds for the last case too, where the first edit had already fitted.
    EXPECT_EQ(doc.version, 1u);
    EXPECT_EQ(doc.source, text);
    EXPECT_EQ(*doc.root, before);
  }
}

// Here the edit itself fits and it is the parse of the result that fails, so the error holds the
// other alternative, a ParseError. The new source must not be kept, or text and tree would no
// longer belong together.
TEST(IncrementalDocument, AParseErrorKeepsTheDocumentAndStillCountsAVersion) {
  IncrementalDocument doc = make("1;\n");
  auto result = doc.apply_edits(std::vector<IncrementalEdit>{doc_edit(0, 0, std::string(300, '{'))});
  ASSERT_FALSE(result);
  ASSERT_TRUE(std::holds_alternative<parser::ParseError>(result.error()));
  EXPECT_EQ(document_error_message(result.error()), "Nesting depth limit exceeded: 129 > 128");
  EXPECT_EQ(doc.version, 1u);
  EXPECT_EQ(doc.source, "1;\n");
  expect_fresh(doc);
  EXPECT_FALSE(doc.cache.by_span.empty());
  // The document stays usable after the failure: this range refers to the old text `1;`, and the
  // version moves on from the failed batch's 1 to 2.
  ASSERT_TRUE(doc.apply_edits(std::vector<IncrementalEdit>{doc_edit(0, 1, "2")}));
  EXPECT_EQ(doc.version, 2u);
  expect_fresh(doc);
}

TEST(IncrementalDocument, CountsCachedSubtreesTheEditsTouched) {
  // Three declarations; the edit changes the number of the second one.
  const std::string text = "my $first = 1;\nmy $second = 22;\nmy $third = 3;\n";
  IncrementalDocument doc = make(text);
  const std::size_t at = text.find("22");
  ASSERT_TRUE(doc.apply_edits(std::vector<IncrementalEdit>{doc_edit(at, at + 2, "23")}));
  // Misses: the program, the second declaration and its number. Hits: the
  // other declarations with their variable and number, and `$second`.
  EXPECT_EQ(doc.cache_misses, 3u);
  // Hits and misses together cover all ten nodes: the program, and three declarations with a
  // variable and a number each. Two untouched declarations give 2 * 3 = 6 hits, and `$second` is
  // the seventh.
  EXPECT_EQ(doc.cache_hits, 7u);
  EXPECT_EQ(doc.nodes_reused, 11u);
  EXPECT_EQ(doc.nodes_reparsed, 0u);
  expect_fresh(doc);

  // A span that only touches an edit's end is not touched.
  IncrementalDocument touching = make(text);
  const std::size_t second = text.find("my $second");
  // The replaced byte is the line feed before `my $second`, so the half-open range ends exactly
  // where that declaration begins. Only the program's span encloses it.
  ASSERT_TRUE(touching.apply_edits(std::vector<IncrementalEdit>{doc_edit(second - 1, second, "\n\n")}));
  EXPECT_EQ(touching.cache_misses, 1u); // only the program
}

TEST(IncrementalDocument, AHeldTreeIsNotChangedByLaterEdits) {
  IncrementalDocument doc = make("sub a { 1 }\nsub b { 2 }\n");
  // Holding this handle makes the tree shared while the document edits it. The inserted comment
  // line moves both subs by 7 bytes, so a tree updated in place would show through `held`.
  const SharedNode held = doc.root;
  const Node copy = *held;
  ASSERT_TRUE(doc.apply_edits(std::vector<IncrementalEdit>{doc_edit(0, 0, "# note\n")}));
  EXPECT_EQ(*held, copy);
  EXPECT_NE(*doc.root, copy);
  expect_fresh(doc);
}

TEST(SubtreeCache, PrioritiesAndContentHashesFollowTheNodeKind) {
  const ParsedText parsed = parse_text("use strict;\nmy $x = 1 + 2;\nfoo(\"s\");\n{ 1; }\n{ 2; }\n");
  const auto& st = parsed.tree.kind.get_if<kinds::Program>()->statements;
  ASSERT_EQ(st.size(), 5u);
  EXPECT_EQ(node_priority(st[0]), SymbolPriority::Critical);
  EXPECT_EQ(node_priority(st[1]), SymbolPriority::High);
  EXPECT_EQ(node_priority(*st[1].kind.get_if<kinds::VariableDeclaration>()->initializer), SymbolPriority::Low);
  EXPECT_EQ(node_priority(st[3]), SymbolPriority::Medium);
  EXPECT_EQ(symbol_priority_name(SymbolPriority::Critical), "Critical");
  EXPECT_EQ(symbol_priority_name(SymbolPriority::Low), "Low");
  // Blocks share one hash whatever they hold; literals are told apart by text.
  EXPECT_EQ(node_content_hash(st[3]), node_content_hash(st[4]));
  // The span plays no part in the hash, so equal literals at different places share one content
  // entry. The node's kind does: the number 1 and the identifier 1 differ.
  const Node one(base::ByteSpan{0, 1}, kinds::Number{"1"});
  const Node one_elsewhere(base::ByteSpan{5, 6}, kinds::Number{"1"});
  const Node two(base::ByteSpan{0, 1}, kinds::Number{"2"});
  const Node word(base::ByteSpan{0, 1}, kinds::Identifier{"1"});
  EXPECT_EQ(node_content_hash(one), node_content_hash(one_elsewhere));
  EXPECT_NE(node_content_hash(one), node_content_hash(two));
  EXPECT_NE(node_content_hash(one), node_content_hash(word));
}

TEST(SubtreeCache, SipHashMatchesTheReferenceVector) {
  // The SipHash paper's SipHash-2-4 vector: key 00..0f, message 00..0e.
  std::string message;
  for (int i = 0; i < 15; ++i) message.push_back(static_cast<char>(i));
  // The key is passed as two 64-bit words read from its bytes in little-endian order, so bytes 00
  // to 07 become 0x0706050403020100. The last two arguments are the compression and finalization
  // rounds.
  EXPECT_EQ(siphash(message, 0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull, 2, 4), 0xa129ca6149be45e5ull);
}

TEST(SubtreeCache, EvictsTheFirstCachedLowPriorityEntryFirst) {
  // 1100 distinct numbers (Low), variables (High) and a sub (Critical).
  std::string text = "sub keep { 1 }\n";
  // The numbers run from 2 to 1101, so none repeats the 1 inside the sub. They alone outnumber the
  // 1000 entries the cache keeps, which forces evictions while the document is created.
  for (int i = 0; i < 1100; ++i) text += "$v = " + std::to_string(i + 2) + ";\n";
  std::vector<std::string> logged;
  IncrementalDocument doc = make(text);
  EXPECT_EQ(doc.cache.by_content.size(), 1000u);
  EXPECT_EQ(doc.cache.priorities.size(), 1000u);
  // An empty span will do for the lookup, since the content hash ignores location.
  auto held = [&](const Node& n) { return doc.cache.by_content.contains(node_content_hash(n)); };
  EXPECT_FALSE(held(Node({}, kinds::Number{"2"})));
  EXPECT_TRUE(held(Node({}, kinds::Number{"1101"})));
  const auto& st = doc.root->kind.get_if<kinds::Program>()->statements;
  EXPECT_TRUE(held(st[0]));  // the sub
  EXPECT_TRUE(held(st[1]));  // an expression statement (Medium)
  // The eviction order must not name entries that are already gone from the content map.
  for (std::uint64_t h : doc.cache.order) EXPECT_TRUE(doc.cache.by_content.contains(h));

  // Eviction is logged.
  SubtreeCache cache;
  cache.max_size = 1;
  const DebugLog log = [&](std::string_view m) { logged.emplace_back(m); };
  cache.insert(std::make_shared<Node>(base::ByteSpan{0, 1}, kinds::Number{"7"}), log);
  // With room for one entry, the block (Medium) pushes out the number (Low) that was cached before
  // it.
  cache.insert(std::make_shared<Node>(base::ByteSpan{2, 3}, kinds::Block{.statements = {}}), log);
  const std::uint64_t seven = node_content_hash(Node({}, kinds::Number{"7"}));
  EXPECT_EQ(logged, std::vector<std::string>{"Evicting cache entry with hash " + std::to_string(seven) +
                                             " (priority: Low)"});
  EXPECT_EQ(cache.order.size(), 1u);
  EXPECT_EQ(cache.by_span.size(), 2u); // spans are not bounded
}

TEST(SubtreeCache, InsertReusableReplacesTheFirstNodeWithTheSameSpanAndKind) {
  ParsedText parsed = parse_text("1;\n2;\n");
  const base::ByteSpan second = parsed.tree.kind.get_if<kinds::Program>()->statements[1].location;
  // Same span and kind as the second statement but other content: 9 where the text has 2. The
  // match goes by span and kind alone, so the replacement succeeds although the content differs.
  const Node cached(second, kinds::ExpressionStatement{.expression = parser::make_child(second, kinds::Number{"9"})});
  EXPECT_TRUE(insert_reusable(parsed.tree, cached));
  EXPECT_EQ(parsed.tree.kind.get_if<kinds::Program>()->statements[1], cached);
  const Node elsewhere(base::ByteSpan{40, 41}, kinds::Number{"1"});
  EXPECT_FALSE(insert_reusable(parsed.tree, elsewhere));
}

TEST(SubtreeCache, CountNodesFollowsTheCountedChildren) {
  struct Case {
    const char* text;
    std::size_t count;
  };
  // The program itself adds one to each count, though most notes beside the rows leave it out. The
  // last row is 1 program + 1 sub + 1 block + 2 statements + 2 numbers = 7.
  const Case cases[] = {
      {"", 1},
      {"1;", 3},                       // program, statement, number
      {"my $x = -1;", 5},              // declaration, variable, unary, number
      {"foo(1, 2);", 5},               // statement, call, two arguments
      {"print [1, 2];", 4},            // the array's elements are not counted
      {"sub f { 1; 2; }", 7},          // sub, block, two statements with numbers
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(count_nodes(parse_text(c.text).tree), c.count);
  }
}

} // namespace
} // namespace vandrel::perl
