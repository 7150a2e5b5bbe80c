// The text engines over Debian's Mojolicious `Mojo/DOM.pm` (skipped when it
// is not installed): what the file links to, the selection from a method
// name out to the whole file, and no colour literal anywhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ide/editing/colors.hpp"
#include "ide/editing/linked_editing.hpp"
#include "ide/editing/selection_ranges.hpp"
#include "ide/links/document_links.hpp"

namespace vandrel::ide {
namespace {

constexpr const char* kDom = "/usr/share/perl5/Mojo/DOM.pm";

// Binary mode keeps the bytes as stored, so offsets computed here match the file. A file that
// cannot be opened gives an empty string rather than an error, which is why the tests check that
// the path exists first.
std::string dom_text() {
  std::ifstream in(kDom, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return std::move(s).str();
}

// The byte offset of (line, character) in an ASCII text.
std::size_t dom_offset(const std::string& text, std::size_t line, std::size_t character) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < line; ++n) at = text.find('\n', at) + 1;
  return at + character;
}

TEST(MojoDom, LinksToTheModulesItUses) {
  if (!std::filesystem::exists(kDom)) GTEST_SKIP() << kDom << " is not installed";
  const auto links = links::compute_links("file:///usr/share/perl5/Mojo/DOM.pm", dom_text());
  struct Expected {
    const char* module;
    std::uint32_t line, start, end;
  };
  // Lines and columns count from 0 and the end is exclusive: `use ` fills columns 0 to 3, so
  // `Mojo::Base`, ten characters long, spans 4 to 14.
  const Expected expected[] = {{"Mojo::Base", 1, 4, 14},       {"Mojo::Collection", 11, 4, 20},
                               {"Mojo::DOM::CSS", 12, 4, 18},  {"Mojo::DOM::HTML", 13, 4, 19},
                               {"Scalar::Util", 14, 4, 16},    {"Storable", 15, 4, 12}};
  // Fatal, because the loop below indexes `links` by the position in `expected`. Further links may
  // follow these six.
  ASSERT_GE(links.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(links[i].value, expected[i].module);
    EXPECT_EQ(links[i].range, (base::WireRange{{expected[i].line, expected[i].start}, {expected[i].line, expected[i].end}}));
  }
  for (const auto& l : links) EXPECT_NE(l.value, "overload");
}

TEST(MojoDom, SelectionFromAMethodNameToTheWholeFile) {
  if (!std::filesystem::exists(kDom)) GTEST_SKIP() << kDom << " is not installed";
  const std::string text = dom_text();
  // `tree` in `sub all_text { _text(_nodes($_[0]->tree), ...) }`.
  const std::size_t at = dom_offset(text, 17, 35);
  const auto chain = editing::selection_chain(text, at);
  ASSERT_GE(chain.size(), 3u);
  EXPECT_EQ(text.substr(chain.front().first, chain.front().second - chain.front().first), "tree");
  // A step may share one edge with the step before it but not both, so the selection grows every
  // time.
  for (std::size_t i = 1; i < chain.size(); ++i)
    EXPECT_TRUE(chain[i].first <= chain[i - 1].first && chain[i].second >= chain[i - 1].second && chain[i] != chain[i - 1]);
  EXPECT_EQ(chain.back(), (std::pair<std::size_t, std::size_t>{0, text.size()}));
}

TEST(MojoDom, NoColoursAndNoLinkedBrackets) {
  if (!std::filesystem::exists(kDom)) GTEST_SKIP() << kDom << " is not installed";
  const std::string text = dom_text();
  EXPECT_TRUE(editing::detect_colors(text).empty());
  // Column 20 of that line is the parenthesis that opens the arguments of `_text`, so a bracket
  // under the cursor yields no linked ranges.
  EXPECT_TRUE(editing::linked_editing_ranges(text, dom_offset(text, 17, 20)).empty());
}

} // namespace
} // namespace vandrel::ide
