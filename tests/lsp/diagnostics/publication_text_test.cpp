// The pushed set written straight to text is, byte for byte, what building
// each item's JSON value and dumping the params writes: every optional
// member present or absent, escapes, non-ASCII text and bytes that are not
// UTF-8.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lsp/diagnostics/publication_text.hpp"
#include "lsp/diagnostics/pull_diagnostics.hpp"
#include "lsp/protocol/pull_diagnostics.hpp"
#include "support/core_fixture.hpp"

namespace {

using nlohmann::json;
namespace p = vandrel::lsp::protocol;

std::string publication_through_values(const std::string& uri, std::int32_t version, const std::vector<p::LspDiagnostic>& items) {
  json diagnostics = json::array();
  for (const auto& d : items) diagnostics.push_back(p::to_json(d, false));
  const json params = {{"uri", uri}, {"version", version}, {"diagnostics", std::move(diagnostics)}};
  return params.dump(-1, ' ', false, json::error_handler_t::replace);
}

p::LspDiagnostic unplaced_item(std::string message) {
  p::LspDiagnostic d;
  d.range = {{3, 4}, {3, 9}};
  d.message = std::move(message);
  return d;
}

TEST(PublicationText, EqualsTheDumpedValues) {
  std::vector<p::LspDiagnostic> items;
  items.push_back(unplaced_item("plain"));
  {
    // Every member, as a finding with folded restatements carries them.
    p::LspDiagnostic d = unplaced_item("Unused variable 'x'");
    d.range = {{0, 0}, {120000, 4294967295u}};
    d.severity = 2;
    d.code = "PL102";
    d.source = "vandrel";
    d.tags = std::vector<int>{1, 2};
    d.related_information = std::vector<p::RelatedInformation>{
        {"file:///a%20b/c.pm", {{1, 2}, {1, 3}}, "declared here"}, {"file:///d.pm", {{0, 0}, {0, 0}}, ""}};
    p::DiagnosticData data;
    data.code = "PL102";
    data.category = "Variables";
    data.fixable = true;
    data.tags = {"Unnecessary", "Deprecated"};
    data.suppression_key = "PL102:x";
    data.explanation = "A variable that is never read.";
    data.message_markup = "Unused variable `x`";
    data.related_codes = {"native.variables.unused", "Variables::ProhibitUnusedVariables"};
    d.data = std::move(data);
    items.push_back(std::move(d));
  }
  {
    // Data with only its required members; empty lists.
    p::LspDiagnostic d = unplaced_item("dead");
    d.severity = 4;
    d.code = "dead-code-subroutine";
    d.tags = std::vector<int>{};
    d.related_information = std::vector<p::RelatedInformation>{};
    d.data = p::DiagnosticData{"dead-code-subroutine", "Other", false, {}, {}, {}, {}, {}};
    items.push_back(std::move(d));
  }
  // Texts the library escapes or repairs.
  const std::vector<std::string> messages = {
      "quote \" and backslash \\", "tab\tnewline\nreturn\rform\fback\b", std::string("nul \0 and \x1f", 13),
        "delete \x7f", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "broken \xff\xfe utf-8 \xc3", "</script>/"};
  for (const std::string& message : messages) {
    p::LspDiagnostic d = unplaced_item(message);
    d.code = message;
    d.source = message;
    items.push_back(std::move(d));
  }
  for (const std::string uri : {"file:///w/Keystroke.pm", "file:///w/\xc3\xa9t\xc3\xa9 \"q\".pm"}) {
    for (const std::int32_t version : {0, 7, -1, 2147483647}) {
      EXPECT_EQ(vandrel::lsp::publication_params_text(uri, version, items), publication_through_values(uri, version, items));
      EXPECT_EQ(vandrel::lsp::publication_params_text(uri, version, {}), publication_through_values(uri, version, {}));
    }
  }
}

// A document's findings written without a record each are the very text
// the records write: real findings of a file (parse error, lints, unused
// names, critic findings) and, added to them, findings with every shape a
// record takes: no code, related places, both tags, codes of each source
// and category, texts to escape, places after non-ASCII text.
TEST(PublicationText, FindingsWrittenDirectlyEqualTheirRecords) {
  namespace dx = vandrel::ide::diagnostics;
  const std::string source = "--- a.pl\n"
                             "use strict;\n"
                             "my $caf\xc3\xa9 = '\xe2\x82\xac\xf0\x9f\x98\x80';\n"
                             "sub unused { my $x; return }\n"
                             "open(FH, \"ls |\");\n"
                             "print qx(ls);\n"
                             "my @a = (1, 2;\n";
  vandrel::test::CoreWorkspace ws(source);
  const std::string uri = ws.uri("a.pl");
  auto answer = ws.core().pull_diagnostics({uri, std::nullopt});
  ASSERT_EQ(answer.kind, vandrel::server::PulledDiagnostics::Kind::Full);
  vandrel::server::DocumentFindings findings = std::move(answer.findings);
  ASSERT_TRUE(findings.doc && findings.doc->ast);
  EXPECT_FALSE(findings.parse_errors.empty());
  EXPECT_FALSE(findings.native_list().empty());
  EXPECT_FALSE(findings.native_critic.empty());

  const std::size_t size = findings.doc->text.size();
  const std::size_t euro = findings.doc->text.find('\xe2');
  const auto add = [](dx::DiagnosticList& to, std::size_t start, std::size_t end, std::optional<std::string> code,
                      std::string message, std::vector<dx::DiagnosticTag> tags = {}) {
    dx::Diagnostic d;
    d.range = {start, end};
    d.severity = dx::DiagnosticSeverity::Hint;
    d.code = std::move(code);
    d.message = std::move(message);
    d.tags = std::move(tags);
    to.push_back(std::move(d));
    return &to.back();
  };
  add(findings.own_native(), euro, euro + 7, std::nullopt, "no code, after multi-byte text");
  add(findings.own_native(), 0, size, "dead-code-subroutine", "Unused subroutine: 'x'",
      {dx::DiagnosticTag::Unnecessary, dx::DiagnosticTag::Deprecated});
  add(findings.own_native(), 5, 2, "PL102", "reversed range, quote \" tab\t nul " + std::string(1, '\0') + " bad \xff",
      {dx::DiagnosticTag::Deprecated});
  add(findings.own_native(), size, size, "native.common.unreachable_code", "at the very end");
  add(findings.own_native(), 3, 4, "Variables::ProhibitUnusedVariables", "a policy name");
  add(findings.own_native(), 3, 4, "\xc3\xa9\"", "an odd code");
  dx::Diagnostic* related = add(findings.own_native(), 1, 3, "PL300", "Duplicate subroutine");
  related->related_information.push_back({"first here", {euro, euro + 3}});
  related->related_information.push_back({"and \"here\"", {size, 0}});
  related->related_codes = {"dead-code-variable"};
  add(findings.builtin_critic, 0, 3, "BuiltinFunctions::ProhibitStringyEval", "built-in policy");
  add(findings.external, 4, 9, "InputOutput::ProhibitTwoArgOpen", "perlcritic's");

  for (const std::int32_t version : {0, 12}) {
    const std::string records =
        vandrel::lsp::publication_params_text(uri, version, vandrel::lsp::document_diagnostic_items(findings, uri, false));
    EXPECT_EQ(*vandrel::lsp::document_publication_text(findings, uri, version), records);
  }
}

// A set written from the last one's text (findings that read the same
// copied, their ranges written anew) is byte for byte the set written
// afresh: after lines added above every finding, a finding's message
// changed, one gone, one new, a finding with related places, and from a
// last set of another text altogether.
TEST(PublicationText, SetWrittenFromTheLastOneEqualsOneWrittenAfresh) {
  const auto findings_of = [](const std::string& text) {
    vandrel::test::CoreWorkspace ws("--- a.pl\n" + text);
    auto answer = ws.core().pull_diagnostics({ws.uri("a.pl"), std::nullopt});
    EXPECT_EQ(answer.kind, vandrel::server::PulledDiagnostics::Kind::Full);
    return std::move(answer.findings);
  };
  const std::string subs = "sub one { my $x; return }\nsub two { my $y; return }\nsub three { return }\n"
                           "sub three { return 3 }\nopen(FH, \"ls |\");\n";
  const std::vector<std::string> texts = {
      "use strict;\n" + subs,
      "use strict;\n# moved\n\n" + subs,
      "use strict;\n# moved\n\n" + subs + "sub four { my $z; return }\n",
      "use strict;\nsub uno { my $x; return }\nsub three { return }\nopen(FH, \"ls |\");\n",
      "use strict;\nmy @a = (1, 2;\n" + subs,
      "print 1;\n",
  };
  const std::string uri = vandrel::test::CoreWorkspace("--- a.pl\n1;\n").uri("a.pl");
  std::shared_ptr<const vandrel::lsp::PublishedFindings> last;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    const auto findings = findings_of(texts[i]);
    ASSERT_TRUE(findings.doc && findings.doc->ast);
    std::shared_ptr<const vandrel::lsp::PublishedFindings> written;
    const std::string afresh = *vandrel::lsp::document_publication_text(findings, uri, 3);
    EXPECT_EQ(*vandrel::lsp::document_publication_text(findings, uri, 3, last.get(), &written), afresh);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written->text, afresh);
    EXPECT_EQ(written->items.size(), findings.native_list().size());
    // Written from itself, every finding without related places is copied.
    EXPECT_EQ(*vandrel::lsp::document_publication_text(findings, uri, 3, written.get()), afresh);
    last = written;
  }
}

