// A starter test script for a Perl subroutine: the framework loaded, one
// subtest named after the sub calling it with placeholder arguments, a
// check of its result. Returns text only; writes no file. Also lists the
// subroutines of a tree with their signature's parameter count, for the
// code actions that offer the script.
// Pure; safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "parser/syntax/node.hpp"

namespace vandrel::ide::testing {

struct SubroutineInfo {
  std::string name; // "anonymous" for a sub without a name
  std::size_t parameter_count = 0; // of its signature; 0 without one
};

class TestGenerator {
public:
  // A generator for Test::More.
  TestGenerator() = default;
  explicit TestGenerator(std::string framework) : framework_(std::move(framework)) {}

  // The Test2::V0 template for exactly that name, else Test::More's.
  std::string generate_test(std::string_view name, std::size_t parameter_count) const;

  // The subs in source order: statement lists, branches, loop bodies and
  // `continue` blocks, given/when bodies, package blocks and class bodies;
  // never inside another sub or a method.
  static std::vector<SubroutineInfo> find_subroutines(const parser::Node& root);

private:
  std::string framework_ = "Test::More";
};

} // namespace vandrel::ide::testing
