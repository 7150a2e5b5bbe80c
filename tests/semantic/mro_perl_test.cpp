// Depth-first and C3 orders checked against perl's own mro::get_linear_isa
// on random hierarchies.
#include "semantic/model/semantic_analyzer.hpp"
#include "semantic_fixture.hpp"
#include "support/perl_check.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <random>
#include <sstream>
#include <unistd.h>

namespace vandrel::semantic::model {
namespace {

// Both scripts hold the same package text, so perl and the analyzer see identical hierarchies.
// `classes` lists the names in creation order and drives both perl's loop and the test's.
struct Hierarchies {
  std::string source; // the packages, `our @ISA = (...)` each
  std::string probe;  // the same, then perl printing both orders per class
  std::vector<std::string> classes;
};

// Draws come straight from `rng()` with a modulo, not from a standard distribution, whose results
// may differ between libraries; a seed therefore gives the same hierarchies everywhere.
Hierarchies generate(unsigned seed, int count) {
  std::mt19937 rng(seed);
  Hierarchies h;
  for (int i = 0; i < count; ++i) {
    const int n = 3 + static_cast<int>(rng() % 10);
    for (int j = 0; j < n; ++j) {
      const std::string name = "H" + std::to_string(i) + "::P" + std::to_string(j);
      h.classes.push_back(name);
      // Parents come from later packages only, so the graph has no cycle;
      // repeated picks are dropped.
      std::vector<int> parents;
      // Zero to three picks. The last package gets none, which also keeps the modulus below from
      // being zero.
      const int wanted = j + 1 < n ? static_cast<int>(rng() % 4) : 0;
      for (int k = 0; k < wanted; ++k) {
        // With n = 5 and j = 2 the modulus is 2, so p is 3 or 4.
        const int p = j + 1 + static_cast<int>(rng() % static_cast<unsigned>(n - j - 1));
        if (std::find(parents.begin(), parents.end(), p) == parents.end()) parents.push_back(p);
      }
      h.source += "package " + name + "; our @ISA = (";
      // Parents are written in pick order, not sorted, because both linearisations depend on the
      // order of @ISA.
      for (std::size_t k = 0; k < parents.size(); ++k)
        h.source += (k ? ", '" : "'") + std::string("H") + std::to_string(i) + "::P" + std::to_string(parents[k]) + "'";
      h.source += ");\n";
    }
  }
  h.probe = h.source + "package main;\nuse mro;\nfor my $c (qw(";
  for (const auto& c : h.classes) h.probe += c + " ";
  // perl dies when a hierarchy has no C3 order; the eval turns that into undef, printed as the
  // word INCONSISTENT. Each class thus yields two lines, such as "H0::P0 dfs H0::P0 H0::P2".
  h.probe +=
      ")) {\n"
      "  print join(' ', $c, 'dfs', @{mro::get_linear_isa($c, 'dfs')}), \"\\n\";\n"
      "  my $c3 = eval { mro::get_linear_isa($c, 'c3') };\n"
      "  print join(' ', $c, 'c3', $c3 ? @$c3 : 'INCONSISTENT'), \"\\n\";\n"
      "}\n";
  return h;
}

// perl's answers: "class order" -> the linearisation without the class.
std::optional<std::map<std::string, std::vector<std::string>>> ask_perl(const std::string& probe) {
  const auto output = test::perl_script_output(probe);
  if (!output) return std::nullopt;
  std::map<std::string, std::vector<std::string>> out;
  std::istringstream lines(*output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string cls, order, word;
    words >> cls >> order;
    std::vector<std::string> list;
    while (words >> word) list.push_back(word);
    // perl's list starts with the class itself, which the analyzer's ancestor orders leave out. An
    // INCONSISTENT line has no such first entry and stays a list of one word.
    if (!list.empty() && list[0] == cls) list.erase(list.begin());
    out[cls + " " + order] = std::move(list);
  }
  return out;
}

TEST(MroAgainstPerl, RandomHierarchies) {
  const Hierarchies h = generate(20261212u, 300);
  const auto perl = ask_perl(h.probe);
  if (!perl) GTEST_SKIP() << "no working perl on this machine";
  const auto parsed = testing::parse_fixture(h.source);
  const auto model = SemanticAnalyzer::analyze_with_source(parsed.tree(), parsed.code);
  const ModelsByName models = model.models_by_name();
  std::size_t compared = 0, inconsistent = 0;
  for (const auto& cls : h.classes) {
    SCOPED_TRACE(cls);
    // Stops the test before `at` could throw on a class perl did not report.
    ASSERT_TRUE(perl->contains(cls + " dfs"));
    EXPECT_EQ(SemanticAnalyzer::dfs_ancestor_order(cls, models), perl->at(cls + " dfs"));
    const auto& c3 = perl->at(cls + " c3");
    // The marker can't be mistaken for a parent, since generated names look like H3::P1.
    if (c3.size() == 1 && c3[0] == "INCONSISTENT") {
      ++inconsistent;
      // Still an order: every ancestor at most once.
      const auto ours = SemanticAnalyzer::c3_ancestor_order(cls, models);
      std::set<std::string> unique(ours.begin(), ours.end());
      EXPECT_EQ(unique.size(), ours.size());
      continue;
    }
    EXPECT_EQ(SemanticAnalyzer::c3_ancestor_order(cls, models), c3);
    ++compared;
  }
  // Keeps the test from passing when nearly all hierarchies are inconsistent and hardly any C3
  // order was really compared.
  EXPECT_GT(compared, h.classes.size() / 2);
  RecordProperty("classes", static_cast<int>(h.classes.size()));
  RecordProperty("c3_inconsistent", static_cast<int>(inconsistent));
  std::printf("mro vs perl: %zu classes, %zu consistent C3 orders compared, %zu inconsistent\n", h.classes.size(),
              compared, inconsistent);
}

} // namespace
} // namespace vandrel::semantic::model
