// Hover over real files of the Perl library: at every variable the card is
// never a function's, and a "Declared at" line names a line that holds the
// variable; every word, call and signature position answers without
// failing. The long run over the CPAN corpus (below) is opt-in.
#include "ide/hover/inherited_method.hpp"
#include "ide/hover/module_at_cursor.hpp"
#include "ide/hover/module_cards.hpp"
#include "ide/hover/symbol_hover.hpp"
#include "ide/signature/signature_help.hpp"
#include "parser/parse.hpp"

#include <gtest/gtest.h>

#include "support/file_text.hpp"
#include "support/perl_library.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

namespace {

namespace hv = vandrel::ide::hover;

// The list is empty only when the library sample yields nothing and the Mojo DOM file is absent as
// well; the test that uses it then skips instead of passing on no input.
std::vector<std::filesystem::path> hover_sample_files() {
  auto files = vandrel::test::perl_library_sample(
      VANDREL_PERL_CORPUS,
      {"Text/Wrap.pm", "File/Basename.pm", "Getopt/Long.pm", "Test/More.pm", "Dumpvalue.pm", "Net/FTP.pm", "Pod/Usage.pm", "Data/Dumper.pm"});
  if (std::filesystem::exists(vandrel::test::kSystemMojoDom)) files.push_back(vandrel::test::kSystemMojoDom);
  return files;
}

// Compares ASCII ranges directly, so the answer does not depend on the locale and no byte of a
// multi-byte character counts as part of a word. `:` is not a word byte, so a caller that wants
// `A::b` whole must step over the `::` itself.
bool hover_corpus_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Line numbers count from 1, as in the cards, and a number past the last line gives an empty view.
// Otherwise the view points into `text`, which hover_corpus_line_declares relies on when it
// subtracts data pointers to get the line's offset.
std::string_view hover_corpus_line(std::string_view text, std::size_t number) {
  std::size_t at = 0;
  for (std::size_t i = 1; i < number && at != std::string_view::npos; ++i) {
    at = text.find('\n', at);
    if (at != std::string_view::npos) ++at;
  }
  if (at == std::string_view::npos) return {};
  // When no newline is left, the length becomes a huge number that substr cuts to the rest of the
  // text, so a last line without a newline still comes back whole.
  return text.substr(at, text.find('\n', at) - at);
}

TEST(HoverCorpus, VariablesWordsAndCalls) {
  const auto files = hover_sample_files();
  if (files.empty()) GTEST_SKIP() << "no Perl library found";
  std::size_t variables = 0, words = 0, calls = 0;
  for (const auto& path : files) {
    const std::string text = vandrel::test::read_file(path);
    const auto parsed = vandrel::parser::parse(text);
    // A fatal parse ends the whole test here, while hover_corpus_file only leaves such a file out
    // of its count.
    ASSERT_FALSE(parsed.fatal) << path;
    const auto analysis = hv::analyze_for_hover(parsed.tree, text);
    vandrel::ide::signature::SignatureSources sources;
    sources.tree = &parsed.tree;
    // Stops one byte before the end because the body reads text[i + 1]. An empty file runs no
    // iteration, since 0 + 1 < 0 is false.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      const char c = text[i];
      if ((c == '$' || c == '@' || c == '%') && hover_corpus_word_byte(text[i + 1]) && text[i + 1] != '_' &&
          !(text[i + 1] >= '0' && text[i + 1] <= '9')) {
        std::size_t end = i + 1;
        while (end < text.size() && hover_corpus_word_byte(text[end])) ++end;
        const std::string name = text.substr(i + 1, end - i - 1);
        // The offset is that of the first letter after the sigil. The scan does not jump to `end`
        // afterwards, so the same letter comes up again as the start of a word.
        const auto outcome = hv::choose_hover(&parsed.tree, text, i + 1, analysis.get());
        ++variables;
        const auto* card = std::get_if<hv::HoverCard>(&outcome);
        if (!card) continue;
        // rfind with a start of 0 is a prefix test: it gives 0 only if the card opens with this
        // title, so the same words further down in a card do not count.
        EXPECT_NE(card->markdown.rfind("**Built-in Function**", 0), 0u) << path << " at " << i << " " << name;
        EXPECT_NE(card->markdown.rfind("**Test::More**", 0), 0u) << path << " at " << i << " " << name;
        const auto declared = card->markdown.find("\n**Declared at**: line ");
        if (declared == std::string::npos) continue;
        // The marker is 23 bytes long, so 22 lands on its last blank; stoul skips that blank,
        // reads the digits and stops at the first byte that is not one.
        const std::size_t line = std::stoul(card->markdown.substr(declared + 22));
        const auto title_end = card->markdown.find("`\n");
        // Takes the title's name without its sigil. With the first backtick at p, the title `$x`
        // has its name at p + 2 and its closing tick at p + 3, so one byte is copied.
        const std::string shown = card->markdown.substr(card->markdown.find('`') + 2, title_end - card->markdown.find('`') - 2);
        // Asks only that the name occur somewhere in the line, under any sigil or inside a longer
        // word. The stricter question, whether the line declares it, is left to
        // hover_corpus_line_declares in the long run.
        EXPECT_NE(hover_corpus_line(text, line).find(shown), std::string_view::npos)
            << path << ": " << shown << " declared at line " << line;
      } else if (hover_corpus_word_byte(c) && (i == 0 || !hover_corpus_word_byte(text[i - 1])) && i % 7 == 0) {
        (void)hv::choose_hover(&parsed.tree, text, i, analysis.get());
        // Only words whose start offset is a multiple of 7 get here: one starting at byte 14 is
        // hovered, one at byte 15 is not. That thins the calls while still spreading them over the
        // file.
        ++words;
      } else if (c == '(' || c == ',') {
        (void)vandrel::ide::signature::signature_help(text, i + 1, sources);
        ++calls;
      }
    }
  }
  std::printf("hover corpus: %zu files, %zu variables, %zu words, %zu call positions\n", files.size(), variables, words, calls);
  // The checks above sit behind conditions, so a scan that recognised nothing would pass without
  // testing anything; these floors make that case fail.
  EXPECT_GT(variables, 1000u);
  EXPECT_GT(words, 1000u);
  EXPECT_GT(calls, 1000u);
}

