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
    EXPECT_EQ(vandrel::lsp::document_publication_text(findings, uri, version), records);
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
    const std::string afresh = vandrel::lsp::document_publication_text(findings, uri, 3);
    EXPECT_EQ(vandrel::lsp::document_publication_text(findings, uri, 3, last.get(), &written), afresh);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->text, afresh);
    EXPECT_EQ(written->items.size(), findings.native_list().size());
    // Written from itself, every finding without related places is copied.
    EXPECT_EQ(vandrel::lsp::document_publication_text(findings, uri, 3, written.get()), afresh);
    last = written;
  }
}

} // namespace
