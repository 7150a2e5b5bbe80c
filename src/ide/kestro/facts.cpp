// Text-level fact emitters. Every test is a substring test on the file's
// whole text, so comments, POD and strings count as code does; the packet
// says so in its limitations.
#include "ide/kestro/facts.hpp"

#include "base/text.hpp"
#include "base/white_space.hpp"

#include <algorithm>
#include <array>
#include <map>

namespace vandrel::ide::kestro {
namespace {

bool kf_has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Both views refer to string literals, so a `name` handed out stays valid after the searched text
// is gone.
struct KfFrameworkRow {
  std::string_view search;
  std::string_view name;
};

// Row order is precedence: the first row found in the text wins, so a script with both `use
// Test2::V0` and `use Test::More` is reported as Test2::V0.
constexpr std::array<KfFrameworkRow, 6> kKfFrameworks{{
    {"use Test2::V1", "Test2::V1"},
    {"use Test2::V0", "Test2::V0"},
    {"use Test2::Suite", "Test2::Suite"},
    {"use Test::Exception", "Test::Exception"},
    {"use Test::Fatal", "Test::Fatal"},
    {"use Test::More", "Test::More"},
}};

// The needle includes the opening parenthesis, so a call written without one, such as `is $x, 1;`,
// does not match.
struct KfAssertionRow {
  std::string_view name;
  std::string_view needle;
  std::string_view kind;
  std::string_view strength;
};

// The order of the rows is the order in which `oracles_of` groups its results, so moving a row
// reorders its output.
constexpr std::array<KfAssertionRow, 13> kKfAssertions{{
    {"is", "is(", "exact_return_assertion", "strong_exact"},
    {"isnt", "isnt(", "exact_return_assertion", "strong_exact"},
    {"cmp_ok", "cmp_ok(", "predicate_boundary_assertion", "strong_exact"},
    {"is_deeply", "is_deeply(", "exact_return_assertion", "strong_exact"},
    {"like", "like(", "predicate_boundary_assertion", "weak_broad"},
    {"unlike", "unlike(", "predicate_boundary_assertion", "weak_broad"},
    {"ok", "ok(", "smoke_ok", "weak_smoke"},
    {"pass", "pass(", "smoke_ok", "weak_smoke"},
    {"fail", "fail(", "smoke_ok", "weak_smoke"},
    {"isa_ok", "isa_ok(", "predicate_boundary_assertion", "weak_broad"},
    {"can_ok", "can_ok(", "predicate_boundary_assertion", "weak_broad"},
    {"use_ok", "use_ok(", "mention_only", "mention_only"},
    {"require_ok", "require_ok(", "mention_only", "mention_only"},
}};

// Hands `visit` the bare text of each line and passes its result back: true goes on to the next
// line, false ends the walk.
template <class Visit> void kf_for_each_line(std::string_view text, Visit&& visit) {
  base::for_each_line(text, [&](const base::TextLine& line) { return visit(line.text); });
}

// The last path component without its suffix: "lib/My/Parser.pm" gives "Parser". The suffix is
// stripped repeatedly, so "A.pm.pm" gives "A".
std::string kf_stem_of(std::string_view module_path) {
  const std::size_t slash = module_path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? module_path : module_path.substr(slash + 1);
  while (name.ends_with(".pm")) name.remove_suffix(3);
  return std::string(name);
}

} // namespace

// Built on the first call and kept for the life of the program, so the reference and the views in
// its rows may be held. Several rows share a kind but remain separate patterns: a file with both
// `eval {` and `eval(` yields two boundaries.
const std::vector<BoundaryPattern>& boundary_patterns() {
  static const std::vector<BoundaryPattern> patterns{
      {"eval {", "eval_or_string_code"},      {"eval(", "eval_or_string_code"},
      {"eval '", "eval_or_string_code"},      {"eval\"", "eval_or_string_code"},
      {"->$", "dynamic_dispatch"},            {"::->", "dynamic_dispatch"},
      {"can(", "framework_indirection"},      {"AUTOLOAD", "framework_indirection"},
      {"@ISA", "role_composition"},           {"use parent", "role_composition"},
      {"use base", "role_composition"},       {"*{", "symbol_table_mutation"},
      {"no strict", "unsupported_syntax"},    {"BEGIN {", "unsupported_syntax"},
      {"require $", "module_resolution_unknown"},
  };
  return patterns;
}

std::string_view detect_test_framework(std::string_view text) {
  for (const KfFrameworkRow& row : kKfFrameworks)
    if (kf_has(text, row.search)) return row.name;
  return "unknown";
}

std::string module_package_name(std::string_view text) {
  std::string name;
  bool found = false;
  kf_for_each_line(text, [&](std::string_view line) {
    line = base::trim(line, base::unicode_white_space);
    if (!line.starts_with("package ")) return true;
    // 8 is the length of "package ". For `package My::Parser 1.02;` the semicolon is at 23, the
    // slice is "My::Parser 1.02" and the loop below stops at 10, after the name.
    const std::size_t semi = line.find(';', 8);
    if (semi == std::string_view::npos) return true; // the block form, or a declaration split over lines
    const std::string_view declared = base::trim(line.substr(8, semi - 8), base::unicode_white_space);
    // `package NAME VERSION;`: the name is the first word.
    std::size_t end = 0;
    while (end < declared.size() && declared[end] != ' ' && declared[end] != '\t' && declared[end] != '\n' &&
           declared[end] != '\r' && declared[end] != '\f' && declared[end] != '\v')
      ++end;
    name = std::string(declared.substr(0, end));
    // This also ends the walk for `package ;`, whose name is empty; callers then see the same
    // result as for a text with no declaration.
    found = true;
    return false;
  });
  return found ? name : std::string();
}

// Walks the text once per assertion, so the oracles come out grouped by assertion and not in line
// order. Ordinals restart at 0 in each group: three lines with `is(` give 0, 1 and 2.
std::vector<OracleFact> oracles_of(const std::string& path, std::string_view text) {
  std::vector<OracleFact> out;
  for (const KfAssertionRow& row : kKfAssertions) {
    std::size_t count = 0;
    kf_for_each_line(text, [&](std::string_view line) {
      if (kf_has(line, row.needle)) ++count;
      return true;
    });
    for (std::size_t n = 0; n < count; ++n) out.push_back({path, row.name, row.kind, row.strength, n});
  }
  return out;
}

TestsAndOracles emit_tests_and_oracles(const std::string& root) {
  TestsAndOracles out;
  for (const CollectedFile& file : collect_t_files(join_root(root, "t"))) {
    out.tests.push_back({file.relative_path, detect_test_framework(file.text)});
    auto oracles = oracles_of(file.relative_path, file.text);
    out.oracles.insert(out.oracles.end(), std::make_move_iterator(oracles.begin()),
                       std::make_move_iterator(oracles.end()));
  }
  return out;
}

std::vector<RelationFact> emit_relations_and_discriminators(const std::string& root,
                                                            const std::vector<TestFact>& tests) {
  std::vector<RelationFact> out;
  // Without tests there is nothing to pair, so this returns before any file is read.
  if (tests.empty()) return out;
  std::vector<CollectedFile> modules;
  collect_pm_files_recursive(join_root(root, "lib"), modules);
  if (modules.empty()) return out;
  // Keyed by relative path, the same form as `TestFact::path`. The scripts are read again here
  // because `TestFact` does not carry their text.
  std::map<std::string, std::string, std::less<>> test_texts;
  for (CollectedFile& file : collect_t_files(join_root(root, "t")))
    test_texts.emplace(file.relative_path, std::move(file.text));
  // Runs parallel to `modules`, so index `i` below must mean the same module in both; computed
  // once instead of once per test.
  std::vector<std::pair<std::string, std::string>> packages; // per module: package, stem
  for (const CollectedFile& module : modules) packages.emplace_back(module_package_name(module.text), kf_stem_of(module.relative_path));

  for (const TestFact& test : tests) {
    if (test.path.empty()) continue;
    const auto text_it = test_texts.find(test.path);
    for (std::size_t i = 0; i < modules.size(); ++i) {
      const auto& [package, stem] = packages[i];
      // The match is case-sensitive: stem "Parser" pairs with "t/Parser.t" but not with
      // "t/parser.t". An empty stem has to be skipped because the empty string is found in every
      // path.
      if (package.empty() || stem.empty() || !kf_has(test.path, stem)) continue;
      bool direct = false;
      // A test whose text is not in the map still gets its relation, graded as not direct.
      if (text_it != test_texts.end()) {
        const std::string_view text = text_it->second;
        // After a `use` of the package, a `(` anywhere in the script makes the relation direct;
        // otherwise the package must appear followed by `::` or `->`.
        if (kf_has(text, "use " + package)) direct = kf_has(text, "(");
        else direct = kf_has(text, package + "::") || kf_has(text, package + "->");
      }
      out.push_back({test.path, modules[i].relative_path, package, direct});
    }
  }
  return out;
}

BoundariesAndCommands emit_boundaries_and_commands(const std::string& root) {
  BoundariesAndCommands out;
  std::vector<CollectedFile> scan;
  collect_pm_files_recursive(join_root(root, "lib"), scan);
  const std::vector<CollectedFile> tests = collect_t_files(join_root(root, "t"));
  // Copied, not moved, because `tests` is read again for the commands.
  scan.insert(scan.end(), tests.begin(), tests.end());
  // "lib/" sorts before "t/", so all modules precede the tests, and the boundary numbers follow
  // that order.
  std::stable_sort(scan.begin(), scan.end(),
                   [](const CollectedFile& a, const CollectedFile& b) { return a.relative_path < b.relative_path; });
  std::size_t n = 0;
  for (const CollectedFile& file : scan) {
    for (const BoundaryPattern& row : boundary_patterns()) {
      // A pattern counts once per file however often it occurs, and `n` advances only on a hit, so
      // the numbers have no gaps.
      if (kf_has(file.text, row.pattern)) out.boundaries.push_back({file.relative_path, row.pattern, row.kind, ++n});
    }
  }
  std::size_t m = 0;
  for (const CollectedFile& test : tests) out.commands.push_back({test.relative_path, ++m});
  return out;
}

} // namespace vandrel::ide::kestro