// --- The long run, off by default --------------------------------------
//   tools/cpan-corpus/list-files > /tmp/cpan.txt
//   VANDREL_HOVER_CORPUS_FILES=/tmp/cpan.txt vandrel_ide_tests --gtest_filter='HoverCorpus.CpanAndLibrary'
// Every variable, every call and every `use` of the listed files and of
// every VANDREL_HOVER_CORPUS_STRIDE-th (default 10) file of the Perl
// library goes through the hover handler's engine path (choice of card, then
// the module or inherited-method second phase), and every call's arguments
// through signature help. Modules whose card says "not found" are asked of
// `perl -M` itself, with perl's own @INC as the include path of the cards.

struct HoverCorpusCounts {
  // `files` counts only files that parsed without a fatal error, so it can be lower than the
  // number of paths handed in.
  std::size_t files = 0, variables = 0, calls = 0, uses = 0, signature_positions = 0;
  // `not_found_cards` is a subset of `module_cards`, and both count positions, so a module used in
  // ten places adds ten to each.
  std::size_t declared_at_lines = 0, module_cards = 0, not_found_cards = 0;
  // This counter and the next two must end at zero; each step that raises one also records a test
  // failure with the path and offset.
  std::size_t function_cards_on_variables = 0;
  std::size_t declared_without_declaration = 0;
  std::size_t not_found_but_perl_loads = 0;
  // Holds each name once, however many positions asked for it, and gives the verbose listing its
  // sorted order.
  std::set<std::string> not_found_modules;
};

