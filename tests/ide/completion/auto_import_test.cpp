// Where an automatic `use` line goes and when none is needed.
#include "ide/completion/sources/packages/auto_import.hpp"

#include "ide/completion/sources.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vandrel::ide::completion {
namespace {

TEST(AutoImport, InsertionPoints) {
  struct Case {
    const char* text;
    std::size_t offset;
  };
  const Case cases[] = {
      {"use strict;\nuse warnings;\n\nrun_t", 26},
      {"#!/usr/bin/perl\nprint 1;\n", 16}, // never before the #! line
      {"print 1;\nuse Foo;\n", 0},
      {"package Foo;\nsub x {}\n", 13},
      {"use strict;", 11}, // no final line feed
      // A statement over several lines is passed whole.
      {"package Mojo::DOM;\nuse Mojo::Base -strict;\nuse overload\n  '@{}' => sub { 1 },\n  fallback => 1;\n\n# c\nuse "
       "Storable qw(dclone);\n\nsub all_text {}\n",
       125},
      // Code after the statement on its last line stays below the new line.
      {"use strict; my $x = 1;\n", 11},
      {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(auto_import_insertion_offset(c.text), c.offset);
  }
}

// Mojo/DOM.pm opens with a six-line `use overload`: the new line goes below
// the last `use` of the head, on line 16 (0-based).
TEST(AutoImport, MojoDomHeadGetsTheLineAfterItsLastUse) {
  std::ifstream in("/usr/share/perl5/Mojo/DOM.pm", std::ios::binary);
  if (!in) GTEST_SKIP() << "Mojolicious is not installed";
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  std::size_t line16 = 0;
  for (int line = 0; line < 16; ++line) line16 = text.find('\n', line16) + 1;
  EXPECT_EQ(auto_import_insertion_offset(text), line16);
}

TEST(AutoImport, EditIsSkippedWhenTheModuleIsLoaded) {
  const std::string text = "use strict;\nsub f {\n  require Foo::Util;\n}\n";
  EXPECT_EQ(build_auto_import_edit(text, "Foo::Util"), std::nullopt);
  EXPECT_EQ(build_auto_import_edit("use Foo::Util qw(run);\n", "Foo::Util"), std::nullopt);
  const auto edit = build_auto_import_edit("use Foo::Util::Extra;\n", "Foo::Util");
  ASSERT_TRUE(edit);
  EXPECT_EQ(*edit, (AdditionalEdit{22, 22, "use Foo::Util;\n"}));
  EXPECT_EQ(build_auto_import_edit("x", ""), std::nullopt);
}

// A line loads the module only when, trimmed of any Unicode white space, it
// starts with `use` or `require` and names exactly that module.
TEST(AutoImport, LoadedModulesAreReadFromWholeLines) {
  // Each text, and whether it loads Foo.
  const std::pair<const char*, bool> cases[] = {
      {"use Foo;\n", true},
      {"  \t use Foo qw(x);\n", true},
      {"use\tFoo;\n", true}, // a tab after the keyword
      {"require\tFoo;\n", true},
      {"sub f {\n\t\trequire Foo\n}\n", true},
      {"\xC2\xA0use Foo;\n", true},     // a no-break space before it
      {"\x0Buse Foo;\r\n", true},      // a vertical tab, CRLF line ends
      {"print 1;\r\nuse Foo;", true}, // the last line, no line end
      {"my $x = 1; use Foo;\n", false}, // not at the start of its line
      {"# use Foo;\n", false},
      {"user Foo;\nrequired Foo;\n", false},
      {"use Foo::Bar;\nuse Fool;\n", false},
      {"use\n", false},
      {"", false},
  };
  for (const auto& [text, loads] : cases) EXPECT_EQ(document_loads_module(text, "Foo"), loads) << text;
}

TEST(AutoImport, WorkspaceEditsSkipMainAndTheOwnPackage) {
  EXPECT_TRUE(workspace_auto_import_edits("", std::nullopt, "main").empty());
  EXPECT_TRUE(workspace_auto_import_edits("", "", "main").empty());
  EXPECT_TRUE(workspace_auto_import_edits("", "main", "Foo").empty());
  EXPECT_TRUE(workspace_auto_import_edits("", "Foo", "Foo").empty());
  EXPECT_EQ(workspace_auto_import_edits("", "Foo", "main").size(), 1u);
}

} // namespace
} // namespace vandrel::ide::completion
