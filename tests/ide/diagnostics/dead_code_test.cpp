// Dead code over a real workspace index: a subroutine no file calls is
// reported in its own file, and stops being reported once another file
// calls it; names perl calls itself and exported names never are.
#include "ide/diagnostics/dead_code.hpp"

#include "ide/diagnostics/text_words.hpp"

#include "parser/parse.hpp"
#include "perl/incremental/incremental_state.hpp"
#include "workspace/index/workspace_index.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>

namespace vandrel::ide::diagnostics {
namespace {

constexpr std::string_view kFoo = "file:///ws/lib/Foo.pm";

DiagnosticList dead_in(workspace::WorkspaceIndex& index, std::string_view text) {
  auto outcome = parser::parse(text);
  return detect_dead_code(index, kFoo, text, &outcome.tree);
}

TEST(DeadCodeTest, UnusedSubroutineUntilAnotherFileCallsIt) {
  workspace::WorkspaceIndex index;
  const std::string foo = "package Foo;\nsub unused_sub { 1 }\n1;\n";
  ASSERT_TRUE(index.index_file_with_generation(kFoo, foo, 1));
  auto list = dead_in(index, foo);
  const Diagnostic* sub = nullptr;
  for (const auto& d : list)
    if (d.code == "dead-code-subroutine") sub = &d;
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->message, "Unused subroutine: 'unused_sub'");
  EXPECT_EQ(sub->suggestion, "Remove unused subroutine 'unused_sub'");
  EXPECT_EQ(sub->severity, DiagnosticSeverity::Hint);
  EXPECT_EQ(sub->tags, std::vector<DiagnosticTag>{DiagnosticTag::Unnecessary});
  EXPECT_NE(foo.substr(sub->range.start, sub->range.len()).find("unused_sub"), std::string::npos);

  ASSERT_TRUE(index.index_file_with_generation("file:///ws/bin/run.pl", "use Foo;\nFoo::unused_sub();\n", 1));
  for (const auto& d : dead_in(index, foo)) EXPECT_NE(d.code, "dead-code-subroutine") << d.message;
}

TEST(DeadCodeTest, NamesPerlUsesAndExportsAreNeverDead) {
  workspace::WorkspaceIndex index;
  const std::string foo =
      "package Foo;\nuse Exporter 'import';\nour @ISA;\nour $VERSION = 1;\nour @EXPORT_OK = qw(helper);\n"
      "sub helper { 1 }\nsub DESTROY { }\nsub AUTOLOAD { }\nsub BUILD { }\nsub import { }\n1;\n";
  ASSERT_TRUE(index.index_file_with_generation(kFoo, foo, 1));
  for (const auto& d : dead_in(index, foo)) {
    EXPECT_NE(d.code, "dead-code-subroutine") << d.message;
    EXPECT_NE(d.code, "dead-code-variable") << d.message;
  }
}

// Every sub and package variable perl or an object system reaches by name,
// and beside each a name that differs only in length or first letter,
// which nothing reaches.
TEST(DeadCodeTest, OnlyTheExactNamesPerlUsesAreSpared) {
  struct Case {
    std::string_view declaration;
    std::string_view name;
    bool dead;
  };
  const Case cases[] = {
      {"sub import { }", "import", false},         {"sub imports { }", "imports", true},
      {"sub unimport { }", "unimport", false},     {"sub DESTROY { }", "DESTROY", false},
      {"sub DESTROYED { }", "DESTROYED", true},    {"sub AUTOLOAD { }", "AUTOLOAD", false},
      {"sub BUILD { }", "BUILD", false},           {"sub BUILDARGS { }", "BUILDARGS", false},
      {"sub BUILDER { }", "BUILDER", true},        {"sub DEMOLISH { }", "DEMOLISH", false},
      {"sub CLONE { }", "CLONE", false},           {"sub CLONES { }", "CLONES", true},
      {"sub main { }", "main", false},             {"sub nain { }", "nain", true},
      {"our $VERSION = 1;", "$VERSION", false},   {"our $VERSIONS = 1;", "$VERSIONS", true},
      {"our @EXPORT_FAIL = ();", "@EXPORT_FAIL", false},
      {"our @EXPORT_FAILS = ();", "@EXPORT_FAILS", true},
      {"our $AUTOLOAD;", "$AUTOLOAD", false},      {"our %AUTOLOAD;", "%AUTOLOAD", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.declaration);
    workspace::WorkspaceIndex index;
    const std::string text = "package Foo;\n" + std::string(c.declaration) + "\n1;\n";
    ASSERT_TRUE(index.index_file_with_generation(kFoo, text, 1));
    bool found = false;
    for (const auto& d : dead_in(index, text))
      found = found || d.message.find("'" + std::string(c.name) + "'") != std::string::npos;
    EXPECT_EQ(found, c.dead);
  }
}

// The document may name a sub where the index sees no call: in a string, a
// dispatch table or an interpolation, before or after the sub. Only whole
// words count, and a name shared by two subs is named by each other's
// declaration.
TEST(DeadCodeTest, ASubNamedElsewhereInItsFileIsNotDead) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> dead; // messages of the dead-code-subroutine records
  };
  const std::vector<Case> cases = {
      {"declared only", "package Foo;\nsub lonely { 1 }\n1;\n", {"Unused subroutine: 'lonely'"}},
      {"named in a string before", "package Foo;\nmy %go = (run => 'lonely');\nsub lonely { 1 }\n1;\n", {}},
      {"named in an interpolation after", "package Foo;\nsub lonely { 1 }\nmy $n = \"call lonely\";\n1;\n", {}},
      {"longer and shorter words only",
       "package Foo;\nmy @w = qw(lonely_too lone);\nsub lonely { 1 }\nmy $x = 'xlonely';\n1;\n",
       {"Unused subroutine: 'lonely'"}},
      {"two subs of one name", "package Foo;\nsub twin { 1 }\npackage Bar;\nsub twin { 2 }\n1;\n", {}},
      {"two dead subs", "package Foo;\nsub first { 1 }\nsub second { 2 }\n1;\n",
       {"Unused subroutine: 'first'", "Unused subroutine: 'second'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    workspace::WorkspaceIndex index;
    ASSERT_TRUE(index.index_file_with_generation(kFoo, c.text, 1));
    std::vector<std::string> dead;
    for (const auto& d : dead_in(index, c.text))
      if (d.code == "dead-code-subroutine") dead.push_back(d.message);
    EXPECT_EQ(dead, c.dead);
  }
}

} // namespace
} // namespace vandrel::ide::diagnostics