// One open document edited version by version, its findings made with what
// the last run kept (dead code's word sites, the statements found clean)
// and its set written from the last set, against a core that meets each
// text for the first time: the same findings, and byte for byte the same
// set. The edits type in a comment and inside a sub, move lines, take away
// the last use of a sub in this file and add and remove one in another
// open file, rename, add and remove subs and a package, break and repair
// the syntax, edit both ends, and turn the line ends to CRLF.
TEST(PublicationText, AnEditedDocumentsSetsEqualThoseOfAFreshCore) {
  using vandrel::test::CoreWorkspace;
  using vandrel::test::FileBlocks;
  const std::string foo_path = "lib/Foo.pm";
  const std::string run_path = "bin/run.pl";
  const std::string base = "package Foo;\nuse strict;\n# helpers\n"
                           "sub alpha { my $v = 1; return $v }\n"
                           "sub beta { return 2 }\n"
                           "sub gamma { return beta() }\n"
                           "1;\n";
  const std::string run_base = "use Foo;\nprint 1;\n";
  struct Edit {
    std::string what;
    bool other_file; // the edit is to run.pl
    std::string find; // where the edit starts ("": at the end)
    std::size_t erase;
    std::string insert;
  };
  const std::vector<Edit> edits = {
      {"typing in a comment", false, "helpers", 7, "helpersx"},
      {"typing inside a sub", false, "return 2", 8, "return 22"},
      {"lines added above the subs", false, "# helpers", 0, "\n\n"},
      {"the last use of beta in this file goes", false, "return beta()", 13, "return 3"},
      {"another open file calls beta, between two unused subs", true, "print 1;", 8, "Foo::beta();"},
      {"and stops", true, "Foo::beta();", 12, "print 1;"},
      {"renaming a sub", false, "sub beta", 8, "sub betty"},
      {"a new sub", false, "1;\n", 0, "sub delta { 4 }\n"},
      {"a sub removed", false, "sub delta { 4 }\n", 16, ""},
      {"a new package with a sub", false, "1;\n", 0, "package Bar;\nsub epsilon { 5 }\n"},
      {"the syntax broken", false, "return 22", 9, "return 22 +"},
      {"and repaired", false, "return 22 +", 11, "return 22"},
      {"an edit at the start", false, "package Foo", 0, "#!/usr/bin/perl\n"},
      {"an edit at the end", false, "", 0, "# end\n"},
      {"no change", false, "", 0, ""},
  };
  const auto crlf = [](const std::string& text) {
    std::string out;
    for (const char c : text) {
      if (c == '\n') out += '\r';
      out += c;
    }
    return out;
  };
  CoreWorkspace ws(FileBlocks::of({{foo_path, base}, {run_path, run_base}}), {foo_path, run_path});
  const std::string uri = ws.uri(foo_path);
  std::string foo = base;
  std::string run = run_base;
  std::int32_t version = 1;
  std::shared_ptr<const vandrel::lsp::PublishedFindings> last;
  const auto change = [&](const std::string& path, const std::string& text) {
    vandrel::documents::ChangeRequest request{ws.uri(path), ++version,
                                              std::vector<vandrel::documents::ContentChange>{{std::nullopt, text}}};
    auto outcome = ws.core().did_change(request);
    ws.core().settle_change(ws.uri(path), std::move(outcome));
    ws.core().settle_index_jobs();
  };
  const auto check = [&](const std::string& what) -> std::string {
    SCOPED_TRACE(what);
    const auto doc = ws.core().snapshot(uri);
    EXPECT_TRUE(doc && doc->ast);
    if (!doc || !doc->ast) return {};
    const auto findings = ws.core().document_findings(uri, doc, {});
    CoreWorkspace fresh(FileBlocks::of({{foo_path, foo}, {run_path, run}}), {foo_path, run_path});
    const auto fresh_findings = fresh.core().document_findings(uri, fresh.core().snapshot(uri), {});
    EXPECT_EQ(findings.native_list(), fresh_findings.native_list());
    EXPECT_EQ(findings.dead_code_key, fresh_findings.dead_code_key);
    std::shared_ptr<const vandrel::lsp::PublishedFindings> written;
    EXPECT_EQ(*vandrel::lsp::document_publication_text(findings, uri, 7, last.get(), &written),
              *vandrel::lsp::document_publication_text(fresh_findings, uri, 7));
    last = written;
    return fresh_findings.dead_code_key;
  };
  bool any_dead = false;
  check("as opened");
  for (const Edit& e : edits) {
    std::string& text = e.other_file ? run : foo;
    const std::size_t at = e.find.empty() ? text.size() : text.find(e.find);
    ASSERT_NE(at, std::string::npos) << e.what;
    text.replace(at, e.erase, e.insert);
    change(e.other_file ? run_path : foo_path, text);
    any_dead = !check(e.what).empty() || any_dead;
  }
  foo = crlf(foo);
  change(foo_path, foo);
  check("line ends turned to CRLF");
  foo.replace(foo.find("helpersx"), 8, "helpers");
  change(foo_path, foo);
  check("typing in a CRLF comment");
  EXPECT_TRUE(any_dead) << "the edits meet dead code";
}

