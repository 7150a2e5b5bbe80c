/*
 * Checks Rope by holding it against a plain std::string that receives the same edits. Small
 * helpers compute line starts and character boundaries from the string, and three expect functions
 * compare the rope's chunks, line tables and slices with them. Fixed cases cover offsets, empty
 * text, chunk edges and snapped edits, and a seeded random run then applies inserts, removals and
 * replacements to both sides and compares them after each step. The helpers use ASSERT macros,
 * which leave only the helper itself, so a long-running caller has to ask whether one failed.
 */
#include "base/rope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/line_index.hpp"
#include "base/utf8.hpp"

namespace vandrel::base {
namespace {

// Model line starts: LF, CR LF (one break) and lone CR end a line.
std::vector<std::size_t> model_line_starts(std::string_view s) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n') {
      starts.push_back(i + 1);
    } else if (s[i] == '\r') {
      // Stepping over the LF here keeps the pair one break; otherwise the next round would meet
      // the LF and add a second start.
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
      starts.push_back(i + 1);
    }
  }
  return starts;
}

// Offsets where a character starts, plus the end of the text: "a€" gives 0, 1, 4. The end is
// included even for empty text, so the result has at least one entry to pick from.
std::vector<std::size_t> char_boundaries(std::string_view s) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i <= s.size(); ++i)
    if (i == s.size() || !is_utf8_continuation(static_cast<unsigned char>(s[i]))) out.push_back(i);
  return out;
}

// The views own no bytes, so callers read them before they edit the rope.
std::vector<std::string_view> chunk_views(const Rope& rope) {
  std::vector<std::string_view> out;
  for (const auto piece : rope.slice(0, rope.len_bytes()).chunks()) out.push_back(piece);
  return out;
}

// Structural promises the line tables rely on.
void expect_chunk_invariants(const Rope& rope, std::size_t max_chunk) {
  const auto views = chunk_views(rope);
  for (std::size_t i = 0; i < views.size(); ++i) {
    ASSERT_FALSE(views[i].empty());
    ASSERT_LE(views[i].size(), max_chunk);
    if (i + 1 < views.size()) {
      // A pair cut in two would be counted as a CR break in one chunk and an LF break in the next.
      ASSERT_FALSE(views[i].back() == '\r' && views[i + 1].front() == '\n') << "CR LF across chunk " << i;
      ASSERT_FALSE(is_utf8_continuation(static_cast<unsigned char>(views[i + 1].front())))
          << "character split at chunk " << i;
    }
  }
}

void expect_matches_model(const Rope& rope, const std::string& model) {
  ASSERT_EQ(rope.to_string(), model);
  ASSERT_EQ(rope.len_bytes(), model.size());
  const auto starts = model_line_starts(model);
  ASSERT_EQ(rope.line_breaks(), starts.size() - 1);
  ASSERT_EQ(rope.len_lines(), starts.size());
  ASSERT_EQ(rope.line_starts(), starts);
  for (std::size_t n = 0; n < starts.size(); ++n) {
    ASSERT_EQ(rope.line_to_byte(n), starts[n]) << "line " << n;
    // A line runs up to the next line's start, so its text includes its break; the last line runs
    // to the end of the text.
    const std::size_t end = n + 1 < starts.size() ? starts[n + 1] : model.size();
    ASSERT_EQ(rope.line(n).to_string(), model.substr(starts[n], end - starts[n])) << "line " << n;
  }
  ASSERT_EQ(rope.line_to_byte(starts.size()), model.size());
  // Goes one offset past the end to check clamping, so the expected side is clamped by hand.
  for (std::size_t off = 0; off <= model.size() + 1; ++off)
    ASSERT_EQ(rope.byte_to_line(off), line_of_offset(starts, std::min(off, model.size()))) << "offset " << off;
}

// Needs a <= b <= model.size() with both on character boundaries; a reversed pair would wrap b -
// a.
void expect_slice_matches(const Rope& rope, const std::string& model, std::size_t a, std::size_t b) {
  const auto slice = rope.slice(a, b);
  ASSERT_EQ(slice.to_string(), model.substr(a, b - a));
  std::size_t at = a;
  for (const RopeChar c : slice.chars()) {
    // The model is cut at b but not at a, so `at` stays an offset into the whole text, which is
    // also what RopeChar::offset must report.
    const auto want = decode_utf8(std::string_view(model).substr(0, b), at);
    ASSERT_EQ(c.offset, at);
    ASSERT_EQ(c.cp, want.cp) << "at " << at;
    ASSERT_EQ(c.len, want.len) << "at " << at;
    at += c.len;
  }
  // Catches an iteration that stops early, which the checks inside the loop would not notice.
  ASSERT_EQ(at, b);
}

