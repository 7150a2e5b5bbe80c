// The index's lean stored form: positions past 32 bits saturate instead of
// wrapping, and a file's references come back out exactly as the walks
// recorded them, whatever the offsets, lines and order.
#include "workspace/walk/index_visitor.hpp"
#include "workspace/index/workspace_index.hpp"

#include "parser/parse.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vandrel::workspace {
namespace {

constexpr std::size_t k4GiB = std::size_t{1} << 32;
constexpr std::uint32_t kMax = UINT32_MAX;

TEST(PackedRange, OffsetsPast32BitsSaturateInsteadOfWrapping) {
  struct Case {
    std::size_t byte;
    std::size_t stored;
  };
  const Case cases[] = {
      {0, 0},
      {12345, 12345},
      {k4GiB - 2, k4GiB - 2},
      {k4GiB - 1, k4GiB - 1}, // the largest that fits
      {k4GiB, kMax},          // would wrap to 0
      {k4GiB + 17, kMax},     // would wrap to 17
      {std::size_t{1} << 40, kMax},
  };
  for (const auto& c : cases) {
    const IndexRange range{base::Position{c.byte, 7, 9}, base::Position{c.byte + 1, kMax, kMax}};
    const IndexRange back = PackedRange::pack(range).unpack();
    EXPECT_EQ(back.start, (base::Position{c.stored, 7, 9})) << c.byte;
    EXPECT_EQ(back.end.byte, std::min<std::size_t>(c.byte + 1, kMax)) << c.byte;
    EXPECT_EQ(back.end.line, kMax);
    EXPECT_EQ(back.end.column, kMax);
  }
}

TEST(IndexStorage, ReferencesComeBackAsTheWalksRecordedThem) {
  // Offsets past 16 and 24 bits, a very long line, CR LF and lone CR breaks,
  // astral characters before names on a line, strings over several lines
  // (ranges ending left of where they start), and records that go back in
  // the text (a continue block's before its loop variable's).
  std::string source = "package P;\r\nmy $x = 1;\rsub f { $x++ }\n";
  source += "my $long = \"" + std::string(70000, 'a') + " \xF0\x9F\x98\x80 $x\" . f();\n";
  for (int i = 0; i < 300; ++i) source += "$x += " + std::to_string(i) + "; P::f($x);\n";
  source += "print <<\"END\";\n" + std::string(20, '\n') + "\xF0\x9F\x98\x80 $x $long\n" + std::string(5, '\n') + "END\n";
  source += "foreach $x (@list) { $x->go->go(go($x)) }\n";
  source += "foreach $x (@list) { 1 } continue { $x }\n";
  source += "my $multi = \"            $x\n$x\";\n";
  source += std::string(1 << 24, '#') + "\n$x = f();\n";

  WorkspaceIndex index;
  ASSERT_TRUE(index.index_file_with_generation("file:///w/s.pm", source, 1));
  const auto stored = index.file("file:///w/s.pm");
  ASSERT_TRUE(stored);

  const auto outcome = parser::parse(source);
  const base::LineIndex lines(source);
  FileIndex walked;
  IndexVisitor(lines).visit_node(outcome.tree, walked);

  using Sites = std::map<std::string, std::vector<FileReference>>;
  Sites want(walked.references.begin(), walked.references.end()), got;
  std::map<std::string, std::vector<IndexRange>> declared;
  for (const auto& [name, refs] : stored->references) {
    for (const auto& r : refs) {
      if (r.kind == ReferenceKind::Definition) declared[name].push_back(r.range);
      else got[name].push_back(r);
    }
  }
  EXPECT_EQ(got, want);
  ASSERT_GT(want["$x"].size(), 600u);
  EXPECT_GT(want["$x"].back().range.start.byte, std::size_t{1} << 24);

  // The declaration sites are the symbols' ranges, in symbol order.
  std::map<std::string, std::vector<IndexRange>> symbols;
  for (const auto& s : stored->symbols) symbols[s.name].push_back(s.range);
  EXPECT_EQ(declared, symbols);
  // The global list is the file's own list.
  std::vector<IndexRange> global, own;
  for (const auto& l : index.global_references_of("$x")) global.push_back(l.range);
  for (const auto& r : stored->references.at("$x")) own.push_back(r.range);
  EXPECT_EQ(global, own);
}

} // namespace
} // namespace vandrel::workspace
