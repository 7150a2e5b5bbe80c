// Completion over files of the Perl library: at line ends and after "->",
// "::" and sigils (all of them in a short file, a spread of them in a long
// one, and every one inside comments, POD and heredoc bodies) the engine
// answers without failing, every item range lies inside the text on
// character boundaries, and no position the lexer reads as a comment, POD or
// heredoc body gets an item.
#include "ide/completion/fallback/lexical_complete.hpp"
#include "ide/completion/lexical/guards.hpp"
#include "ide/completion/provider_builder.hpp"
#include "ide/completion/request/request.hpp"
#include "lexer/perl_lexer.hpp"
#include "parser/parse.hpp"

#include <gtest/gtest.h>

#include "support/file_text.hpp"
#include "support/perl_library.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace cp = vandrel::ide::completion;

struct QuietSpan {
  std::size_t start, end;
};

// Where the lexer sees a comment, POD or a heredoc body: a cursor strictly
// after the span's start and not past its last character (a comment also at
// its end, before the line break).
std::vector<QuietSpan> completion_corpus_quiet_spans(const std::string& text) {
  std::vector<QuietSpan> spans;
  vandrel::lexer::PerlLexer lexer(text);
  lexer.emit_heredoc_bodies = true;
  std::optional<vandrel::lexer::Token> token;
  std::size_t guard = 0;
  while (lexer.next_token(token) && ++guard < 10'000'000) {
    using vandrel::lexer::TokenType;
    if (token->token_type == TokenType::Eof) break;
    if (token->token_type == TokenType::Comment) spans.push_back({token->start + 1, token->end + 1});
    else if (token->token_type == TokenType::Pod || token->token_type == TokenType::HeredocBody)
      spans.push_back({token->start + 1, token->end});
  }
  return spans;
}

bool completion_corpus_boundary(std::string_view text, std::size_t offset) {
  return offset == text.size() || (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80);
}

constexpr std::size_t kMaxProbesPerFile = 2500;

TEST(CompletionCorpus, LineEndsArrowsAndSigils) {
  auto files = vandrel::test::perl_library_sample(
      VANDREL_PERL_CORPUS, {"Text/Wrap.pm", "File/Basename.pm", "Getopt/Long.pm", "Test/More.pm", "Dumpvalue.pm",
                            "Net/FTP.pm", "Pod/Usage.pm", "Data/Dumper.pm", "perl5db.pl"});
  if (std::filesystem::exists("/usr/share/perl5/Mojo/DOM.pm")) files.emplace_back("/usr/share/perl5/Mojo/DOM.pm");
  if (files.empty()) GTEST_SKIP() << "no Perl library found";
  std::size_t probes = 0, quiet_probes = 0, quiet_answers = 0;
  std::vector<std::string> quiet_examples;
  for (const auto& path : files) {
    const std::string text = vandrel::test::read_file(path);
    const auto parsed = vandrel::parser::parse(text);
    const auto provider = cp::build_completion_provider(parsed.tree, text, {});
    const cp::lexical::LexicalGuards guards(text);
    const auto quiet = completion_corpus_quiet_spans(text);
    const auto in_quiet = [&](std::size_t at) {
      return std::any_of(quiet.begin(), quiet.end(), [&](const QuietSpan& s) { return at >= s.start && at < s.end; });
    };
    std::vector<std::size_t> candidates;
    for (std::size_t at = 1; at <= text.size(); ++at) {
      const bool line_end = at == text.size() || text[at] == '\n';
      const bool after = text.compare(at - std::min<std::size_t>(at, 2), 2, "->") == 0 ||
                         text.compare(at - std::min<std::size_t>(at, 2), 2, "::") == 0 ||
                         text[at - 1] == '$' || text[at - 1] == '@' || text[at - 1] == '%';
      if ((line_end || after) && completion_corpus_boundary(text, at)) candidates.push_back(at);
    }
    // A long file's probes are spread evenly over it, every one in a comment,
    // POD or heredoc body kept: each probe is a whole completion request, and
    // all sixteen thousand of the debugger's cost minutes under the sanitizers.
    const std::size_t per_file = kMaxProbesPerFile / vandrel::test::perl_corpus_stride();
    const std::size_t stride = (candidates.size() + per_file - 1) / per_file;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      const std::size_t at = candidates[c];
      if (c % stride != 0 && !in_quiet(at)) continue;
      ++probes;
      const auto answer =
          cp::request::complete_with_answer(provider, text, at, "file:///corpus.pm", cp::CompletionCancelProbe(), &guards);
      for (const auto& item : answer.items) {
        if (!item.text_edit_range) continue;
        const auto [start, end] = *item.text_edit_range;
        ASSERT_TRUE(start <= end && end <= text.size() && completion_corpus_boundary(text, start) &&
                    completion_corpus_boundary(text, end))
            << path << " at " << at << " item " << item.label;
      }
      cp::lexical_complete(text, at, "file:///corpus.pm");
      if (!in_quiet(at)) continue;
      ++quiet_probes;
      if (!answer.items.empty()) {
        ++quiet_answers;
        if (quiet_examples.size() < 10) {
          const std::size_t ls = text.rfind('\n', at - 1);
          const std::size_t from = ls == std::string::npos ? 0 : ls + 1;
          quiet_examples.push_back(path.filename().string() + ": " + text.substr(from, at - from));
        }
      }
    }
  }
  std::printf("completion corpus: %zu probes, %zu in comments/POD/heredoc bodies, %zu answered there\n", probes,
              quiet_probes, quiet_answers);
  EXPECT_GT(probes, 1000u);
  EXPECT_EQ(quiet_answers, 0u) << [&] {
    std::string all;
    for (const auto& e : quiet_examples) all += e + "\n";
    return all;
  }();
}

} // namespace
