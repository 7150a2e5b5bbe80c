// The semantic filter of scope issues over a document's workspace facts:
// facts extracted from small documents, issues placed inside and outside
// what the facts prove, and the provider with and without a context.
#include "ide/diagnostics/provider.hpp"
#include "ide/diagnostics/semantic_filter.hpp"

#include "parser/parse.hpp"
#include "workspace/facts/file_fact_shard.hpp"
#include "workspace/facts/import_export_index.hpp"
#include "workspace/facts/stored_shard.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vandrel::ide::diagnostics {
namespace {

namespace wf = workspace::facts;
using semantic::ScopeIssue;
using semantic::ScopeIssueKind;

constexpr wf::FileId kFile = 4242;

// The document's facts as the index keeps them, with the workspace's import
// index holding its imports and `exports` (module, export set).
struct IndexedDocument {
  std::shared_ptr<const wf::StoredFactShard> shard;
  wf::ImportExportIndex imports;

  explicit IndexedDocument(std::string_view text, std::vector<std::pair<std::string, wf::ExportSet>> exports = {}) {
    const auto outcome = parser::parse(text);
    wf::FileFacts facts = wf::extract_file_facts("file:///w/doc.pl", kFile, 1, outcome.tree, text);
    imports.add_file("file:///w/doc.pl", kFile, facts.imports, {});
    if (!exports.empty()) imports.add_module_exports("file:///w/lib/Mod.pm", std::move(exports));
    shard = wf::compact_file_facts(std::move(facts)).shard;
  }
  ScopeSemanticContext context() const { return make_scope_semantic_context(kFile, shard, imports); }
};

ScopeIssue issue(ScopeIssueKind kind, std::string name, std::string_view text, std::string_view at) {
  ScopeIssue i;
  i.kind = kind;
  i.variable_name = std::move(name);
  const std::size_t start = text.find(at);
  EXPECT_NE(start, std::string_view::npos) << at;
  i.range = {start, start + at.size()};
  i.message = semantic::ScopeIssue{}.message;
  return i;
}

std::vector<std::string> filtered_codes(const DiagnosticList& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d.code.value_or("-"));
  return out;
}

TEST(SemanticScopeFilter, DynamicBoundaryCoversItsSpanAndItsNames) {
  // A string eval defines `helper`: inside its span an undeclared variable
  // of that name is the eval's business; outside it is reported. A
  // bareword of a name the eval defines is dropped wherever it lies.
  const std::string text = "eval \"sub helper { @helper }\";\nprint @helper;\nhelper;\nother;\n";
  const IndexedDocument doc(text);
  const auto context = doc.context();
  const std::vector<ScopeIssue> issues = {
      issue(ScopeIssueKind::UndeclaredVariable, "@helper", text, "@helper }"),
      issue(ScopeIssueKind::UndeclaredVariable, "@helper", text, "@helper;"),
      issue(ScopeIssueKind::UnquotedBareword, "helper", text, "helper;\nother"),
      issue(ScopeIssueKind::UnquotedBareword, "other", text, "other;"),
      issue(ScopeIssueKind::UnusedVariable, "$helper", text, "helper }"),
  };
  const auto list = scope_issues_to_diagnostics_with_semantics(issues, context);
  EXPECT_EQ(filtered_codes(list), (std::vector<std::string>{"PL103", "PL109", "PL102"}));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].range.start, text.find("@helper;"));
  EXPECT_EQ(list[1].range.start, text.find("other;"));
}

// Each suppression is told to the caller with its event text and fields.
TEST(SemanticScopeFilter, SuppressionsAreToldWithTheirFields) {
  const std::string text = "eval \"sub helper { @helper }\";\nhelper;\n";
  const IndexedDocument doc(text);
  auto context = doc.context();
  std::vector<std::string> told;
  context.on_suppressed = [&told](std::string_view event, const ScopeSemanticContext::SuppressedFields& fields) {
    std::string line(event);
    for (const auto& [name, value] : fields) line += " " + std::string(name) + "=" + value;
    told.push_back(line);
  };
  const std::vector<ScopeIssue> issues = {
      issue(ScopeIssueKind::UndeclaredVariable, "@helper", text, "@helper }"),
      issue(ScopeIssueKind::UnquotedBareword, "helper", text, "helper;"),
  };
  EXPECT_TRUE(scope_issues_to_diagnostics_with_semantics(issues, context).empty());
  const std::string offset = std::to_string(text.find("@helper }"));
  EXPECT_EQ(told, (std::vector<std::string>{
                      "suppressed UndeclaredVariable diagnostic: covered by dynamic boundary variable=@helper "
                      "byte_offset=" + offset,
                      "suppressed UnquotedBareword diagnostic: dynamic callable evidence present bareword=helper"}));
}