// Gives an empty list when the pipe cannot be opened or perl prints nothing; the caller asserts
// that it is not empty. Entries of @INC that are references, which are hooks and not directories,
// are left out, as is the current directory.
std::vector<std::string> hover_corpus_perl_inc() {
  std::vector<std::string> inc;
  // The single quotes keep the shell from expanding `$_`, and the Perl code writes q(.) because a
  // quoted dot would end the shell string early.
  FILE* pipe = ::popen("perl -e 'print \"$_\\n\" for grep { !ref && $_ ne q(.) } @INC'", "r");
  if (!pipe) return inc;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) inc.push_back(line);
  }
  ::pclose(pipe);
  return inc;
}

// A name, perhaps with a version after it (`List::Util 1.29`, which
// `perl -M` takes too), safe inside single quotes.
bool hover_corpus_module_name(std::string_view name) {
  // The name is pasted into a shell command, so only word bytes, `:`, `.` and blanks get through:
  // `List::Util 1.29` passes, `Foo'Bar` is refused.
  if (name.empty() || name.size() > 200) return false;
  for (char c : name)
    if (!hover_corpus_word_byte(c) && c != ':' && c != '.' && c != ' ') return false;
  return name.front() != ':' && name.front() != ' ';
}

// Whether `perl -M<module> -e1` loads the module, asked once per name and at
// most `budget` names in all (a name past the budget counts as not loaded).
class HoverCorpusPerlLoads {
public:
  explicit HoverCorpusPerlLoads(std::size_t budget) : budget_(budget) {}
  // Equals the number of perl processes started, because a name refused or past the budget never
  // enters the cache.
  std::size_t asked() const { return cache_.size(); }
  bool loads(const std::string& module) {
    // The cache is read before the budget is checked, so a name already asked keeps its answer
    // after the budget is spent.
    if (auto it = cache_.find(module); it != cache_.end()) return it->second;
    if (!hover_corpus_module_name(module) || cache_.size() >= budget_) return false;
    // A module may wait for input, print or hang when loaded: input is empty, output is dropped,
    // and `timeout` stops it after 20 seconds with a nonzero status, which counts as not loaded.
    const std::string command = "timeout 20 perl '-M" + module + "' -e1 </dev/null >/dev/null 2>&1";
    const bool ok = std::system(command.c_str()) == 0;
    cache_.emplace(module, ok);
    return ok;
  }

private:
  std::size_t budget_;
  std::map<std::string, bool> cache_;
};

