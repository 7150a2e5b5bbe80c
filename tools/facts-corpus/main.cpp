// vandrel-facts-corpus: runs the semantic-fact extractors over a corpus of
// real Perl files (directories, files or list files, as vandrel-corpus takes
// them) and checks that none crashes, every anchor and statement offset lies
// inside its file's text and a second run gives the same facts. Prints the
// imports per kind, the generated members per framework and the extractors'
// throughput. Exit status 1 when a check fails.
#include "corpus/file_set.hpp"

#include "parser/parse.hpp"
#include "workspace/extract/generated_members.hpp"
#include "workspace/facts/file_fact_shard.hpp"
#include "workspace/facts/stored_shard.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace vandrel::workspace;

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: vandrel-facts-corpus PATH...\n";
    return 2;
  }
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto set = vandrel::corpus::collect_perl_files(args);
  for (const auto& p : set.problems) std::cerr << p << "\n";
  std::map<std::string, std::size_t> kinds, frameworks;
  std::size_t files = 0, bytes = 0, failures = 0, entities = 0, occurrences = 0, use_lib = 0, evals = 0;
  double extract_seconds = 0;
  for (const auto& path : set.files) {
    const std::string text = read_file(path);
    const auto outcome = vandrel::parser::parse(text);
    // A file whose parse is fatal is left out of every total and does not count as a failure.
    if (outcome.fatal) continue;
    const std::string uri = "file://" + path.string();
    const auto start = std::chrono::steady_clock::now();
    const auto facts = facts::extract_file_facts(uri, files + 1, 1, outcome.tree, text);
    // Reading, parsing and the second run stay outside this interval, so the MB/s printed at the
    // end covers the first extraction only.
    extract_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++files;
    bytes += text.size();
    // Counts failed checks rather than files: one file can add several, and the run goes on to the
    // next check.
    const auto fail = [&](const std::string& what) {
      ++failures;
      std::cerr << path.string() << ": " << what << "\n";
    };
    // An empty anchor may sit one past the end of the text, a non-empty one may not. With 10
    // bytes, 11..11 passes while 12..12 and 5..11 fail. Only the first bad anchor of a file is
    // reported.
    for (const auto& a : facts.shard.anchors)
      if (a.start > a.end || a.end > text.size() + (a.start == a.end ? 1 : 0)) {
        fail("anchor " + std::to_string(a.start) + ".." + std::to_string(a.end) + " outside the text");
        break;
      }
    // An import without a statement offset fails too, and the offset must be strictly below the
    // size because a statement starts on a real byte.
    for (const auto& i : facts.imports)
      if (!i.statement || *i.statement >= text.size()) fail("import statement outside the text");
    for (const auto& l : facts.use_lib)
      if (!l.statement || *l.statement >= text.size()) fail("use lib statement outside the text");
    // `files` has been incremented since the first run, so it equals the `files + 1` passed there
    // and both runs get identical arguments.
    if (!(facts::extract_file_facts(uri, files, 1, outcome.tree, text).shard == facts.shard)) fail("second run differs");
    // The stored form gives back every entity and every occurrence that
    // resolves to one of the file's entities.
    const facts::StoredFactShard stored(facts);
    // Entities are compared by index, so a change of order in the stored form fails as well as a
    // change of content.
    for (std::uint32_t i = 0; i < facts.shard.entities.size(); ++i)
      if (!(stored.entity_fact(i) == facts.shard.entities[i])) {
        fail("stored entity " + std::to_string(i) + " differs");
        break;
      }
    // Builds the expected list in shard order, leaving out occurrences that have no entity or one
    // the stored form cannot find.
    std::vector<facts::OccurrenceFact> resolved;
    for (const auto& o : facts.shard.occurrences)
      if (o.entity && stored.find_entity(*o.entity)) resolved.push_back(o);
    std::size_t at = 0;
    // Comparing the counts first catches a stored list that is too short: with 3 expected and 2
    // stored, both visited items could match and the loop alone would see no difference.
    bool same = stored.occurrence_count() == resolved.size();
    stored.for_each_occurrence([&](const facts::StoredFactShard::Occurrence& o) {
      // The bound is tested before `resolved[at++]`, and `at` moves only while everything so far
      // has matched.
      same = same && at < resolved.size() && stored.occurrence_fact(o) == resolved[at++];
      return !same;
    });
    if (!same) fail("stored occurrences differ");
    entities += facts.shard.entities.size();
    occurrences += facts.shard.occurrences.size();
    use_lib += facts.use_lib.size();
    std::string framework;
    for (const auto& i : facts.imports) {
      ++kinds[std::string(facts::name_of(i.import_kind))];
      // The first accessor framework imported is credited with all generated members of the file,
      // even if a later import names another one.
      if (framework.empty() && extract::is_accessor_framework_module(i.module)) framework = i.module;
    }
    for (const auto& e : facts.shard.entities) {
      if (e.kind == facts::EntityKind::GeneratedMember) ++frameworks[framework.empty() ? "(none)" : framework];
      if (e.provenance == facts::Provenance::DynamicBoundary) ++evals;
    }
  }
  std::printf("files %zu, %.1f MB, entities %zu, occurrences %zu, use lib paths %zu, string-eval subs %zu\n", files,
              bytes / 1e6, entities, occurrences, use_lib, evals);
  // With no file extracted the time stays zero, and the rate is printed as 0 instead of dividing
  // by it.
  std::printf("extractors: %.2f s, %.1f MB/s\n", extract_seconds, extract_seconds > 0 ? bytes / 1e6 / extract_seconds : 0);
  std::printf("imports per kind:");
  for (const auto& [k, n] : kinds) std::printf(" %s %zu", k.c_str(), n);
  std::printf("\ngenerated members per framework:");
  for (const auto& [k, n] : frameworks) std::printf(" %s %zu", k.c_str(), n);
  std::printf("\nfailures %zu\n", failures);
  return failures == 0 ? 0 : 1;
}
