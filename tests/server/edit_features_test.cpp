// The core's editing calls with no protocol in between: code actions placed
// in protocol positions (the diagnostic a fix answers attached, the ones to
// explain picked by the range), the pragma insertion resolve uses, rename's
// receipt label, the file-rename warning reaching the user, and where a
// generated test may go.
#include "server/core.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/store/config_store.hpp"
#include "server/features/code_actions.hpp"
#include "server/features/diagnostics.hpp"
#include "server/features/rename.hpp"
#include "support/core_fixture.hpp"
#include "support/temp_dir.hpp"

namespace vandrel::server {
namespace {

using test::CoreWorkspace;

std::string at(const base::WireRange& r) {
  return std::to_string(r.start.line) + ":" + std::to_string(r.start.character) + "-" + std::to_string(r.end.line) +
         ":" + std::to_string(r.end.character);
}

const PlacedCodeAction* titled(const CodeActionAnswer& answer, std::string_view title) {
  const auto it = std::find_if(answer.actions.begin(), answer.actions.end(),
                               [&](const PlacedCodeAction& a) { return a.title == title; });
  return it == answer.actions.end() ? nullptr : &*it;
}

TEST(CoreCodeActions, FixesArePlacedAndCarryTheDiagnosticTheyAnswer) {
  // perl: Global symbol "$count" requires explicit package name.
  CoreWorkspace ws("--- count.pl\nuse strict;\nprint $count;\n");
  const auto answer = ws.core().code_actions({ws.uri("count.pl"), {{1, 6}, {1, 12}}, {}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->version, 1);
  const auto* declare = titled(*answer, "Declare '$count' with 'my'");
  ASSERT_NE(declare, nullptr);
  ASSERT_EQ(declare->edits.size(), 1u);
  EXPECT_EQ(at(declare->edits[0].range), "1:0-1:0");
  EXPECT_EQ(declare->edits[0].new_text, "my $count;\n");
  ASSERT_TRUE(declare->diagnostic);
  EXPECT_EQ(declare->diagnostic->code, "PL103");
  EXPECT_EQ(at(declare->diagnostic->range), "1:6-1:12");
  EXPECT_TRUE(answer->explained.empty());

  EXPECT_FALSE(ws.core().code_actions({ws.uri("other.pl"), {}, {}})) << "a document not open has no answer";
}

// Everything an answer shows, in order, as one text.
std::string shown(const CodeActionAnswer& answer) {
  std::string out;
  for (const auto& d : answer.explained) out += "explain " + d.code + " " + at(d.range) + "\n";
  for (const auto& a : answer.actions) {
    out += a.title + " [" + a.answers + "]";
    if (a.diagnostic) out += " for " + a.diagnostic->code + " " + at(a.diagnostic->range) + " " + a.diagnostic->message;
    for (const auto& e : a.edits) out += " | " + at(e.range) + " " + e.new_text;
    out += "\n";
  }
  return out;
}

TEST(CoreCodeActions, AfterTheDiagnosticsRanTheAnswerIsTheOneMadeFromScratch) {
  // Once the diagnostics of a version are out, code actions read them
  // rather than making them again; what they offer must not change.
  // perl -c: "$count" and "$t" undeclared under strict, FOO a bareword.
  const std::string text = "use strict;\nmy $unused = 1;\nprint $count;\nmy $x = FOO;\nopen(FH, $file);\n"
                           "printf(\"%s %s\\n\", $x);\nsub f { return; print 1 }\n";
  const std::vector<base::WireRange> ranges = {{{0, 0}, {0, 0}}, {{1, 4}, {1, 4}}, {{2, 6}, {2, 12}},
                                               {{3, 9}, {3, 9}}, {{4, 0}, {4, 16}}, {{5, 0}, {5, 25}},
                                               {{6, 18}, {6, 25}}};
  CoreWorkspace fresh("--- a.pl\n" + text);
  CoreWorkspace published("--- a.pl\n" + text);
  const auto pulled = published.core().pull_diagnostics({published.uri("a.pl"), std::nullopt, {}});
  ASSERT_EQ(pulled.kind, PulledDiagnostics::Kind::Full);
  for (const auto& range : ranges) {
    const auto before = fresh.core().code_actions({fresh.uri("a.pl"), range, {}});
    const auto after = published.core().code_actions({published.uri("a.pl"), range, {}});
    ASSERT_TRUE(before && after);
    EXPECT_FALSE(shown(*before).empty()) << at(range);
    EXPECT_EQ(shown(*after), shown(*before)) << at(range);
  }
}

TEST(CoreCodeActions, OnlyADiagnosticTheRangeTouchesIsExplained) {
  // perl: Bareword "FOO" not allowed while "strict subs" in use (at 2:8-2:11).
  CoreWorkspace ws("--- word.pl\nuse strict;\nuse warnings;\nmy $x = FOO;\nprint $x;\n");
  const struct {
    base::WireRange range;
    bool explained;
  } cases[] = {
      {{{2, 9}, {2, 9}}, true},   // the cursor inside the word
      {{{2, 11}, {2, 11}}, true}, // just after it
      {{{2, 2}, {2, 8}}, false},  // a range that ends where it starts
      {{{3, 9}, {2, 9}}, true},   // a range sent backwards
      {{{0, 0}, {0, 0}}, false},
  };
  for (const auto& c : cases) {
    const auto answer = ws.core().code_actions({ws.uri("word.pl"), c.range, {}});
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->explained.size(), c.explained ? 1u : 0u) << at(c.range);
    if (c.explained) {
      EXPECT_EQ(answer->explained[0].code, "PL109");
      EXPECT_EQ(at(answer->explained[0].range), "2:8-2:11");
    }
  }
}

TEST(CoreCodeActions, AnEditorDiagnosticJoinsTheListInOrderedBytes) {
  // The editor sends its range backwards; it is put in order, and placed
  // back in positions when the range asked about touches it.
  CoreWorkspace ws("--- plain.pl\nuse strict;\nuse warnings;\nprint 1;\n");
  const EditorDiagnostic sent{{{2, 8}, {2, 0}}, "PL701", "From the editor", ide::diagnostics::DiagnosticSeverity::Information};
  const auto answer = ws.core().code_actions({ws.uri("plain.pl"), {{2, 3}, {2, 3}}, {sent}});
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->explained.size(), 1u);
  const auto& d = answer->explained[0];
  EXPECT_EQ(at(d.range), "2:0-2:8");
  EXPECT_EQ(d.code, "PL701");
  EXPECT_EQ(d.message, "From the editor");
  EXPECT_EQ(d.severity, 3);

