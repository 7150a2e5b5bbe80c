#include "workspace/discovery/perl_script.hpp"

#include "base/file_read.hpp"
#include "temp_tree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace vandrel::workspace {
namespace {
namespace fs = std::filesystem;
using testing::TempTree;

// What perl makes of a file's start, from perlrun: a `#!` line naming perl
// is perl's; perl hands any other `#!` line to the program it names, so a
// shell preamble is Perl only when that line names perl too or when the
// re-run passes -x and a later `#!` line names perl ("No Perl script found
// in input" otherwise). Each Perl row was run with perl to confirm it.
TEST(PerlScriptHead, FirstLines) {
  struct Row {
    std::string head;
    bool perl;
  };
  const std::vector<Row> rows = {
      {"#!/usr/bin/perl -w\nuse strict;\n", true},
      {"#!/usr/bin/env perl\n", true},
      {"#!/usr/bin/env -S perl -w\n", true},
      {"#!/usr/bin/env -Sperl\n", true},
      {"#!/usr/bin/env -i PERL5LIB=lib perl\n", true},
      {"#!/usr/bin/env -u HOME perl\n", true},
      {"#! /usr/local/bin/perl5.36.0\n", true},
      {"#!/opt/bin/perl5 -T\n", true},
      {"#!perl\n", true},
      {"#!perl", true}, // no line end at all
      {"#!/usr/bin/perl\r\nprint 1;\r\n", true},
      {"\xEF\xBB\xBF#!/usr/bin/perl\n", true},
      {"#!C:\\Perl\\bin\\perl.exe\n", true},
      // Shell preambles perl keeps.
      {"#!/bin/sh\n#! -*- perl -*- -p\neval 'exec perl -x -wS $0 ${1+\"$@\"}'\n  if 0;\n", true},
      {"#!/bin/sh -- # -*- perl -*- -p\neval 'exec perl -wS $0 ${1+\"$@\"}'\n  if $running_under_some_shell;\n", true},
      {"#!/bin/sh\nexec perl -x \"$0\" \"$@\"\n#!perl\nprint 1;\n", true},
      {"#!/bin/bash\nexec /usr/bin/perl -wx -- \"${0}\"\n#!/usr/bin/perl\n", true},
      // Shell preambles perl hands back to the shell, or never reaches.
      {"#!/bin/sh\neval 'exec /usr/bin/perl -S $0 ${1+\"$@\"}'\n  if 0;\n", false},
      {"#!/bin/sh\n# -*- perl -*-\neval 'exec perl -w $0'\n", false},
      {"#!/bin/sh\nexec perl -x \"$0\" \"$@\"\nprint 1;\n", false},
      {"#!/bin/sh\n#!perl\ncd /srv/app\nexec perl ./real.pl \"$@\"\n", false},
      {"#!/bin/sh\n#!perl\nexec perl_wrapper -x $0\n", false},
      // Other programs.
      {"#!/usr/bin/python3\n", false},
      {"#!/usr/bin/env python3\n# perl\n", false},
      {"#!/bin/bash\necho perl\n", false},
      {"#!/usr/bin/perl6\n", false}, // Raku
      {"#!/usr/bin/perlish\n", false},
      {"#!/usr/bin/env\n", false},
      {"#!\n", false},
      {"", false},
      {"use strict;\nprint 1;\n", false},
      {" #!/usr/bin/perl\n", false}, // a comment, not a `#!` line
      {"# !/usr/bin/perl\n", false},
      {std::string("#!/usr/bin/perl\n\0\x01\x02", 19), false}, // binary
      {std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10), false},
  };
  for (const auto& row : rows) EXPECT_EQ(is_perl_script_head(row.head), row.perl) << row.head;
}

// Only names that leave the language open are read: a `.sh` file that
// starts with a perl line is still a shell file by its name (editors and
// every other tool take it so), and reading every `.py` or `.c` file of a
// checkout would cost a read per file for nothing.
TEST(PerlScriptHead, CandidatesByName) {
  for (const char* p : {"bin/tool", "script/myapp", "bin/my.app", "bin/tool-1.2", "bin/.hidden", "Rakefile.x"})
    EXPECT_TRUE(is_script_candidate_path(p)) << p;
  for (const char* p : {"bin/run.sh", "tool.py", "x.c", "Foo.xs", "s.i", "a.JSON", "bin/tool.bak", "README.md",
                        "lib/Foo.pm", "bin/tool.pl", "t/a.t", "bin/", "."})
    EXPECT_FALSE(is_script_candidate_path(p)) << p;
}

TEST(PerlScriptFile, ReadsOnlyRegularFilesWithinTheLimit) {
  TempTree t;
  const auto perl = t.write("bin/tool", "#!/usr/bin/perl\nprint 1;\n");
  EXPECT_TRUE(is_perl_script_file(perl));
  EXPECT_FALSE(is_perl_script_file(t.write("bin/empty", "")));
  EXPECT_FALSE(is_perl_script_file(t.write("bin/shell", "#!/bin/sh\necho hi\n")));
  // A link to a Perl script is not followed.
  fs::create_symlink(perl, t.root() / "bin/link");
  EXPECT_FALSE(is_perl_script_file(t.root() / "bin/link"));
  // A FIFO is neither opened for long nor read.
  ASSERT_EQ(::mkfifo((t.root() / "bin/fifo").c_str(), 0600), 0);
  EXPECT_FALSE(is_perl_script_file(t.root() / "bin/fifo"));
  EXPECT_FALSE(is_perl_script_file(t.root() / "bin"));
  EXPECT_FALSE(is_perl_script_file(t.root() / "bin/missing"));
  // Over the per-file limit, as the indexer would refuse to parse it.
  std::string big = "#!/usr/bin/perl\n";
  big.resize(base::kMaxReadFileBytes + 1, '#');
  EXPECT_FALSE(is_perl_script_file(t.write("bin/big", big)));
  big.resize(base::kMaxReadFileBytes);
  EXPECT_TRUE(is_perl_script_file(t.write("bin/big", big)));
}

TEST(PerlScriptFile, WatchedFilesStayInsideTheWorkspace) {
  TempTree outside;
  outside.write("bin/elsewhere", "#!/usr/bin/perl\n");
  TempTree t;
  const std::vector<fs::path> roots = {t.root()};
  EXPECT_TRUE(is_workspace_perl_script(t.write("bin/tool", "#!/usr/bin/perl\n"), roots));
  EXPECT_FALSE(is_workspace_perl_script(t.write("bin/tool.sh", "#!/usr/bin/perl\n"), roots));
  EXPECT_FALSE(is_workspace_perl_script(t.write("node_modules/x/bin/cli", "#!/usr/bin/perl\n"), roots));
  EXPECT_FALSE(is_workspace_perl_script(outside.root() / "bin/elsewhere", roots));
  // A folder of the workspace that is a link to one outside it.
  fs::create_symlink(outside.root() / "bin", t.root() / "ext");
  EXPECT_FALSE(is_workspace_perl_script(t.root() / "ext/elsewhere", roots));
  // A link inside the workspace to a folder inside it is fine; a script
  // named like a skipped directory is a script.
  fs::create_symlink(t.root() / "bin", t.root() / "tools");
  EXPECT_TRUE(is_workspace_perl_script(t.root() / "tools/tool", roots));
  EXPECT_TRUE(is_workspace_perl_script(t.write("bin/target", "#!/usr/bin/env perl\n"), roots));
  EXPECT_FALSE(is_workspace_perl_script(t.root() / "bin/tool", {}));
}

} // namespace
} // namespace vandrel::workspace
