// The facts `kestro` is told about a Perl repository, found by plain text
// tests on the files the collectors list: test scripts with their framework,
// assertion calls (oracles), test-to-module relations, dynamic boundaries
// and one `prove` command per test. Nothing is parsed and no Perl is run.
// Plain records; the fact packet's JSON is built by the batch mode.
// Stateless.
#pragma once

#include "ide/kestro/collectors.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::ide::kestro {

struct TestFact {
  std::string path; // "t/a.t"
  std::string_view framework; // "Test::More", …, "unknown"

  std::string test_id() const { return "test:" + path; }
  std::string file_id() const { return "file:" + path; }
};

struct OracleFact {
  std::string path;
  std::string_view assertion; // "is", "ok", …
  std::string_view kind;
  std::string_view strength;
  std::size_t ordinal = 0;
};

struct RelationFact {
  std::string test_path;
  std::string module_path;
  std::string package;
  bool direct = false; // "direct_owner_call", else "file_proximity"
};

struct BoundaryFact {
  std::string path;
  std::string_view pattern;
  std::string_view kind;
  std::size_t number = 0; // runs on over the whole export, from 1
};

struct VerifyCommand {
  std::string test_path;
  std::size_t position = 0; // from 1, in path order
};

struct TestsAndOracles {
  std::vector<TestFact> tests;
  std::vector<OracleFact> oracles;
};

struct BoundariesAndCommands {
  std::vector<BoundaryFact> boundaries;
  std::vector<VerifyCommand> commands;
};

// The framework a test script loads: the first of Test2::V1, Test2::V0,
// Test2::Suite, Test::Exception, Test::Fatal, Test::More whose `use` appears.
std::string_view detect_test_framework(std::string_view text);

// The package a module declares: the name of its first `package NAME;`
// line (a version after the name is not part of it); empty when none.
std::string module_package_name(std::string_view text);

// Each line of `text` calling an assertion ("is(" … "require_ok(") makes an
// oracle; a line counts once per assertion.
std::vector<OracleFact> oracles_of(const std::string& path, std::string_view text);

// The tests and oracles of the scripts below `root`/t.
TestsAndOracles emit_tests_and_oracles(const std::string& root);
// Each test paired with each module below `root`/lib whose file stem is in
// the test's path, graded by how the test names the module's package.
std::vector<RelationFact> emit_relations_and_discriminators(const std::string& root,
                                                            const std::vector<TestFact>& tests);
// The boundaries of every module and test in path order, and the commands.
BoundariesAndCommands emit_boundaries_and_commands(const std::string& root);

// The boundary patterns, in the order they are tested.
struct BoundaryPattern {
  std::string_view pattern;
  std::string_view kind;
};
const std::vector<BoundaryPattern>& boundary_patterns();

} // namespace vandrel::ide::kestro