  const auto elsewhere = ws.core().code_actions({ws.uri("plain.pl"), {{0, 0}, {0, 3}}, {sent}});
  ASSERT_TRUE(elsewhere);
  EXPECT_TRUE(elsewhere->explained.empty());
}

TEST(CoreCodeActions, WithoutATreeOnlyWarningsAreOffered) {
  CoreOptions options;
  options.max_parse_bytes = 8; // every text below is stored unparsed
  options.config = std::make_shared<config::ConfigStore>([] { return config::Environment{}; });
  Core core(std::move(options));
  core.did_open({"file:///w/big.pl", "#!/usr/bin/perl\nprint 1;\n", 3, "perl"});
  core.did_open({"file:///w/warned.pl", "use warnings;\nprint 1;\n", 1, "perl"});
  ASSERT_TRUE(core.snapshot("file:///w/big.pl"));
  ASSERT_FALSE(core.snapshot("file:///w/big.pl")->ast);

  const auto answer = core.code_actions({"file:///w/big.pl", {}, {}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->version, 3);
  ASSERT_EQ(answer->actions.size(), 1u);
  const auto& add = answer->actions[0];
  EXPECT_EQ(add.title, "Add use warnings;");
  EXPECT_FALSE(add.preferred);
  ASSERT_EQ(add.edits.size(), 1u);
  EXPECT_EQ(at(add.edits[0].range), "1:0-1:0") << "after the shebang line";
  EXPECT_EQ(add.edits[0].new_text, "use warnings;\n");

  const auto warned = core.code_actions({"file:///w/warned.pl", {}, {}});
  ASSERT_TRUE(warned);
  EXPECT_TRUE(warned->actions.empty());
}

TEST(CoreCodeActions, PragmaInsertionGoesWhereThePragmaFixesGo) {
  CoreWorkspace ws("--- a.pl\n#!/usr/bin/perl\nprint 1;\n--- b.pl\npackage B;\nprint 1;\n");
  const struct {
    const char* path;
    const char* range;
    const char* text;
  } cases[] = {
      {"a.pl", "1:0-1:0", "use strict;\n"}, // after the shebang line
      {"b.pl", "1:0-1:0", "use strict;\n"}, // after the package statement
  };
  for (const auto& c : cases) {
    const auto edit = ws.core().pragma_insertion(ws.uri(c.path), "use strict;");
    ASSERT_TRUE(edit) << c.path;
    EXPECT_EQ(at(edit->range), c.range) << c.path;
    EXPECT_EQ(edit->new_text, c.text) << c.path;
  }
  EXPECT_FALSE(ws.core().pragma_insertion(ws.uri("c.pl"), "use strict;"));
}

TEST(CoreRename, TheReceiptLabelFollowsTheOutcome) {
  CoreWorkspace ws("--- r.pl\nmy $co<|>unt = 1;\nprint $count;\n");
  const struct {
    const char* new_name;
    ide::rename::RenameStatus status;
    const char* fallback;
  } cases[] = {
      {"$total", ide::rename::RenameStatus::Edits, "none"},
      {"1bad", ide::rename::RenameStatus::InvalidTarget, "no_edit"},
  };
  for (const auto& c : cases) {
    const auto answer = ws.core().rename({ws.at_cursor(), c.new_name}, base::CancelToken::create());
    ASSERT_TRUE(answer) << answer.error().message;
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(answer->value().outcome.status, c.status) << c.new_name;
    EXPECT_EQ(answer->value().fallback_state, c.fallback) << c.new_name;
  }
}

TEST(CoreRename, ANamedPackagesSubWaitsForTheIndexAndIsNeverRenamedInOneFileAlone) {
  // Another file calls `Foo::bar`: an edit of this file alone would leave
  // that call to a sub that no longer exists. While the index is not ready
  // the request is refused with its state; a lexical needs no index.
  const char* files = "--- lib/Foo.pm\npackage Foo;\nsub b<|>ar { 1 }\nbar();\n1;\n--- bin/x.pl\nuse Foo;\nFoo::bar();\n";
  const struct {
    const char* state;
    const char* message;
  } cases[] = {
      {"indexing",
       "Workspace rename refused: the workspace index is not ready (index building (indexing files))"},
      {"degraded", "Workspace rename refused: the workspace index is not ready (index degraded (parse storm))"},
  };
  for (const auto& c : cases) {
    CoreWorkspace ws(files);
    auto& coordinator = *ws.core().index_coordinator();
    if (std::string_view(c.state) == "indexing") {
      coordinator.begin_indexing(10); // never finishes: the wait ends, the state is judged after it
    } else {
      coordinator.transition_to_degraded(workspace::ParseStorm{100});
    }
    const auto answer = ws.core().rename({ws.at_cursor(), "baz"}, base::CancelToken::create());
    ASSERT_TRUE(answer && answer->has_value()) << c.state;
    const auto& o = answer->value().outcome;
    EXPECT_EQ(o.status, ide::rename::RenameStatus::IndexNotReady) << c.state;
    EXPECT_EQ(o.message, c.message) << c.state;
    EXPECT_TRUE(o.files.empty()) << c.state;
    EXPECT_EQ(answer->value().fallback_state, "workspace_index") << c.state;
  }
  CoreWorkspace lexical("--- a.pl\nmy $co<|>unt = 1;\nprint $count;\n");
  lexical.core().index_coordinator()->transition_to_degraded(workspace::ParseStorm{100});
  const auto answer = lexical.core().rename({lexical.at_cursor(), "total"}, base::CancelToken::create());
  ASSERT_TRUE(answer && answer->has_value());
  EXPECT_EQ(answer->value().outcome.status, ide::rename::RenameStatus::Edits);
  EXPECT_EQ(answer->value().outcome.edit_count(), 2u);
}

TEST(CoreRename, AFileRenameWarnsOfOpenDocumentsItLeavesNamingTheModule) {
  CoreWorkspace ws(R"(--- lib/Greeter.pm
package Greeter;
1;
--- bin/run.pl
use lib 'lib';
use Greeter;
--- notes.pl
my $name = "Greeter";
)");
  std::vector<std::pair<int, std::string>> shown;
  CoreCallbacks callbacks;
  callbacks.show_message = [&](int type, const std::string& text) { shown.emplace_back(type, text); };
  ws.core().set_callbacks(std::move(callbacks));

  const auto plan = ws.core().plan_file_renames({{ws.uri("lib/Greeter.pm"), ws.uri("lib/Hello.pm")}});
  EXPECT_TRUE(plan.changes.count(ws.uri("bin/run.pl")));
  ASSERT_EQ(plan.warnings.size(), 1u);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, 2);
  EXPECT_EQ(shown[0].second, plan.warnings[0]);
  EXPECT_NE(shown[0].second.find("'Greeter'"), std::string::npos) << shown[0].second;
}

TEST(CoreCodeActions, AGeneratedTestGoesUnderTheDeepestFolderAndNeverOverAFile) {
  test_support::TempDir dir;
  dir.write("outer/inner/lib/Foo.pm");
  dir.write("outer/inner/t/taken.t");
  CoreWorkspace ws("--- x.pl\n1;\n");
  ws.core().config()->with_folders([&](auto& folders) {
    folders.push_back(config::WorkspaceFolderState::make(dir.uri() + "/outer"));
    folders.push_back(config::WorkspaceFolderState::make(dir.uri() + "/outer/inner"));
  });
  const std::string file = dir.uri() + "/outer/inner/lib/Foo.pm";
  const auto made = generated_test_uri(ws.core(), file, "greet");
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made.value(), dir.uri() + "/outer/inner/t/greet.t");