// Whether the line holds a declaration of `variable` (sigil and name): the
// variable after a declarator (`my`, `our`, `state`, `local`, `use vars`, a
// signature's `sub`, `for`/`foreach`) with no `;` between and, but for a
// signature's defaults, no `=`; or the variable ahead of any `)` on a line
// inside a `my (` list opened on a line above.
bool hover_corpus_line_declares(std::string_view text, std::size_t line_number, std::string_view variable) {
  const std::string_view line = hover_corpus_line(text, line_number);
  std::vector<std::size_t> named;
  for (std::size_t at = line.find(variable); at != std::string_view::npos; at = line.find(variable, at + 1)) {
    const std::size_t end = at + variable.size();
    // Accepts whole names only: looking for `$x` in `my $xs;` finds a match at the sigil, but the
    // next byte is `s`, so it is dropped. A name that ends the line is accepted.
    if (end >= line.size() || !hover_corpus_word_byte(line[end])) named.push_back(at);
  }
  if (named.empty()) return false;
  // Declarators in `s` and whether the one at `at` allows an `=` before the name.
  const auto declarators = [](std::string_view s) {
    // Each pair holds the offset just past the declarator and the flag that lets an `=` stand
    // before the name, which is set for `sub` alone.
    std::vector<std::pair<std::size_t, bool>> found;
    for (std::string_view word : {"my", "our", "state", "local", "vars", "sub", "for", "foreach"}) {
      for (std::size_t at = s.find(word); at != std::string_view::npos; at = s.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        // Both neighbours must be non-word bytes, so `my` is not found in `mystery`, nor `for` in
        // `foreach`, which has its own entry.
        if ((at == 0 || !hover_corpus_word_byte(s[at - 1])) && (end >= s.size() || !hover_corpus_word_byte(s[end])))
          found.emplace_back(end, word == "sub");
      }
    }
    return found;
  };
  for (const auto& [from, defaults] : declarators(line)) {
    for (const std::size_t at : named) {
      if (at < from) continue;
      // In `my $x = $y;` the text before `$x` is one blank, so it is declared; the text before
      // `$y` holds an `=`, so it is only used. In `sub f ($a, $b = 1, $c)` the flag lets `$c`
      // through.
      const std::string_view between = line.substr(from, at - from);
      if (between.find(';') == std::string_view::npos && (defaults || between.find('=') == std::string_view::npos))
        return true;
    }
  }
  // A declaration list across lines: `my (` above with no `)` between.
  if (named.front() > line.find(')')) return false;
  // Works only because `line` is a view into `text`. The empty view for a line out of range does
  // not get this far, since no name is found in it.
  const std::size_t line_start = static_cast<std::size_t>(line.data() - text.data());
  // Looks back at most 2000 bytes, which bounds the work per card; a list opened further above is
  // not recognised.
  const std::size_t from = line_start > 2000 ? line_start - 2000 : 0;
  const std::string_view before = text.substr(from, line_start - from);
  const std::size_t open = before.rfind('(');
  if (open == std::string_view::npos || before.find(')', open) != std::string_view::npos) return false;
  // The statement's head, from the last `;`, `{` or `}` before the list.
  const std::size_t head = before.find_last_of(";{}", open);
  // With `my` and `(` on the two lines above `$w, $top,` no separator is found, so the statement
  // starts at 0, `my` is seen in it and the line is accepted. For `foo(` the statement is `foo`,
  // which holds no declarator.
  const std::size_t from_head = head == std::string_view::npos ? 0 : head + 1;
  const std::string_view statement = before.substr(from_head, open - from_head);
  for (const auto& [end, defaults] : declarators(statement))
    if (defaults || statement.find('=', end) == std::string_view::npos) return true;
  return false;
}