TEST(Rope, LinesAndOffsets) {
  // The CR LF sits at 2 and 3, the lone CR at 6, the LF at 9 and the three-byte € at 10, so lines
  // start at 0, 4, 7 and 10 and the length is 13.
  const std::string text = "ab\r\ncd\ref\n\xE2\x82\xAC";
  const Rope rope(text);
  EXPECT_EQ(rope.len_bytes(), text.size());
  EXPECT_EQ(rope.line_breaks(), 3u);
  EXPECT_EQ(rope.line_to_byte(1), 4u);
  EXPECT_EQ(rope.line_to_byte(2), 7u);
  EXPECT_EQ(rope.line_to_byte(3), 10u);
  EXPECT_EQ(rope.line_to_byte(4), text.size()); // past the last line
  EXPECT_EQ(rope.byte_to_line(2), 0u);            // the CR
  EXPECT_EQ(rope.byte_to_line(3), 0u);            // between CR and LF: the CR's line
  EXPECT_EQ(rope.byte_to_line(4), 1u);
  EXPECT_EQ(rope.byte_to_line(99), 3u);
  EXPECT_EQ(rope.line(0).to_string(), "ab\r\n");   // a line keeps its break
  EXPECT_EQ(rope.line(1).to_string(), "cd\r");
  EXPECT_EQ(rope.line(3).to_string(), "\xE2\x82\xAC");
  EXPECT_TRUE(rope.line(4).empty());
  EXPECT_EQ(rope.line(4).start(), text.size());
  EXPECT_EQ(rope.byte_at(1), 'b');
  EXPECT_EQ(rope.byte_at(99), '\0');
}

TEST(Rope, EmptyText) {
  for (const Rope& rope : {Rope(), Rope("")}) {
    EXPECT_EQ(rope.len_bytes(), 0u);
    EXPECT_EQ(rope.line_breaks(), 0u);
    EXPECT_EQ(rope.len_lines(), 1u);
    EXPECT_EQ(rope.line_to_byte(0), 0u);
    EXPECT_EQ(rope.line_to_byte(3), 0u);
    EXPECT_EQ(rope.byte_to_line(5), 0u);
    EXPECT_EQ(rope.line_starts(), std::vector<std::size_t>{0});
    EXPECT_TRUE(rope.line(0).empty());
    EXPECT_TRUE(rope.slice(0, 10).empty());
    EXPECT_TRUE(rope.slice(0, 10).chars().begin() == RopeSentinel{});
  }
  // An empty rope must also take a first insert, and return to the empty state once everything is
  // removed.
  Rope grow;
  grow.insert(0, "a\nb");
  EXPECT_EQ(grow.to_string(), "a\nb");
  EXPECT_EQ(grow.line_breaks(), 1u);
  grow.remove(0, 3);
  EXPECT_EQ(grow.len_bytes(), 0u);
  EXPECT_EQ(grow.len_lines(), 1u);
}

TEST(Rope, OnlyLfCrLfAndCrBreakLines) {
  // VT, FF, NEL, LS and PS are not line breaks for the protocol.
  const Rope rope("a\x0B" "b\x0C" "c\xC2\x85" "d\xE2\x80\xA8" "e\xE2\x80\xA9" "f");
  EXPECT_EQ(rope.line_breaks(), 0u);
  EXPECT_EQ(rope.byte_to_line(rope.len_bytes()), 0u);
}

