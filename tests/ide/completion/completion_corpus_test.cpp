// Corpus checks over the Perl library (opt-in: VANDREL_COMPLETION_CORPUS=1,
// with VANDREL_COMPLETION_CORPUS_STEP=N taking every Nth file for the
// compile check, which runs perl twice per file).
// - The automatic `use Data::Dumper;` line, applied to a file perl -c
//   accepts and that does not load Data::Dumper, leaves it accepted.
// - At every `$self->name` (no "#" before it on the line, not in POD) of a file that
//   declares `sub name`, completing right after the arrow offers `name`.
#include "ide/completion/provider_builder.hpp"
#include "ide/completion/lexical/guards.hpp"
#include "ide/completion/request/request.hpp"
#include "ide/completion/sources.hpp"
#include "ide/completion/sources/packages/auto_import.hpp"

#include "parser/parse.hpp"
#include "support/file_text.hpp"
#include "support/perl_check.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace vandrel::ide::completion {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> corpus_files() {
  std::vector<fs::path> files;
#ifdef VANDREL_PERL_CORPUS
  std::string roots = VANDREL_PERL_CORPUS;
  std::size_t from = 0;
  while (from <= roots.size()) {
    const auto colon = roots.find(':', from);
    const std::string root = roots.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    std::error_code ec;
    // Empty parts, such as the one after a trailing colon, and roots that are not directories are
    // passed over. An error while stepping through a tree is stored in ec and ends the walk of
    // that root.
    if (!root.empty() && fs::is_directory(root, ec))
      for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec))
        if (it->path().extension() == ".pm" && it->is_regular_file()) files.push_back(it->path());
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
#endif
  // Directory iteration has no fixed order; the sort makes every Nth file the same file from run
  // to run.
  std::sort(files.begin(), files.end());
  return files;
}

std::string corpus_read(const fs::path& path) { return vandrel::test::read_file(path); }

bool corpus_enabled() { return std::getenv("VANDREL_COMPLETION_CORPUS") != nullptr; }

TEST(CompletionCorpus, DataDumperUseLineKeepsFilesCompiling) {
  if (!corpus_enabled()) GTEST_SKIP() << "set VANDREL_COMPLETION_CORPUS=1";
  const char* step_text = std::getenv("VANDREL_COMPLETION_CORPUS_STEP");
  // atoi gives 0 for text that is no number, and the floor of 1 keeps the modulo below from
  // dividing by zero. A step of 10 takes the files at index 0, 10, 20 and so on.
  const std::size_t step = step_text ? std::max(1, std::atoi(step_text)) : 1;
  test_support::TempDir dir("vandrel-dumper");
  std::size_t checked = 0, rejected = 0, index = 0;
  for (const auto& file : corpus_files()) {
    if (index++ % step != 0) continue;
    const std::string text = corpus_read(file);
    if (document_loads_module(text, "Data::Dumper")) continue;
    const auto edit = build_auto_import_edit(text, "Data::Dumper");
    if (!edit) continue;
    // The text tests come first because they are cheap next to starting perl. A file that perl
    // already rejects is dropped here, since a second rejection would say nothing about the added
    // line.
    if (!test::perl_compiles_file(file)) continue;
    std::string changed = text;
    changed.insert(edit->start, edit->new_text);
    const fs::path copy = dir / "copy.pm";
    // The stream is a temporary that closes at the end of this statement, so the whole text is
    // written out before perl reads it. Each round overwrites the same copy.
    std::ofstream(copy, std::ios::binary) << changed;
    ++checked;
    if (!test::perl_compiles_file(copy)) {
      ++rejected;
      ADD_FAILURE() << "rejected after the edit: " << file;
    }
  }
  std::cout << "[ corpus ] files checked: " << checked << ", rejected after the edit: " << rejected << "\n";
  EXPECT_EQ(rejected, 0u);
}