namespace vandrel::ide::diagnostics {
namespace {

// A memo carried from one version of a document to the next gives the very
// findings a run without it gives, whatever the edit: typing in a comment,
// naming a sub before, inside or after its declaration, renaming it, joining
// and splitting words at the edit's edges, a new sub, edits at either end,
// an unchanged text, a whole new text, and an index still holding an older
// text; the records of the run before, altered, lent as storage.
TEST(DeadCodeTest, AMemoOfTheLastVersionFindsWhatAFreshRunFinds) {
  struct Edit {
    std::string what;
    std::string find;    // the edit starts where this first occurs ("" : at the end)
    std::size_t erase;   // bytes taken away there
    std::string insert;  // and written instead
    bool reindex = true; // false: the index keeps the previous text
    // Given: another file's new text, indexed with the edit.
    std::optional<std::string> other = std::nullopt;
    bool none_dead = false; // every symbol is used somewhere
  };
  const std::string base = "package Foo;\n"
                           "# helper tools\n"
                           "sub alpha { my $value = 1; return $value }\n"
                           "sub beta { 2 }\n"
                           "sub gamma_delta { 3 }\n"
                           "my %table = (x => 1);\n"
                           "1;\n";
  const std::vector<Edit> edits = {
      {"typing in a comment", "tools", 0, "x"},
      {"deleting it again", "xtools", 1, ""},
      {"naming beta in a comment before it", "tools", 0, "beta "},
      {"unnaming it", "beta tools", 5, ""},
      {"naming alpha after it", "1;\n", 0, "alpha();\n"},
      {"a word grows into another", "alpha();", 5, "alphax"},
      {"and back", "alphax();", 6, "alpha"},
      {"renaming a declaration", "sub beta", 8, "sub betas"},
      {"joining two words", "gamma_delta {", 12, "gamma_delta{"},
      {"splitting a word", "gamma_delta{", 6, "gamma delta{"},
      {"restoring it", "gamma delta{", 11, "gamma_delta"},
      {"a call typed in a sub's body", "{ 2 }", 5, "{ gamma_delta() }"},
      {"typed next to it", "gamma_delta() }", 15, "gamma_delta(1) }"},
      {"and taken out", "{ gamma_delta(1) }", 18, "{ 2 }"},
      {"typed in a sub's body, the syntax broken", "return $value }", 15, "return $valu+e }"},
      {"and repaired", "return $valu+e }", 16, "return $value }"},
      {"a string typed naming a sub", "return $value }", 15, "return $value . 'gamma_delta' }"},
      {"and taken out", "return $value . 'gamma_delta' }", 32, "return $value }"},
      {"a new sub", "1;\n", 0, "sub epsilon { 5 }\n"},
      {"an edit at the start", "package", 0, "#\n"},
      {"an edit at the very end names a sub", "", 0, "# gamma_delta\n"},
      {"nothing changes", "", 0, ""},
      {"CRLF line ends", "\n# helper", 1, "\r\n"},
      {"the syntax broken", "sub alpha {", 11, "sub alpha ({"},
      {"and repaired", "sub alpha ({", 12, "sub alpha {"},
      {"the index keeps the old text", "sub alpha", 0, "\n\n", false},
      {"and catches up", "1;\n", 0, ""},
      {"another file calls the only unused sub", "", 0, "", true, "use Foo;\nFoo::betas();\n", true},
      {"an edit while it does", "tools", 0, "y", true, std::nullopt, true},
      {"a sub body typed in while it does", "{ 3 }", 5, "{ 33 }", true, std::nullopt, true},
      {"and stops calling it", "", 0, "", true, "use Foo;\n1;\n"},
      {"a sub body typed in after it stopped", "{ 33 }", 6, "{ 3 }"},
      {"another file calls a sub not declared yet", "", 0, "", true, "use Foo;\nFoo::beta();\n"},
      {"the sub renamed to the called name", "sub betas", 9, "sub beta", true, std::nullopt, true},
      {"and back", "sub beta", 8, "sub betas"},
      {"no subs at all", "package", std::string::npos, "package Bar;\n1;\n"},
      {"subs again", "package", std::string::npos, base},
  };
  workspace::WorkspaceIndex index;
  std::string text = base;
  std::uint32_t generation = 1;
  ASSERT_TRUE(index.index_file_with_generation(kFoo, text, generation));
  DeadCodeMemo memo;
  DiagnosticList spare;
  // A second memo fed as the server feeds it: the text shared, and the
  // bytes it shares with the last one told by the words' counts, which see
  // every text while this memo skips some (then its text is not theirs
  // and it compares the texts itself).
  DeadCodeMemo known_memo;
  TextWords words;
  std::size_t step = 0;
  auto outcome = parser::parse(text);
  EXPECT_EQ(detect_dead_code(index, kFoo, text, &outcome.tree, nullptr, &memo),
            detect_dead_code(index, kFoo, text, &outcome.tree));
  for (const Edit& e : edits) {
    const std::size_t at = e.find.empty() ? text.size() : text.find(e.find);
    ASSERT_NE(at, std::string::npos) << e.what;
    text.replace(at, std::min(e.erase, text.size() - at), e.insert);
    if (e.reindex) {
      ASSERT_TRUE(index.index_file_with_generation(kFoo, text, ++generation)) << e.what;
    }
    if (e.other) {
      ASSERT_TRUE(index.index_file_with_generation("file:///ws/lib/Bar.pm", *e.other, ++generation)) << e.what;
    }
    outcome = parser::parse(text);
    const DiagnosticList fresh = detect_dead_code(index, kFoo, text, &outcome.tree);
    // The last run's records, every field of every other one other than it
    // was, are the storage of this run's: nothing of what they held may
    // show.
    for (std::size_t i = 0; i < spare.size(); i += 2) {
      Diagnostic& d = spare[i];
      d.message += " (stale)";
      d.code = "stale-code";
      d.severity = DiagnosticSeverity::Error;
      d.tags.push_back(DiagnosticTag::Deprecated);
      d.suggestion.reset();
      d.related_codes.push_back("PL102");
      d.related_information.push_back({"stale", {0, 1}});
    }
    const DiagnosticList with_memo = detect_dead_code(index, kFoo, text, &outcome.tree, nullptr, &memo, &spare);
    EXPECT_EQ(with_memo, fresh) << e.what;
    spare = with_memo;
    const auto shared = std::make_shared<const std::string>(text);
    words.update(shared);
    if (++step % 5 != 3) {
      const auto& ends = words.last_ends();
      const KnownText known{shared, ends.since, ends.prefix, ends.suffix};
      EXPECT_EQ(detect_dead_code(index, kFoo, *shared, &outcome.tree, nullptr, &known_memo, nullptr, &known), fresh)
          << e.what << " (text shared)";
    }
    EXPECT_EQ(fresh.empty(), e.none_dead) << e.what;
    // The uses another file adds and takes away show.
    const bool betas_unused = std::any_of(fresh.begin(), fresh.end(), [](const Diagnostic& d) {
      return d.message == "Unused subroutine: 'betas'";
    });
    const bool beta_unused = std::any_of(fresh.begin(), fresh.end(), [](const Diagnostic& d) {
      return d.message == "Unused subroutine: 'beta'";
    });
    if (e.what == "an edit while it does" || e.what == "the sub renamed to the called name") {
      EXPECT_FALSE(betas_unused || beta_unused) << e.what;
    }
    if (e.what == "and stops calling it" || e.what == "another file calls a sub not declared yet") {
      EXPECT_TRUE(betas_unused) << e.what;
    }
  }
}

} // namespace
} // namespace vandrel::ide::diagnostics
