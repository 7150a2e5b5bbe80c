// The semantic filter of scope issues over a document's workspace facts:
// facts extracted from small documents, issues placed inside and outside
// what the facts prove, and the provider with and without a context.
#include "ide/diagnostics/provider.hpp"
#include "ide/diagnostics/semantic_filter.hpp"

#include "parser/parse.hpp"
#include "workspace/facts/file_fact_shard.hpp"
#include "workspace/facts/import_export_index.hpp"
#include "workspace/facts/stored_shard.hpp"
#include "workspace/queries/semantic_queries.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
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

// The trust of a name from every symbol visible at the offset, each made
// whole and then matched by name: what the filter must answer without
// making them.
SymbolTrust trust_from_every_visible_symbol(const wf::ImportExportIndex& imports, const wf::StoredFactShard* shard,
                                            std::uint64_t file, std::uint32_t offset, std::string_view name) {
  if (!shard || shard->file_id != file) return SymbolTrust::NoEvidence;
  std::vector<wf::VisibleSymbol> kept;
  for (auto& symbol : workspace::queries::visible_symbols_at(file, offset, std::nullopt, shard, imports))
    if (symbol.name == name) kept.push_back(std::move(symbol));
  if (kept.empty()) return SymbolTrust::NoEvidence;
  const auto any = [&kept](auto&& predicate) { return std::any_of(kept.begin(), kept.end(), predicate); };
  if (any([](const wf::VisibleSymbol& s) { return s.source == wf::VisibleSymbolSource::DynamicUnknown; }))
    return SymbolTrust::DynamicEvidence;
  if (any([](const wf::VisibleSymbol& s) { return s.confidence == wf::Confidence::Low; }))
    return SymbolTrust::LowConfidence;
  if (kept.size() > 1) return SymbolTrust::Ambiguous;
  using S = wf::VisibleSymbolSource;
  const auto& one = kept.front();
  const bool static_source = one.source == S::ExplicitImport || one.source == S::DefaultExport ||
                             one.source == S::ExportTag || one.source == S::Generated;
  return static_source && one.confidence == wf::Confidence::High ? SymbolTrust::TrustedStaticFact
                                                                 : SymbolTrust::NoEvidence;
}

TEST(SemanticScopeFilter, TrustOfANameIsThatOfEveryVisibleSymbolMatchedByName) {
  wf::ExportSet strong;
  strong.default_exports = {"dflt", "shared"};
  strong.tags = {{"all", {"tagged", "shared"}}};
  wf::ExportSet weak;
  weak.default_exports = {"lower"};
  weak.confidence = wf::Confidence::Low;
  const std::vector<std::string> texts = {
      // Packages, qualified and plain subs, lexicals before and after the
      // offsets asked, constants and a nested package name.
      "package Outer::Inner;\nuse constant LIMIT => 3;\nuse constant { A => 1, B => 2 };\nmy $early = 1;\n"
      "sub plain { my $x = shift; return $x }\nsub Other::qualified { 1 }\npackage Outer;\nsub Inner { 2 }\n"
      "first; both; dflt; lower; tagged; shared; plain; Inner; LIMIT;\nmy $late = 2;\n",
      // Names both imported and declared here: each source counts.
      "use Strong;\nuse Other ':all';\nuse Weak;\nuse constant shared => 1;\nuse constant lower => 2;\nsub dflt { 1 }\n"
      "sub tagged { 2 }\nmy $shared;\npackage main::;\nsub Outer:: { 1 }\nsub main::inner:: { 2 }\n"
      "dflt; tagged; shared; lower;\n",
      // Imports of every kind, one before the names and one after.
      "use Mod qw(first both);\nuse Other qw(both :all);\nuse Strong;\nuse Weak;\nrequire Req;\nReq->import('req');\n"
      "first; both; dflt; lower; tagged; shared; req; none;\nuse Late qw(late);\nlate;\n",
      // Generated members, and names that only look qualified.
      "package Thing;\nuse Moo;\nhas size => (is => 'ro');\nhas 'colour';\nsub size_of { size() }\n"
      "package main;\nsize; colour; Thing::size; main::; size_of;\n",
      // Names ending alike and not, and the old package separator.
      "package Pkg;\nsub Pkg'old { 1 }\nour $x1; my $y1; sub x1 { 1 }\nsub y2 { 2 }\nx1; old; y1; y2; Pkg::x1;\n",
      // Broken code: the facts of what parsed.
      "package Broken;\nsub ok { 1 }\nsub bad { my $v = ;\nok; bad; $v;\n",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    const IndexedDocument doc(text, {{"Strong", strong}, {"Other", strong}, {"Weak", weak}});
    const auto context = doc.context();
    ASSERT_TRUE(context.shard);
    // Every word of the text, every name the shard holds, whole and bare,
    // and a few that name nothing.
    std::set<std::string> names = {"", "none", "::", "main::", "Outer::", "Outer::Inner::plain"};
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find_first_of(" ;\n(){}=,'>", at);
      names.insert(text.substr(at, end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    for (std::uint32_t i = 0; i < context.shard->entities.size(); ++i) {
      names.insert(context.shard->name(i));
      names.insert(std::string(context.shard->bare(i)));
    }
    std::vector<std::uint32_t> offsets = {0, static_cast<std::uint32_t>(text.size())};
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
      offsets.push_back(static_cast<std::uint32_t>(at));
    for (const auto offset : offsets)
      for (const auto& name : names)
        EXPECT_EQ(visible_symbol_diagnostic_trust(*context.imports, context.shard.get(), kFile, offset, name),
                  trust_from_every_visible_symbol(*context.imports, context.shard.get(), kFile, offset, name))
            << "name '" << name << "' at " << offset;
  }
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