// A CR LF pair is one break even when construction or an edit puts the CR at
// the end of one chunk and the LF at the start of the next.
TEST(Rope, CrLfAtChunkEdgeIsOneBreak) {
  constexpr std::size_t kMax = 8;
  {
    const std::string text = "aaa\r\nbbbbbbbbbbb"; // the natural cut (4) falls between CR and LF
    const Rope rope(text, kMax);
    expect_chunk_invariants(rope, kMax);
    expect_matches_model(rope, text);
    EXPECT_EQ(rope.line_breaks(), 1u);
  }
  {
    // Sixteen bytes with the CR at offset 7. Inserting the LF at 8 completes a pair across the
    // chunk edge, so the line after it starts at 9.
    std::string model = std::string(7, 'a') + "\r" + std::string(8, 'b');
    Rope rope(model, kMax);
    const auto views = chunk_views(rope);
    ASSERT_GE(views.size(), 3u);
    ASSERT_EQ(views[1].back(), '\r'); // precondition: a chunk ends in the CR at offset 7
    rope.insert(8, "\n");
    model.insert(8, "\n");
    expect_chunk_invariants(rope, kMax);
    expect_matches_model(rope, model);
    EXPECT_EQ(rope.line_breaks(), 1u);
    EXPECT_EQ(rope.line_to_byte(1), 9u);
  }
  {
    // The mirror case: the LF is at offset 8 and the CR is inserted right before it.
    std::string model = std::string(8, 'a') + "\n" + std::string(7, 'b');
    Rope rope(model, kMax);
    ASSERT_EQ(chunk_views(rope)[2].front(), '\n'); // precondition: a chunk starts with the LF
    rope.insert(8, "\r");
    model.insert(8, "\r");
    expect_chunk_invariants(rope, kMax);
    expect_matches_model(rope, model);
    EXPECT_EQ(rope.line_breaks(), 1u);
  }
  {
    std::string model = std::string(7, 'a') + "\rXY\n" + std::string(8, 'b');
    Rope rope(model, kMax);
    // remove takes an end offset while std::string::erase takes a count, so 8, 10 here matches 8,
    // 2 below. Two breaks become one.
    rope.remove(8, 10); // joins the CR and the LF
    model.erase(8, 2);
    expect_chunk_invariants(rope, kMax);
    expect_matches_model(rope, model);
    EXPECT_EQ(rope.line_breaks(), 1u);
  }
}

// Each edit works on the result of the one before, so the offsets depend on the order of the
// steps. After the first insert the € has moved from 1..3 to 2..4.
TEST(Rope, EditOffsetsAreClampedAndSnappedToCharacters) {
  Rope rope("a\xE2\x82\xAC" "b"); // a € b
  rope.insert(2, "X");            // inside the €: lands before it
  EXPECT_EQ(rope.to_string(), "aX\xE2\x82\xAC" "b");
  rope.remove(3, 4);              // both ends inside the €: nothing
  EXPECT_EQ(rope.to_string(), "aX\xE2\x82\xAC" "b");
  rope.remove(1, 4);              // end inside the €: only "X" goes
  EXPECT_EQ(rope.to_string(), "a\xE2\x82\xAC" "b");
  rope.insert(99, "\n");
  EXPECT_EQ(rope.to_string(), "a\xE2\x82\xAC" "b\n");
  rope.remove(4, 2);              // reversed range: nothing
  EXPECT_EQ(rope.to_string(), "a\xE2\x82\xAC" "b\n");
  rope.replace(1, 4, "\xF0\x9F\x98\x80");
  EXPECT_EQ(rope.to_string(), "a\xF0\x9F\x98\x80" "b\n");
  rope.remove(0, 100);
  EXPECT_EQ(rope.to_string(), "");
}

TEST(Rope, SliceIteratesCharactersAcrossChunks) {
  std::string text;
  // Six characters in 12 bytes, repeated to 480 bytes, which needs at least 60 chunks of 8.
  for (int i = 0; i < 40; ++i) text += "x\xC3\xA9\r\n\xF0\x9F\x98\x80\xE2\x82\xAC";
  const Rope rope(text, 8);
  ASSERT_GT(rope.chunk_count(), 10u);
  const auto bounds = char_boundaries(text);
  // Strides 7 and 11 share no factor with the six characters of the pattern, so both ends land on
  // every kind of character. Starting j at i also covers empty slices.
  for (std::size_t i = 0; i < bounds.size(); i += 7)
    for (std::size_t j = i; j < bounds.size(); j += 11) expect_slice_matches(rope, text, bounds[i], bounds[j]);
}

