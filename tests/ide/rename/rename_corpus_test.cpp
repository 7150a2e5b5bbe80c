// Renaming every lexical and every sub of a Perl-library sample in turn, to
// a fresh name: no crash; each answer is edits or a counted refusal; the
// edits touch the name and nothing else (the new name read back as the old
// gives the original text); and, for every third rename, perl accepts the
// renamed file it accepted before, with the same `-MO=Deparse` output once
// the name is read back.
#include "ide/rename/rename_plan.hpp"
#include "ide/rename/rename_target.hpp"
#include "parser/parse.hpp"
#include "semantic/symbols/symbol_extractor.hpp"
#include "semantic/symbols/symbol_table.hpp"

#include <gtest/gtest.h>

#include "support/file_text.hpp"
#include "support/perl_library.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

namespace vandrel::ide::rename {
namespace {

constexpr const char* kPerlFailed = "<perl failed>";

std::string corpus_run(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    if (::pclose(pipe) != 0) out = kPerlFailed;
  }
  return out;
}

// `perl -c` of the text, and its deparse (empty when perl rejects it).
std::string corpus_deparse(const std::filesystem::path& dir, const std::string& text) {
  const auto path = dir / "renamed.pm";
  std::ofstream(path, std::ios::binary) << text;
  return corpus_run("cd " + dir.string() + " && PERL_HASH_SEED=0 PERL_PERTURB_KEYS=0 perl -MO=Deparse renamed.pm 2>/dev/null");
}

// The first line where two texts differ, both sides, for the message.
std::string first_difference(const std::string& a, const std::string& b) {
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const auto line_of = [&](const std::string& s) {
    const std::size_t from = s.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t start = from == std::string::npos ? 0 : from + 1;
    return s.substr(start, s.find('\n', at) - start);
  };
  return "renamed: " + line_of(a) + "\noriginal: " + line_of(b);
}

std::string read_back(std::string text, const std::string& fresh, const std::string& old) {
  for (std::size_t at = text.find(fresh); at != std::string::npos; at = text.find(fresh, at + old.size()))
    text.replace(at, fresh.size(), old);
  return text;
}

TEST(RenameCorpus, EveryLexicalAndSubRenamedKeepsTheProgram) {
  const auto files = vandrel::test::perl_library_sample(
      VANDREL_PERL_CORPUS, {"Text/Wrap.pm", "File/Basename.pm", "Text/Abbrev.pm", "Benchmark.pm", "Tie/File.pm"});
  if (files.empty()) GTEST_SKIP() << "Perl library not found";
  const bool have_perl = std::system("perl -MO=Deparse -e 1 >/dev/null 2>&1") == 0;
  const auto dir = std::filesystem::temp_directory_path() / ("vandrel-rename-corpus-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::map<std::string, std::size_t> outcomes;
  std::size_t renamed = 0, perl_checked = 0;
  for (const auto& path : files) {
    const std::string text = vandrel::test::read_file(path);
    const auto parsed = parser::parse(text);
    if (parsed.fatal) continue;
    const std::string original = have_perl ? corpus_deparse(dir, text) : std::string();
    const bool perl_accepts = !original.empty() && original != kPerlFailed;
    const auto table = semantic::extract_symbols(text, parsed.tree);
    std::vector<std::size_t> sites;
    for (const auto& [name, list] : table.symbols)
      for (const auto& s : list) {
        const bool lexical = s.declaration && (*s.declaration == "my" || *s.declaration == "state");
        const bool sub = s.kind == semantic::SymbolKind::Subroutine;
        if (!lexical && !sub) continue;
        std::size_t at = s.location.start + 1;
        if (sub) {
          const auto named = text.find(s.name, s.location.start);
          if (named == std::string::npos) continue;
          at = named;
        }
        sites.push_back(at);
      }
    std::sort(sites.begin(), sites.end());
    RenameContext context;
    context.document = navigation::NavigationDocument{"file://" + path.string(), text, &parsed.tree, &table};
    std::size_t n = 0;
    for (const std::size_t at : sites) {
      const std::string fresh = "zq_fresh" + std::to_string(n++);
      const auto o = plan_rename(context, at, fresh);
      ++outcomes[o.status == RenameStatus::Edits ? "edits" : o.reason];
      if (o.status != RenameStatus::Edits) continue;
      ASSERT_EQ(o.files.size(), 1u) << path << " at " << at;
      std::string result = text;
      for (auto it = o.files[0].edits.rbegin(); it != o.files[0].edits.rend(); ++it)
        result.replace(it->start, it->end - it->start, it->new_text);
      ++renamed;
      const std::string old(strip_perl_sigil(o.symbol));
      EXPECT_EQ(read_back(result, fresh, old), text) << path << " renaming " << o.symbol << " at " << at;
      // Every third rename goes through perl too (a deparse is slow).
      if (!perl_accepts || renamed % (3 * vandrel::test::perl_corpus_stride()) != 1) continue;
      ++perl_checked;
      const std::string deparsed = corpus_deparse(dir, result);
      EXPECT_NE(deparsed, kPerlFailed) << path << ": perl rejects the renaming of " << o.symbol << " at " << at;
      const std::string back = read_back(deparsed, fresh, old);
      EXPECT_TRUE(back == original) << path << " renaming " << o.symbol << " at " << at << "\n"
                                    << first_difference(back, original);
    }
  }
  std::filesystem::remove_all(dir);
  std::printf("renamed %zu, checked with perl %zu; outcomes:", renamed, perl_checked);
  for (const auto& [reason, count] : outcomes) std::printf(" %s=%zu", reason.c_str(), count);
  std::printf("\n");
  EXPECT_GT(renamed, 0u);
}

} // namespace
} // namespace vandrel::ide::rename