TEST(CompletionCorpus, SelfArrowOffersTheFilesOwnSubs) {
  if (!corpus_enabled()) GTEST_SKIP() << "set VANDREL_COMPLETION_CORPUS=1";
  std::size_t sites = 0, misses = 0, engine_misses = 0;
  for (const auto& file : corpus_files()) {
    const std::string text = corpus_read(file);
    if (text.find("$self->") == std::string::npos) continue;
    std::set<std::string> declared;
    // Byte ranges of POD blocks and of the text after __END__: examples there
    // are neither declarations nor sites.
    std::vector<std::pair<std::size_t, std::size_t>> pod_ranges;
    std::istringstream lines(text);
    bool in_pod = false;
    std::size_t line_offset = 0;
    // getline drops the line feed, so 1 is added back to keep line_offset a byte offset into text.
    // Being in the loop header, the step also runs after a continue.
    for (std::string line; std::getline(lines, line); line_offset += line.size() + 1) {
      if (!line.empty() && line[0] == '=' && line.size() > 1 && std::isalpha(static_cast<unsigned char>(line[1]))) {
        const bool was = in_pod;
        in_pod = !line.starts_with("=cut");
        // A block is first entered as running to the end of the text and is cut short once its
        // =cut line turns up, so an unclosed block covers the rest of the file.
        if (in_pod && !was) pod_ranges.push_back({line_offset, text.size()});
        if (!in_pod && was) pod_ranges.back().second = line_offset;
      }
      if (in_pod) continue;
      if (line.starts_with("__END__") || line.starts_with("__DATA__")) {
        pod_ranges.push_back({line_offset, text.size()});
        break;
      }
      std::size_t i = line.find_first_not_of(" \t");
      if (i == std::string::npos || line.compare(i, 4, "sub ") != 0) continue;
      i = line.find_first_not_of(" \t", i + 4);
      std::size_t e = i;
      while (e < line.size() && (std::isalnum(static_cast<unsigned char>(line[e])) || line[e] == '_')) ++e;
      // A name followed by a colon is refused: sub Foo::bar would otherwise be recorded as Foo.
      if (i != std::string::npos && e > i && (e >= line.size() || line[e] != ':'))
        declared.insert(line.substr(i, e - i));
    }
    const auto outcome = parser::parse(text);
    if (outcome.fatal) continue;
    const auto provider = build_completion_provider(outcome.tree, text, ProviderInputs{});
    CompletionContext context;
    context.prefix = "$self->";
    for (std::size_t at = text.find("$self->"); at != std::string::npos; at = text.find("$self->", at + 1)) {
      // 7 is the length of "$self->". The cursor sits before the name, so the prefix holds none of
      // it; the name is read from the text after the cursor and serves as the expected label.
      const std::size_t cursor = at + 7;
      std::size_t end = cursor;
      while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
      const std::string name = text.substr(cursor, end - cursor);
      if (name.empty() || !declared.contains(name)) continue;
      const std::size_t line_start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
      // This looks at plain text only: a # inside a string drops the site too, which costs a site
      // rather than reporting a false miss.
      if (text.substr(line_start, at - line_start).find('#') != std::string::npos) continue;
      if (std::any_of(pod_ranges.begin(), pod_ranges.end(), [&](const auto& r) { return at >= r.first && at < r.second; }))
        continue;
      ++sites;
      // The method source itself.
      context.position = cursor;
      context.prefix_start = at;
      CompletionItems direct;
      add_method_completions(direct, context, text, provider.symbol_table->symbols);
      // Only misses of the method source fail the test; those of the whole engine are counted and
      // printed. Both list at most 20 sites while their counts go on.
      if (std::none_of(direct.begin(), direct.end(), [&](const auto& i) { return i.label == name; })) {
        ++misses;
        if (misses <= 20) ADD_FAILURE() << file << ":" << at << " $self->" << name;
      }
      // The whole engine, whose lexical guards decide first whether to answer.
      const auto items = request::complete(provider, text, cursor, "file://" + file.string(), CompletionCancelProbe{});
      if (std::none_of(items.begin(), items.end(), [&](const auto& i) { return i.label == name; })) {
        ++engine_misses;
        if (engine_misses <= 20) {
          const lexical::LexicalGuards g(text);
          std::cout << "[ corpus ] engine miss " << file << ":" << at << " $self->" << name << " str=" << g.is_in_string(cursor)
                    << " rx=" << g.is_in_regex(cursor) << " hd=" << g.is_in_heredoc_with_boundary(cursor, false)
                    << " pod=" << g.is_in_pod_block(cursor) << " n=" << items.size() << "\n";
        }
      }
    }
  }
  std::cout << "[ corpus ] $self->name sites: " << sites << ", source misses: " << misses
            << ", engine misses: " << engine_misses << "\n";
  EXPECT_EQ(misses, 0u);
}

} // namespace
} // namespace vandrel::ide::completion
