// Dead code over a real workspace index: a subroutine no file calls is
// reported in its own file, and stops being reported once another file
// calls it; names perl calls itself and exported names never are.
#include "ide/diagnostics/dead_code.hpp"

#include "parser/parse.hpp"
#include "workspace/index/workspace_index.hpp"

#include <gtest/gtest.h>

namespace vandrel::ide::diagnostics {
namespace {

constexpr std::string_view kFoo = "file:///ws/lib/Foo.pm";

DiagnosticList dead_in(workspace::WorkspaceIndex& index, std::string_view text) {
  auto outcome = parser::parse(text);
  return detect_dead_code(index, kFoo, text, &outcome.tree);
}

TEST(DeadCodeTest, UnusedSubroutineUntilAnotherFileCallsIt) {
  workspace::WorkspaceIndex index;
  const std::string foo = "package Foo;\nsub unused_sub { 1 }\n1;\n";
  ASSERT_TRUE(index.index_file_with_generation(kFoo, foo, 1));
  auto list = dead_in(index, foo);
  const Diagnostic* sub = nullptr;
  for (const auto& d : list)
    if (d.code == "dead-code-subroutine") sub = &d;
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->message, "Unused subroutine: 'unused_sub'");
  EXPECT_EQ(sub->suggestion, "Remove unused subroutine 'unused_sub'");
  EXPECT_EQ(sub->severity, DiagnosticSeverity::Hint);
  EXPECT_EQ(sub->tags, std::vector<DiagnosticTag>{DiagnosticTag::Unnecessary});
  EXPECT_NE(foo.substr(sub->range.start, sub->range.len()).find("unused_sub"), std::string::npos);

  ASSERT_TRUE(index.index_file_with_generation("file:///ws/bin/run.pl", "use Foo;\nFoo::unused_sub();\n", 1));
  for (const auto& d : dead_in(index, foo)) EXPECT_NE(d.code, "dead-code-subroutine") << d.message;
}

TEST(DeadCodeTest, NamesPerlUsesAndExportsAreNeverDead) {
  workspace::WorkspaceIndex index;
  const std::string foo =
      "package Foo;\nuse Exporter 'import';\nour @ISA;\nour $VERSION = 1;\nour @EXPORT_OK = qw(helper);\n"
      "sub helper { 1 }\nsub DESTROY { }\nsub AUTOLOAD { }\nsub BUILD { }\nsub import { }\n1;\n";
  ASSERT_TRUE(index.index_file_with_generation(kFoo, foo, 1));
  for (const auto& d : dead_in(index, foo)) {
    EXPECT_NE(d.code, "dead-code-subroutine") << d.message;
    EXPECT_NE(d.code, "dead-code-variable") << d.message;
  }
}

} // namespace
} // namespace vandrel::ide::diagnostics