// The corpus check itself: it must refuse a line that only uses the name.
TEST(HoverCorpus, DeclarationLineCheck) {
  struct Row {
    const char* text;
    std::size_t line;
    const char* variable;
    bool declares;
  };
  // Each refusal has its own cause: an `=` before `$y`, no declarator before `$x`, another sigil
  // on `@xs`, a call's list instead of a declaration, and a `;` between `my` and `$y`.
  const Row rows[] = {
      {"my $x = $y;\n", 1, "$x", true},
      {"my $x = $y;\n", 1, "$y", false},
      {"print $x;\n", 1, "$x", false},
      {"my @xs;\n", 1, "$xs", false},
      {"for my $item (@list) {}\n", 1, "$item", true},
      {"sub f ($a, $b = 1, $c) {}\n", 1, "$c", true},
      {"use vars qw($DEBUG);\n", 1, "$DEBUG", true},
      {"open(my $fh, '<', $path);\n", 1, "$fh", true},
      {" my\n  (\n   $w, $top,\n  ) = @_;\n", 3, "$top", true},
      {"foo(\n   $w, $top,\n);\n", 2, "$w", false},
      {"my $x; $y = 1;\n", 1, "$y", false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(hover_corpus_line_declares(row.text, row.line, row.variable), row.declares)
        << row.text << " line " << row.line << " " << row.variable;
}

void hover_corpus_file(const std::filesystem::path& path, const hv::ModuleLookup& modules,
                       HoverCorpusPerlLoads& perl, HoverCorpusCounts& counts) {
  namespace sig = vandrel::ide::signature;
  const std::string text = vandrel::test::read_file(path);
  const auto parsed = vandrel::parser::parse(text);
  if (parsed.fatal) return;
  ++counts.files;
  const std::string uri = "file://" + path.string();
  std::shared_ptr<const hv::HoverAnalysis> analysis;
  // Builds the analysis on the first call and keeps it, so all hovers of the file and the class
  // lookup below share one. It captures locals by reference and must not outlive this call.
  const std::function<std::shared_ptr<const hv::HoverAnalysis>()> analysis_for = [&] {
    if (!analysis) analysis = hv::analyze_for_hover(parsed.tree, text);
    return analysis;
  };
  hv::InheritanceLookup inheritance;
  // Searches this file's own class models only, so a parent declared in another file has no model
  // and the walk up the classes gets nothing for it.
  inheritance.class_model = [&](std::string_view package) -> std::optional<vandrel::semantic::classes::ClassModel> {
    const auto model = analysis_for();
    for (const auto& m : model->model->class_models)
      if (m.name == package) return m;
    return std::nullopt;
  };
  inheritance.has_member = [](std::string_view, std::string_view) { return false; };
  sig::SignatureSources sources;
  sources.tree = &parsed.tree;

  // The handler's two phases; the Markdown, or empty.
  const auto hover = [&](std::size_t offset) -> std::string {
    // Exactly one kind of outcome is held, so at most one branch below applies; an outcome of no
    // known kind ends as an empty string, which the callers treat as no card.
    hv::HoverOutcome outcome = hv::choose_hover(&parsed.tree, text, offset, analysis_for, uri);
    if (auto* card = std::get_if<hv::HoverCard>(&outcome)) return std::move(card->markdown);
    if (auto* request = std::get_if<hv::ModuleRequest>(&outcome)) {
      ++counts.module_cards;
      std::string card = hv::build_module_hover(request->module, modules);
      // The closing `**` of the title is part of the pattern, which ties the match to the head of
      // the card and not to the same sentence quoted in a module's documentation.
      if (card.find("**\n\nNot found in workspace or configured include paths.") != std::string::npos) {
        ++counts.not_found_cards;
        counts.not_found_modules.insert(request->module);
        if (perl.loads(request->module)) {
          ++counts.not_found_but_perl_loads;
          // ADD_FAILURE lets the scan go on to the next position; an ASSERT macro would not
          // compile here, because the lambda returns a string.
          ADD_FAILURE() << path << " at " << offset << ": not-found card for " << request->module
                        << ", which perl -M loads";
        }
      }
      return card;
    }
    if (auto* request = std::get_if<hv::InheritedMethodRequest>(&outcome))
      return hv::build_inherited_method_hover(request->package, request->method, inheritance).value_or("");
    return {};
  };

  const auto line_start_before = [&](std::size_t i) {
    // At i = 0 the subtraction would wrap and rfind would search the whole text, hence the
    // separate case. Starting at i - 1 keeps a newline at i itself from being taken.
    const std::size_t nl = i == 0 ? std::string::npos : text.rfind('\n', i - 1);
    return nl == std::string::npos ? 0 : nl + 1;
  };

  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const char c = text[i];
    const char next = text[i + 1];
    const bool word_start = hover_corpus_word_byte(c) && (i == 0 || !hover_corpus_word_byte(text[i - 1]));
    // In `$$x` the first `$` is followed by no letter and the second has a `$` before it, so
    // neither counts as a variable. `$_` is passed over too, while `$_name` is taken.
    if ((c == '$' || c == '@' || c == '%') && (i == 0 || text[i - 1] != '$') &&
        ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') ||
         (next == '_' && i + 2 < text.size() && hover_corpus_word_byte(text[i + 2])))) {
      std::size_t end = i + 1;
      // A `::` is crossed only if a word byte follows: `$Foo::bar` is taken whole, while `$Foo::`
      // stops after `$Foo`.
      while (end < text.size() && (hover_corpus_word_byte(text[end]) ||
                                   (text[end] == ':' && end + 2 < text.size() && text[end + 1] == ':' &&
                                    hover_corpus_word_byte(text[end + 2]))))
        end += text[end] == ':' ? 2 : 1;
      ++counts.variables;
      const std::string card = hover(i + 1);
      if (card.rfind("**Built-in Function**", 0) == 0 || card.rfind("**Test::More**", 0) == 0) {
        ++counts.function_cards_on_variables;
        ADD_FAILURE() << path << " at " << i << ": function card on " << text.substr(i, end - i);
      }
      const auto declared = card.find("\n**Declared at**: line ");
      if (declared != std::string::npos) {
        ++counts.declared_at_lines;
        // Here 23 is the full length of the marker, so the number starts at the first byte of the
        // substring.
        const std::size_t line = std::stoul(card.substr(declared + 23));
        // The title is `<sigil><name>`.
        const std::size_t tick = card.find('`');
        const std::size_t close = card.find('`', tick + 1);
        // Unlike in the shorter test, the sigil stays, because hover_corpus_line_declares tells
        // `$x` from `@x`. The name comes from the card's title, not from the text under the
        // cursor.
        const std::string shown = card.substr(tick + 1, close - tick - 1);
        if (!hover_corpus_line_declares(text, line, shown)) {
          ++counts.declared_without_declaration;
          ADD_FAILURE() << path << " at " << i << " (" << text.substr(i, end - i) << "): "
                        << card.substr(tick, close - tick + 1) << " declared at line " << line << ": "
                        << hover_corpus_line(text, line);
        }
      }
      // The loop's own ++i then lands on the byte after the name, so no part of it is scanned
      // again as a word.
      i = end - 1;
    } else if (word_start) {
      std::size_t end = i;
      while (end < text.size() && (hover_corpus_word_byte(text[end]) ||
                                   (text[end] == ':' && end + 2 < text.size() && text[end + 1] == ':' &&
                                    hover_corpus_word_byte(text[end + 2]))))
        end += text[end] == ':' ? 2 : 1;
      const std::string_view word(text.data() + i, end - i);
      std::size_t after = end;
      while (after < text.size() && (text[after] == ' ' || text[after] == '\t')) ++after;
      const bool arrow = i >= 2 && text[i - 1] == '>' && text[i - 2] == '-';
      // Recognised by spelling alone: `->name`, `name (` or `&name`. A keyword before a
      // parenthesis, such as `if (`, therefore takes this path as well.
      const bool call = arrow || (after < text.size() && text[after] == '(') || (i > 0 && text[i - 1] == '&');
      // `use`/`no`/`require` first on its line: hover on the module name.
      const std::size_t ls = line_start_before(i);
      const bool statement_head = text.find_first_not_of(" \t", ls) == i;
      // The blank after the keyword and the check for a leading digit leave out `use 5.010;` and
      // quoted file names. `use v5.10;` does pass, since its first byte is a letter.
      if (statement_head && (word == "use" || word == "no" || word == "require") && after < text.size() &&
          after > end && hover_corpus_word_byte(text[after]) && !(text[after] >= '0' && text[after] <= '9')) {
        ++counts.uses;
        (void)hover(after);
      } else if (call && !(word[0] >= '0' && word[0] <= '9')) {
        ++counts.calls;
        (void)hover(i);
      }
      i = end - 1;
    } else if (c == '(' || c == ',') {
      (void)sig::signature_help(text, i + 1, sources);
      ++counts.signature_positions;
    }
  }
}

