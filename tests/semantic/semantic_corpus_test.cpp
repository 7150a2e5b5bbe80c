// The semantic model and type inference over real Perl: the library that
// ships with perl, and any list of files named by VANDREL_SEMANTIC_CORPUS
// (one path per line, for the CPAN corpus and the object-system packages).
// No crash, every span inside the text, the same model on a second run;
// the class models found are counted per framework.
#include "lexer/data_section.hpp"
#include "support/perl_library.hpp"
#include "parser/parse.hpp"
#include "semantic/model/semantic_analyzer.hpp"
#include "semantic/types/inference_engine.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace vandrel::semantic::model {
namespace {


// Reads each listed Perl file, parses it once and runs the semantic analyzer and the type
// inference engine over it twice, failing when a span leaves the text or the two runs differ. Both
// tests feed the same loop, one from a walk of the Perl library and one from a list file, and each
// skips when it has no paths. The loop checks bounds before equality and adds a file to the tally
// only after its checks pass. A fatal failure leaves the loop but not the test, so the printed
// tally then covers just the files before the failing one.
std::vector<std::filesystem::path> listed_files() {
  std::vector<std::filesystem::path> files;
  const char* list = std::getenv("VANDREL_SEMANTIC_CORPUS");
  if (!list) return files;
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) files.emplace_back(line);
  return files;
}

// The end is exclusive and may equal the size: in a text of 10 bytes, 10 to 10 passes and 9 to 11
// fails.
bool inside(base::ByteSpan span, std::size_t size) { return span.start <= span.end && span.end <= size; }

// A fatal assertion returns from this function only, so the caller has to wrap the call to stop as
// well. The size must be that of the analyzed slice, not of the whole file.
void check_model(const SemanticAnalyzer& m, std::size_t size) {
  for (const auto& t : m.semantic_tokens) ASSERT_TRUE(inside(t.location, size));
  for (const auto& [span, info] : m.hover_info) ASSERT_TRUE(inside(span, size));
  for (const auto& cm : m.class_models) {
    for (const auto& a : cm.attributes) ASSERT_TRUE(inside(a.span, size));
    for (const auto& f : cm.fields) ASSERT_TRUE(inside(f.span, size));
    for (const auto& x : cm.methods) ASSERT_TRUE(inside(x.span, size));
    for (const auto& x : cm.adjust_blocks) ASSERT_TRUE(inside(x.span, size));
    for (const auto& x : cm.modifiers) ASSERT_TRUE(inside(x.span, size));
    if (cm.exporter) {
      for (const auto& e : cm.exporter->export_) ASSERT_TRUE(inside(e.span, size));
      for (const auto& e : cm.exporter->export_ok) ASSERT_TRUE(inside(e.span, size));
    }
  }
  for (const auto& p : m.export_metadata.packages)
    for (const auto& e : p.export_) ASSERT_TRUE(inside(e.span, size));
  // An edge without an anchor fails too; the presence test comes first so that an empty anchor is
  // not dereferenced.
  for (const auto& e : m.package_edges) ASSERT_TRUE(e.anchor && *e.anchor <= size);
  for (const auto& g : m.generated_members) ASSERT_LE(g.declaration_start, size);
}

struct Tally {
  std::size_t files = 0, bytes = 0, models = 0, edges = 0, generated = 0;
  std::map<std::string, std::size_t> per_framework;
};

void run_corpus(const std::vector<std::filesystem::path>& files, Tally& tally) {
  for (const auto& path : files) {
    // Binary mode keeps the bytes as they are on disk, with no newline translation to shift
    // offsets.
    std::ifstream in(path, std::ios::binary);
    // A path that cannot be opened is passed over and not counted, so the file total can be lower
    // than the list.
    if (!in) continue;
    std::stringstream buffer;
    buffer << in.rdbuf();
    // The code below is a view, so this string has to live until the end of the iteration.
    const std::string text = buffer.str();
    const std::string_view code = lexer::code_slice(text);
    const auto outcome = parser::parse(code);
    SCOPED_TRACE(path.string());
    const SemanticAnalyzer first = SemanticAnalyzer::analyze_with_source(outcome.tree, code);
    ASSERT_NO_FATAL_FAILURE(check_model(first, code.size()));
    const SemanticAnalyzer second = SemanticAnalyzer::analyze_with_source(outcome.tree, code);
    ASSERT_EQ(first.semantic_tokens, second.semantic_tokens);
    ASSERT_EQ(first.hover_info, second.hover_info);
    ASSERT_EQ(first.class_models, second.class_models);
    ASSERT_EQ(first.export_metadata, second.export_metadata);
    ASSERT_EQ(first.package_edges, second.package_edges);
    ASSERT_EQ(first.generated_members, second.generated_members);
    // Orders and cards of every class the file models.
    const auto models = first.models_by_name();
    // The results are dropped: these calls only have to return for every class, including ones
    // with odd or incomplete hierarchies.
    for (const auto& [name, model] : models) {
      (void)SemanticAnalyzer::c3_ancestor_order(name, models);
      (void)first.resolve_inherited_method_hover(name, "new");
    }
    // Each inference run gets its own engine, so nothing left in the first environment can
    // influence the second.
    types::TypeInferenceEngine engine;
    (void)engine.infer(outcome.tree);
    types::TypeInferenceEngine again;
    (void)again.infer(outcome.tree);
    ASSERT_EQ(engine.env, again.env);
    ++tally.files;
    tally.bytes += code.size();
    tally.models += first.class_models.size();
    tally.edges += first.package_edges.size();
    tally.generated += first.generated_members.size();
    // Classes without a framework are counted under "none", which makes the per-framework counts
    // add up to the model total.
    for (const auto& cm : first.class_models)
      ++tally.per_framework[cm.framework ? std::string(classes::framework_name(*cm.framework)) : "none"];
  }
}

void report(const char* name, const Tally& t) {
  std::printf("%s: %zu files, %zu bytes, %zu class models, %zu package edges, %zu generated members\n", name, t.files,
              t.bytes, t.models, t.edges, t.generated);
  for (const auto& [fw, n] : t.per_framework) std::printf("  %-14s %zu\n", fw.c_str(), n);
}

TEST(SemanticCorpus, PerlLibrary) {
  const auto files = vandrel::test::perl_library_walk(VANDREL_PERL_CORPUS);
  if (files.empty()) GTEST_SKIP() << "no Perl library found";
  Tally tally;
  run_corpus(files, tally);
  report("perl library", tally);
  // Guards against a hollow pass, where paths were found but no file could be opened or no class
  // was modelled.
  EXPECT_GT(tally.models, 0u);
}

TEST(SemanticCorpus, ListedFiles) {
  const auto files = listed_files();
  if (files.empty()) GTEST_SKIP() << "VANDREL_SEMANTIC_CORPUS names no file list";
  Tally tally;
  run_corpus(files, tally);
  // No minimum is asserted here, since a list may rightly name files that yield no class model.
  report("listed files", tally);
}

} // namespace
} // namespace vandrel::semantic::model
