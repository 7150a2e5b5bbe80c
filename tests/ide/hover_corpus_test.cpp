// Hover over real files of the Perl library: at every variable the card is
// never a function's, and a "Declared at" line names a line that holds the
// variable; every word, call and signature position answers without
// failing.
#include "ide/hover/module_at_cursor.hpp"
#include "ide/hover/symbol_hover.hpp"
#include "ide/signature/signature_help.hpp"
#include "parser/parse.hpp"

#include <gtest/gtest.h>

#include "support/perl_library.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace hv = vandrel::ide::hover;

std::vector<std::filesystem::path> hover_sample_files() {
  auto files = vandrel::test::perl_library_sample(
      VANDREL_PERL_CORPUS,
      {"Text/Wrap.pm", "File/Basename.pm", "Getopt/Long.pm", "Test/More.pm", "Dumpvalue.pm", "Net/FTP.pm", "Pod/Usage.pm", "Data/Dumper.pm"});
  // Added when it is installed at this path, so the set of files depends on the machine; an empty
  // set makes the test skip itself.
  if (std::filesystem::exists("/usr/share/perl5/Mojo/DOM.pm")) files.emplace_back("/usr/share/perl5/Mojo/DOM.pm");
  return files;
}

// ASCII only and independent of the locale: a byte of a multi-byte UTF-8 letter is no word byte
// and ends a name.
bool hover_corpus_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Lines count from 1, and a number past the last line gives an empty view. For `a` and `b` on two
// lines, number 2 moves `at` from 0 past the line feed at 1 to 2 and returns `b`.
std::string_view hover_corpus_line(std::string_view text, std::size_t number) {
  std::size_t at = 0;
  for (std::size_t i = 1; i < number && at != std::string_view::npos; ++i) {
    at = text.find('\n', at);
    if (at != std::string_view::npos) ++at;
  }
  if (at == std::string_view::npos) return {};
  // On a last line with no line feed `find` gives npos; the huge count that results is clamped by
  // `substr` to the end of the text.
  return text.substr(at, text.find('\n', at) - at);
}

TEST(HoverCorpus, VariablesWordsAndCalls) {
  const auto files = hover_sample_files();
  if (files.empty()) GTEST_SKIP() << "no Perl library found";
  std::size_t variables = 0, words = 0, calls = 0;
  for (const auto& path : files) {
    // Binary mode keeps the bytes as they are on disk, so offsets into `text` match the file.
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    const auto parsed = vandrel::parser::parse(text);
    ASSERT_FALSE(parsed.fatal) << path;
    // Computed once per file and shared by the hover calls below.
    const auto analysis = hv::analyze_for_hover(parsed.tree, text);
    const vandrel::ide::signature::SignatureSources sources{&parsed.tree, {}, {}};
    // The bound leaves one byte after `i`, so `text[i + 1]` can be read without a check.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      const char c = text[i];
      // This looks at raw text, not at tokens, so sigils in strings, comments and documentation
      // are tried as well. Names that start with an underscore or a digit, such as `$_` and `$1`,
      // are passed over.
      if ((c == '$' || c == '@' || c == '%') && hover_corpus_word_byte(text[i + 1]) && text[i + 1] != '_' &&
          !(text[i + 1] >= '0' && text[i + 1] <= '9')) {
        std::size_t end = i + 1;
        while (end < text.size() && hover_corpus_word_byte(text[end])) ++end;
        const std::string name = text.substr(i + 1, end - i - 1);
        // The cursor is on the first letter after the sigil, where a name such as `$length` could
        // be mistaken for a builtin.
        const auto outcome = hv::choose_hover(&parsed.tree, text, i + 1, analysis.get());
        ++variables;
        const auto* card = std::get_if<hv::HoverCard>(&outcome);
        if (!card) continue;
        EXPECT_NE(card->markdown.rfind("**Built-in Function**", 0), 0u) << path << " at " << i << " " << name;
        EXPECT_NE(card->markdown.rfind("**Test::More**", 0), 0u) << path << " at " << i << " " << name;
        const auto declared = card->markdown.find("\n**Declared at**: line ");
        if (declared == std::string::npos) continue;
        // The label has 23 characters, so 22 leaves its last space in front of the number; `stoul`
        // skips that space and stops after the digits.
        const std::size_t line = std::stoul(card->markdown.substr(declared + 22));
        const auto title_end = card->markdown.find("`\n");
        // The title's name without its sigil: the 2 skips the backtick and the sigil. For a title
        // holding `$foo` in backticks this gives `foo`, so the check below does not depend on
        // which sigil the declaring line uses.
        const std::string shown = card->markdown.substr(card->markdown.find('`') + 2, title_end - card->markdown.find('`') - 2);
        EXPECT_NE(hover_corpus_line(text, line).find(shown), std::string_view::npos)
            << path << ": " << shown << " declared at line " << line;
      } else if (hover_corpus_word_byte(c) && (i == 0 || !hover_corpus_word_byte(text[i - 1])) && i % 7 == 0) {
        (void)hv::choose_hover(&parsed.tree, text, i, analysis.get());
        // Words are sampled at offsets divisible by 7, and the outcome is dropped: returning at
        // all is what is checked.
        ++words;
      } else if (c == '(' || c == ',') {
        (void)vandrel::ide::signature::signature_help(text, i + 1, sources);
        ++calls;
      }
    }
  }
  std::printf("hover corpus: %zu files, %zu variables, %zu words, %zu call positions\n", files.size(), variables, words, calls);
  // Lower bounds on the work done, so a scan that matched next to nothing cannot pass unnoticed.
  EXPECT_GT(variables, 1000u);
  EXPECT_GT(words, 1000u);
  EXPECT_GT(calls, 1000u);
}

} // namespace
