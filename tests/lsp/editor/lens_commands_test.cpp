// Every lens names a command of the server's own table, so a client that
// forwards lens commands to `workspace/executeCommand` has each one run. The
// run lenses' commands are advertised; the references lens's find-references
// is the editor's own name, answered but never advertised (a client would
// register it over its built-in command).
#include <gtest/gtest.h>

#include "ide/lens/code_lens.hpp"
#include "lsp/commands/command_table.hpp"
#include "parser/parse.hpp"

namespace vandrel::lsp {
namespace {

TEST(LensCommands, EveryLensIsAnAnsweredCommand) {
  const std::string text =
      "#!/usr/bin/env perl\n"
      "use Test::More;\n"
      "sub test_a { ok(1) }\n"
      "sub is_b { ok(1) }\n"
      "sub c_test { ok(1) }\n"
      "package Foo { sub t_x {} }\n"
      "subtest 'inner' => sub { ok(1) };\n"
      "done_testing;\n";
  for (const char* uri : {"file:///w/t/all.t", "file:///w/bin/tool.pl"}) {
    const auto parsed = parser::parse(text);
    std::size_t runs = 0;
    for (const auto& lens : ide::lens::tree_code_lenses(text, uri, parsed.tree)) {
      ASSERT_TRUE(lens.command || lens.data);
      const auto resolved = ide::lens::resolve_code_lens(lens, 1);
      ASSERT_TRUE(resolved.command);
      const CommandRow* row = find_command(resolved.command->command);
      ASSERT_NE(row, nullptr) << resolved.command->command;
      const bool editors_own = resolved.command->command == "editor.action.findReferences";
      EXPECT_EQ(row->advertised, !editors_own) << resolved.command->command;
      if (!editors_own) ++runs;
    }
    EXPECT_GE(runs, 4u) << uri; // the script, the subs; the file's when it is a test
  }
}

} // namespace
} // namespace vandrel::lsp
