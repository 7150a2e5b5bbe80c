// 10,000 random edits through the change path, against a reference model of
// the client's text: a string of code points whose lines end at LF, CR LF or
// CR, with positions counted in UTF-16 units by a plain scan. The edits reach
// the server as ranges, or as the whole new text (as editors that synchronise
// whole documents send them), which the change path turns back into edits.
#include "sync_fixture.hpp"

#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace vandrel::documents;
using namespace vandrel::documents::testing;

struct ClientText {
  std::u32string text;

  struct Line {
    std::size_t start, content_end;
  };
  std::vector<Line> lines() const {
    std::vector<Line> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == U'\n' || text[i] == U'\r') {
        out.push_back({start, i});
        if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
        start = i + 1;
      }
    }
    out.push_back({start, text.size()});
    return out;
  }
  static std::uint32_t units(char32_t c) { return c > 0xFFFF ? 2 : 1; }
  LspPosition position(std::size_t line, std::size_t index) const {
    std::uint32_t col = 0;
    for (std::size_t i = lines()[line].start; i < index; ++i) col += units(text[i]);
    return {static_cast<std::uint32_t>(line), col};
  }
  std::string utf8() const {
    std::string out;
    for (char32_t c : text) vandrel::base::append_utf8(out, c);
    return out;
  }
};

std::string to_utf8(const std::u32string& s) { return ClientText{s}.utf8(); }

// The byte offset of each line's start in the UTF-8 text, from the model's lines.
std::vector<std::size_t> byte_line_starts(const ClientText& client) {
  std::vector<std::size_t> out;
  std::size_t bytes = 0, at = 0;
  for (const auto& line : client.lines()) {
    for (; at < line.start; ++at) bytes += ClientText{std::u32string(1, client.text[at])}.utf8().size();
    out.push_back(bytes);
  }
  return out;
}

void random_edits_keep_text_and_tree(bool whole_text) {
  const std::vector<std::u32string> pieces = {
      U"a", U"$x", U" ", U";", U"{", U"}", U"my $v = 1;", U"\u00e9", U"\u20ac", U"\U0001F600", U"\U00010348",
      U"\n", U"\r\n", U"\r", U"\f", U"\u2028", U"\u0085", U"\"str\"", U"# c", U"sub f {", U"(", U")", U"\t",
  };
  ClientText client;
  for (int i = 0; i < 20; ++i) {
    client.text += U"use strict;\r\nmy $caf\u00e9 = '\U0001F600';\rsub f {\n  return 1;\r\n}\n# \u2028 \f end\r\n";
  }

  SyncFixture f;
  const std::string uri = "file:///w/prop.pl";
  f.open(uri, client.utf8(), 0);

  std::mt19937 rng(20261212);
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  std::int64_t version = 0;
  for (int edit = 0; edit < 10000; ++edit) {
    std::vector<ContentChange> batch;
    const std::size_t count = pick(10) == 0 ? 2 + pick(2) : 1;
    for (std::size_t k = 0; k < count; ++k) {
      const auto lines = client.lines();
      std::size_t l0 = pick(lines.size());
      std::size_t i0 = lines[l0].start + pick(lines[l0].content_end - lines[l0].start + 1);
      // Mostly short ranges on one line, sometimes across up to three breaks.
      std::size_t l1 = l0, i1 = std::min(lines[l0].content_end, i0 + pick(6));
      if (pick(10) == 0) {
        l1 = std::min(lines.size() - 1, l0 + 1 + pick(3));
        i1 = std::min(lines[l1].content_end, lines[l1].start + pick(4));
      }
      if (i1 < i0) {
        std::swap(l0, l1);
        std::swap(i0, i1);
      }
      std::u32string insert;
      // Keep the text between a few hundred and a few thousand characters.
      const std::size_t size = client.text.size();
      for (std::size_t n = size > 3000 ? pick(2) : size < 1500 ? 1 + pick(4) : pick(4); n > 0; --n) insert += pieces[pick(pieces.size())];
      const LspRange range{client.position(l0, i0), client.position(l1, i1)};
      client.text.replace(i0, i1 - i0, insert);
      batch.push_back(ContentChange{range, to_utf8(insert)});
    }
    if (whole_text) batch = {ContentChange{std::nullopt, client.utf8()}};
    f.change(uri, ++version, batch);
    const std::string want = client.utf8();
    ASSERT_EQ(f.store.buffer_text(uri), want) << "edit " << edit;
    if (edit % 500 == 499) {
      const auto doc = f.store.snapshot(uri);
      ASSERT_EQ(doc->rope.to_string(), want);
      ASSERT_EQ(doc->line_starts.line_starts(), byte_line_starts(client)) << "edit " << edit;
      ASSERT_TRUE(doc->ast);
      const FreshParse fresh = fresh_parse(want);
      ASSERT_TRUE(*doc->ast == fresh.ast) << "edit " << edit;
      ASSERT_EQ(doc->parse_errors, fresh.errors) << "edit " << edit;
    }
  }
  EXPECT_EQ(f.store.snapshot(uri)->version, 10000);
  std::size_t fast = 0;
  for (const auto& l : f.logs) fast += l.find("fast-path") != std::string::npos;
  EXPECT_GT(fast, 5000u) << "most edits went through the incremental state, which is what is checked here";
}

TEST(ChangeProperty, RandomRangedEditsKeepTheTextByteIdentical) { random_edits_keep_text_and_tree(false); }

TEST(ChangeProperty, WholeTextChangesTakeTheIncrementalPathAndEqualAFreshParse) {
  random_edits_keep_text_and_tree(true);
}

} // namespace
