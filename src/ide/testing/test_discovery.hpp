// Test discovery: the test subroutines of one document's syntax tree, and,
// for a test file, the one file item that groups them. Never runs Perl.
// Positions are protocol positions (line, UTF-16 column).
// Pure functions of the tree and text; safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/position.hpp"
#include "parser/syntax/node.hpp"

namespace vandrel::ide::testing {

enum class TestKind : std::uint8_t { File, Suite, Test };

struct TestItem {
  std::string id;    // URI "::" name for a test; the URI for a file
  std::string label; // the sub's name; the URI's last segment for a file
  std::string uri;   // as the client sent it
  std::vector<TestItem> children;
  base::LineCol start;
  base::LineCol end;
  TestKind kind = TestKind::Test;
};

// Whether a sub name marks a test: "test_*", "*_test", "Test*", "*Test" or
// "test"; never a name shorter than four bytes.
bool is_test_name(std::string_view name);

// Whether the URI reads as a test file: its last segment ends in ".t",
// "_test.pl" or "Test.pl" or begins with "test_", or a segment is "t" or
// "tests".
bool is_test_file_uri(std::string_view uri);

// The test subroutines under `root` in source order: statement lists, the
// branches of `if`, loop bodies; never inside another sub or a package block.
std::vector<TestItem> find_test_functions(const parser::Node& root, std::string_view text, std::string_view uri);

// What the editor lists for the document: one file item holding the tests
// for a test file, else the tests themselves.
std::vector<TestItem> discover_tests(const parser::Node& root, std::string_view text, std::string_view uri);

} // namespace vandrel::ide::testing