// While the index still holds an older text of the document (its job not
// run, or the wait for it ran out), the older declarations would place an
// unused sub where it no longer is: dead code says nothing until the index
// holds this text, then says it where the sub is.
TEST(PublicationText, DeadCodeWaitsForTheIndexToHoldTheText) {
  using vandrel::test::CoreWorkspace;
  using vandrel::test::FileBlocks;
  auto options = CoreWorkspace::options();
  // The change's index job waits for the caller, as a server runs it after
  // publishing.
  options.follow_up_after_publish = true;
  CoreWorkspace ws(FileBlocks::of({{"lib/Foo.pm", "package Foo;\nsub lonely { 1 }\n1;\n"}}), std::move(options),
                   {"lib/Foo.pm"});
  const std::string uri = ws.uri("lib/Foo.pm");
  const auto dead = [](const vandrel::server::DocumentFindings& findings) {
    std::vector<std::string> out;
    for (const auto& d : findings.native_list())
      if (d.code == "dead-code-subroutine")
        out.push_back(d.message + " at " + findings.doc->text.substr(d.range.start, d.range.len()));
    return out;
  };
  const std::string moved = "package Foo;\n\n\n\nsub lonely { 1 }\n1;\n";
  auto outcome = ws.core().did_change({uri, 2, std::vector<vandrel::documents::ContentChange>{{std::nullopt, moved}}});
  const auto before = ws.core().document_findings(uri, ws.core().snapshot(uri), {});
  EXPECT_FALSE(before.dead_code_settled);
  EXPECT_EQ(dead(before), std::vector<std::string>{});
  ws.core().settle_change(uri, std::move(outcome));
  ws.core().settle_index_jobs();
  const auto after = ws.core().document_findings(uri, ws.core().snapshot(uri), {});
  EXPECT_TRUE(after.dead_code_settled);
  EXPECT_EQ(dead(after), std::vector<std::string>{"Unused subroutine: 'lonely' at sub lonely { 1 }"});
}

} // namespace