TEST(HoverCorpus, CpanAndLibrary) {
  const char* list = std::getenv("VANDREL_HOVER_CORPUS_FILES");
  if (!list) GTEST_SKIP() << "set VANDREL_HOVER_CORPUS_FILES to a list of Perl files to run";
  std::vector<std::filesystem::path> files;
  {
    std::ifstream in(list);
    ASSERT_TRUE(in) << "cannot read " << list;
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) files.emplace_back(line);
  }
  // Taken before the library files are appended, so that files.size() - listed gives the library's
  // share in the summary.
  const std::size_t listed = files.size();
  std::size_t stride = 10;
  // strtoul gives 0 for text that is not a number; raising it to 1 keeps the loop below from
  // adding 0 forever.
  if (const char* s = std::getenv("VANDREL_HOVER_CORPUS_STRIDE")) stride = std::max<std::size_t>(1, std::strtoul(s, nullptr, 10));
  auto library = vandrel::test::perl_library_files(VANDREL_PERL_CORPUS);
  // Sorting makes the stride pick the same files whatever order the directories are read in; with
  // 10 these are the entries 0, 10, 20 and so on.
  std::sort(library.begin(), library.end());
  for (std::size_t i = 0; i < library.size(); i += stride) files.push_back(library[i]);

  hv::ModuleLookup modules;
  modules.include_paths = hover_corpus_perl_inc();
  modules.use_system_inc = true;
  // Without this stop, modules would be looked up in no directory at all and the run would fill
  // with false not-found cards.
  ASSERT_FALSE(modules.include_paths.empty()) << "perl gave no @INC";
  // The lambda is stored in `modules` and also captures it by reference, so `modules` must stay
  // alive and in place for as long as the lookup is used.
  modules.resolve = [&](std::string_view module) -> std::optional<std::string> {
    std::string relative;
    for (std::size_t i = 0; i < module.size(); ++i) {
      // `List::Util` becomes `List/Util.pm`: the first colon writes the slash, and the extra ++i
      // steps over the second.
      if (module.substr(i, 2) == "::") {
        relative += '/';
        ++i;
      } else {
        relative += module[i];
      }
    }
    relative += ".pm";
    std::error_code ec;
    // The first directory that has the file wins, in @INC order as in Perl itself. The error_code
    // overload turns an unreadable path into false instead of an exception.
    for (const auto& dir : modules.include_paths)
      if (std::filesystem::is_regular_file(std::filesystem::path(dir) / relative, ec)) return "file://" + dir + "/" + relative;
    return std::nullopt;
  };
  // One object serves all files, so the budget and the remembered answers cover the whole run.
  HoverCorpusPerlLoads perl(1500);
  HoverCorpusCounts counts;
  for (const auto& path : files) hover_corpus_file(path, modules, perl, counts);
  std::printf("hover corpus: %zu files (%zu listed, %zu of the Perl library), %zu variables, %zu calls, %zu uses, "
              "%zu signature positions; %zu Declared-at lines, %zu module cards, %zu not found (%zu modules, %zu asked of perl)\n"
              "bad: %zu function cards on variables, %zu Declared-at lines without a declaration, "
              "%zu not-found cards for modules perl loads\n",
              counts.files, listed, files.size() - listed, counts.variables, counts.calls, counts.uses,
              counts.signature_positions, counts.declared_at_lines, counts.module_cards, counts.not_found_cards,
              counts.not_found_modules.size(), perl.asked(),
              counts.function_cards_on_variables, counts.declared_without_declaration,
              counts.not_found_but_perl_loads);
  if (std::getenv("VANDREL_HOVER_CORPUS_VERBOSE"))
    for (const auto& module : counts.not_found_modules) std::printf("not found: %s\n", module.c_str());
  EXPECT_EQ(counts.function_cards_on_variables, 0u);
  EXPECT_EQ(counts.declared_without_declaration, 0u);
  EXPECT_EQ(counts.not_found_but_perl_loads, 0u);
  // If no file parses, the three zero checks hold trivially; this one then fails the run.
  EXPECT_GT(counts.files, 0u);
}

} // namespace