  const struct {
    std::string uri;
    std::string stem;
    std::string refusal;
  } refusals[] = {
      {"untitled:Untitled-1", "greet", "Invalid argument: uri is not a file"},
      {dir.uri() + "/elsewhere/Foo.pm", "greet", "the document is in no workspace folder"},
      {file, "taken", (dir.path() / "outer/inner/t/taken.t").string() + " exists already"},
  };
  for (const auto& r : refusals) {
    const auto refused = generated_test_uri(ws.core(), r.uri, r.stem);
    ASSERT_FALSE(refused) << r.uri;
    EXPECT_EQ(refused.error(), r.refusal);
  }
}

TEST(CoreCodeActions, ADocumentNumberNamesTheURIAsSpelledUntilForgotten) {
  // Numbers are shared by the process: only their relations are checked.
  const std::string spelled = "file:///w/lib/Caf%C3%A9.pm";
  const std::uint32_t key = code_action_document_key(spelled);
  EXPECT_NE(key, 0u);
  EXPECT_EQ(code_action_document_key(spelled), key) << "asked again, the same number";
  EXPECT_EQ(code_action_document_uri(key), spelled);
  const std::uint32_t other = code_action_document_key("file:///w/lib/Caf\xC3\xA9.pm");
  EXPECT_NE(other, key) << "another spelling is another document to the client";
  EXPECT_FALSE(code_action_document_uri(other + 1)) << "a number not given yet";

  // Past the bound the oldest is forgotten; its number is never given again.
  for (int i = 0; i < 5000; ++i) code_action_document_key("file:///w/many/" + std::to_string(i) + ".pm");
  EXPECT_FALSE(code_action_document_uri(key));
  const std::uint32_t again = code_action_document_key(spelled);
  EXPECT_GT(again, key);
  EXPECT_EQ(code_action_document_uri(again), spelled);
}

} // namespace
} // namespace vandrel::server