TEST(SemanticScopeFilter, TrustOfVisibleNames) {
  // `first` comes from one explicit import, `both` from two, `dflt` from a
  // module's default exports (its set has high confidence), `lower` only
  // from an export set of low confidence.
  wf::ExportSet strong;
  strong.default_exports = {"dflt"};
  wf::ExportSet weak;
  weak.default_exports = {"lower"};
  weak.confidence = wf::Confidence::Low;
  const std::string text =
      "print 1;\nuse Mod qw(first both);\nuse Other qw(both);\nuse Strong;\nuse Weak;\nfirst; both; dflt; lower; none;\n";
  const IndexedDocument doc(text, {{"Strong", strong}, {"Weak", weak}});
  const auto context = doc.context();
  const auto at = static_cast<std::uint32_t>(text.find("first;"));
  struct Case {
    const char* name;
    SymbolTrust trust;
  };
  const Case cases[] = {
      {"first", SymbolTrust::TrustedStaticFact}, {"both", SymbolTrust::Ambiguous},
      {"dflt", SymbolTrust::TrustedStaticFact},  {"lower", SymbolTrust::LowConfidence},
      {"none", SymbolTrust::NoEvidence},
  };
  for (const auto& c : cases)
    EXPECT_EQ(visible_symbol_diagnostic_trust(*context.imports, context.shard.get(), kFile, at, c.name), c.trust)
        << c.name;
  // Before its `use`, an import is not visible yet.
  EXPECT_EQ(visible_symbol_diagnostic_trust(*context.imports, context.shard.get(), kFile, 0, "first"),
            SymbolTrust::NoEvidence);
  // Another file's id finds no shard.
  EXPECT_EQ(visible_symbol_diagnostic_trust(*context.imports, context.shard.get(), kFile + 1, at, "first"),
            SymbolTrust::NoEvidence);

  const std::vector<ScopeIssue> issues = {
      issue(ScopeIssueKind::UnquotedBareword, "first", text, "first;"),
      issue(ScopeIssueKind::UnquotedBareword, "both", text, "both;"),
      issue(ScopeIssueKind::UnquotedBareword, "lower", text, "lower;"),
      issue(ScopeIssueKind::UnquotedBareword, "none", text, "none;"),
  };
  const auto list = scope_issues_to_diagnostics_with_semantics(issues, context);
  ASSERT_EQ(list.size(), 3u);
  const auto last_note = [](const Diagnostic& d) { return d.related_information.back().message; };
  EXPECT_EQ(last_note(list[0]),
            "Trust boundary: multiple possible symbol facts matched, so vandrel keeps this diagnostic instead of "
            "guessing.");
  EXPECT_EQ(list[0].related_information.back().range, list[0].range);
  EXPECT_EQ(last_note(list[1]),
            "Trust boundary: only low-confidence symbol evidence exists, so vandrel keeps this diagnostic instead of "
            "suppressing it.");
  // No evidence: only the usual notes.
  EXPECT_EQ(list[2].related_information, scope_issue_diagnostic(issues[3]).related_information);
}

TEST(SemanticScopeFilter, DynamicImportListHidesLaterBarewords) {
  // `Mod->import(@names)`: anything may be imported from that statement on.
  const std::string text = "early;\nmy @names = ('x');\nrequire Mod;\nMod->import(@names);\nlate;\n";
  const IndexedDocument doc(text);
  const std::vector<ScopeIssue> issues = {
      issue(ScopeIssueKind::UnquotedBareword, "early", text, "early;"),
      issue(ScopeIssueKind::UnquotedBareword, "late", text, "late;"),
  };
  const auto list = scope_issues_to_diagnostics_with_semantics(issues, doc.context());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].range.start, 0u);
}

TEST(SemanticScopeFilter, ProviderWithoutIndexedShardMatchesNoContext) {
  const std::string text = "use strict;\nuse warnings;\nmy $z = Foo;\nprint $z;\n$undeclared = 1;\n";
  const auto outcome = parser::parse(text);
  const auto plain =
      DiagnosticsProvider::get_diagnostics_with_path_and_semantics_impl(outcome.tree, outcome.errors, text, {});
  ASSERT_FALSE(plain.empty());
  // A document the index has not seen: no shard, no imports.
  ProviderOptions options;
  options.semantic = make_scope_semantic_context(kFile, nullptr, wf::ImportExportIndex{});
  EXPECT_EQ(DiagnosticsProvider::get_diagnostics_with_path_and_semantics_impl(outcome.tree, outcome.errors, text,
                                                                              options),
            plain);
  // Indexed, with nothing that proves these names: the same records.
  const IndexedDocument doc(text);
  options.semantic = doc.context();
  EXPECT_EQ(DiagnosticsProvider::get_diagnostics_with_path_and_semantics_impl(outcome.tree, outcome.errors, text,
                                                                              options),
            plain);
}

TEST(SemanticScopeFilter, ContextCopiesOnlyTheDocumentsImports) {
  wf::ExportSet set;
  set.default_exports = {"dflt"};
  const auto import_of = [](std::string module) {
    wf::ImportSpec use_line;
    use_line.module = std::move(module);
    return use_line;
  };
  wf::ImportExportIndex workspace;
  workspace.add_file("file:///w/other.pl", kFile + 1, {import_of("Elsewhere")}, {});
  workspace.add_file("file:///w/doc.pl", kFile, {import_of("Strong")}, {});
  workspace.add_module_exports("file:///w/lib/Strong.pm", {{"Strong", set}, {"Unused", set}});
  const auto context = make_scope_semantic_context(kFile, nullptr, workspace);
  ASSERT_TRUE(context.imports);
  EXPECT_EQ(context.imports->imports_of(kFile), workspace.imports_of(kFile));
  EXPECT_FALSE(context.imports->has_imports_of(kFile + 1));
  ASSERT_NE(context.imports->export_set("Strong"), nullptr);
  EXPECT_EQ(*context.imports->export_set("Strong"), set);
  EXPECT_EQ(context.imports->export_set("Unused"), nullptr);
}

} // namespace
} // namespace vandrel::ide::diagnostics