// Copies share chunks; editing one must never show through the other.
TEST(Rope, CopiesAreIndependent) {
  Rope original(std::string(100, 'a') + "\n" + std::string(100, 'b'), 16);
  const Rope copy = original;
  original.insert(50, "\r\n");
  // The insert made the text 203 bytes long with the old LF at 102, so this range holds only b's
  // and both breaks stay.
  original.remove(120, 180);
  EXPECT_EQ(copy.to_string(), std::string(100, 'a') + "\n" + std::string(100, 'b'));
  EXPECT_EQ(copy.line_breaks(), 1u);
  EXPECT_EQ(original.line_breaks(), 2u);
}

class RopeRandomEdits : public testing::TestWithParam<std::size_t> {};

TEST_P(RopeRandomEdits, MatchesStringModel) {
  const std::size_t max_chunk = GetParam();
  // Whole characters only, so the model stays valid UTF-8. "\n\r" and the lone CR and LF can form
  // or split pairs with their neighbours, and the last four must not count as breaks.
  static const std::vector<std::string> atoms = {
      "a", "b", "xyz", " ", "\r", "\n", "\r\n", "\n\r", "\xC3\xA9", "\xE2\x82\xAC",
      "\xF0\x9F\x98\x80", "\xE2\x80\xA8", "\xC2\x85", "\x0B", "\x0C"};
  // The seed depends only on the chunk limit, so a failing run can be repeated exactly.
  std::mt19937 rng(static_cast<unsigned>(max_chunk) * 7919u + 1);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  auto random_text = [&] {
    std::string s;
    // About one text in ten may be thousands of atoms long and spread over many chunks; the others
    // have at most 11 and may be empty.
    const std::size_t n = pick(10) == 0 ? pick(3000) : pick(12);
    for (std::size_t i = 0; i < n; ++i) s += atoms[pick(atoms.size())];
    return s;
  };

  std::string model = random_text();
  Rope rope(model, max_chunk);
  std::vector<std::pair<Rope, std::string>> snapshots;
  for (int step = 0; step < 300; ++step) {
    const auto bounds = char_boundaries(model);
    std::size_t ia = pick(bounds.size()), ib = pick(bounds.size());
    if (ia > ib) std::swap(ia, ib);
    // Above 8000 bytes only removals are made, which bounds the cost of comparing every offset
    // after each step.
    const int op = model.size() > 8000 ? 1 : static_cast<int>(pick(3));
    // Three in four removals shrink to at most five characters, as a random range would soon empty
    // the text. The min keeps ib a valid index near the end.
    if (op == 1 && pick(4) != 0) ib = std::min(ia + pick(6), bounds.size() - 1); // mostly short removals
    const std::size_t a = bounds[ia], b = bounds[ib];
    if (op == 0) {
      const auto text = random_text();
      rope.insert(a, text);
      model.insert(a, text);
    } else if (op == 1) {
      rope.remove(a, b);
      model.erase(a, b - a);
    } else {
      const auto text = random_text();
      rope.replace(a, b, text);
      model.replace(a, b - a, text);
    }
    SCOPED_TRACE("step " + std::to_string(step));
    expect_chunk_invariants(rope, max_chunk);
    expect_matches_model(rope, model);
    const auto after = char_boundaries(model);
    for (int k = 0; k < 3; ++k) {
      std::size_t s = after[pick(after.size())], e = after[pick(after.size())];
      if (s > e) std::swap(s, e);
      expect_slice_matches(rope, model, s, e);
    }
    // Kept copies are compared after the loop, so a later edit that leaks into an earlier copy
    // shows up.
    if (pick(25) == 0) snapshots.emplace_back(rope, model);
    // A failed ASSERT in a helper returned only from that helper; without this the run would go on
    // with a rope that no longer matches.
    if (HasFatalFailure()) return;
  }
  for (const auto& [snapshot, text] : snapshots) EXPECT_EQ(snapshot.to_string(), text);
}

// Small limits put chunk edges close to nearly every edit, and 13 is not a multiple of any
// multi-byte character length.
INSTANTIATE_TEST_SUITE_P(ChunkSizes, RopeRandomEdits,
                         testing::Values(std::size_t{8}, std::size_t{13}, std::size_t{64},
                                         Rope::kDefaultMaxChunk));

} // namespace
} // namespace vandrel::base
