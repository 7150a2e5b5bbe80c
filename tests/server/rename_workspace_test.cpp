// A sub's rename over an indexed workspace, through the core as an editor
// asks it: each row is the workspace before (file blocks, the cursor on the
// sub) and after the edits, every file written out. The texts after were
// checked with `perl -c -Ilib` and run to print what the texts before print.
#include "server/core.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/features/rename.hpp"
#include "support/core_fixture.hpp"

namespace vandrel::server {
namespace {

using test::CoreWorkspace;
using test::FileBlocks;

// The workspace after the answer's edits, as file blocks.
std::string renamed(const FileBlocks& blocks, const ide::rename::RenameOutcome& outcome, const CoreWorkspace& ws) {
  std::string out;
  for (const auto& f : blocks.files) {
    std::string text = f.text;
    for (const auto& file : outcome.files) {
      if (file.uri != ws.uri(f.path)) continue;
      for (auto it = file.edits.rbegin(); it != file.edits.rend(); ++it)
        text.replace(it->start, it->end - it->start, it->new_text);
    }
    out += "--- " + f.path + "\n" + text;
  }
  return out;
}

TEST(CoreRename, ASubsUsesAcrossTheWorkspaceAndNothingElse) {
  struct Row {
    const char* name;
    const char* before;
    const char* new_name;
    const char* after;
  };
  const std::vector<Row> rows = {
      // Exporter's lists and the importer's `use` list name the sub; the
      // importer's plain call is a use (perl -c: without the list renamed,
      // `"helper" is not exported by the Exp module`).
      {"export lists and an import list",
       "--- lib/Exp.pm\npackage Exp;\nuse Exporter 'import';\nour @EXPORT = qw(helper);\nour @EXPORT_OK = ('helper');\n"
       "our %EXPORT_TAGS = (all => [qw(helper other)]);\nsub hel<|>per { 1 }\nsub other { 2 }\n1;\n"
       "--- bin/use.pl\nuse lib 'lib';\nuse Exp qw(helper);\nprint helper(), \"\\n\";\n",
       "assist",
       "--- lib/Exp.pm\npackage Exp;\nuse Exporter 'import';\nour @EXPORT = qw(assist);\nour @EXPORT_OK = ('assist');\n"
       "our %EXPORT_TAGS = (all => [qw(assist other)]);\nsub assist { 1 }\nsub other { 2 }\n1;\n"
       "--- bin/use.pl\nuse lib 'lib';\nuse Exp qw(assist);\nprint assist(), \"\\n\";\n"},
      // A block package ends at its brace: the `bar()` after it is main's
      // (perl: Undefined subroutine &main::bar), left alone.
      {"a block package ends at its brace",
       "--- lib/Blk.pm\npackage Blk {\n  sub b<|>ar { 1 }\n  bar();\n}\nbar() if 0;\n1;\n",
       "baz",
       "--- lib/Blk.pm\npackage Blk {\n  sub baz { 1 }\n  baz();\n}\nbar() if 0;\n1;\n"},
      // A `package` line in POD or in a string changes no package.
      {"package lines in POD and a string count for nothing",
       "--- lib/Pod.pm\npackage Pod1;\nsub b<|>ar { 1 }\nmy $s = \"\npackage Other;\n\";\n\n=pod\n\npackage Other;\n\n"
       "=cut\n\nbar();\n1;\n",
       "baz",
       "--- lib/Pod.pm\npackage Pod1;\nsub baz { 1 }\nmy $s = \"\npackage Other;\n\";\n\n=pod\n\npackage Other;\n\n"
       "=cut\n\nbaz();\n1;\n"},
      // The variables of the sub's name are other things.
      {"the sigils' variables stay",
       "--- lib/Sig.pm\npackage Sig;\nour ($bar, @bar, %bar);\nsub b<|>ar { 1 }\nbar(); $Sig::bar = 1; @Sig::bar = (); "
       "%Sig::bar = ();\n1;\n--- bin/s.pl\nuse lib 'lib';\nuse Sig;\nSig::bar(); print $Sig::bar, @Sig::bar;\n",
       "qux",
       "--- lib/Sig.pm\npackage Sig;\nour ($bar, @bar, %bar);\nsub qux { 1 }\nqux(); $Sig::bar = 1; @Sig::bar = (); "
       "%Sig::bar = ();\n1;\n--- bin/s.pl\nuse lib 'lib';\nuse Sig;\nSig::qux(); print $Sig::bar, @Sig::bar;\n"},
      // A message names no sub; the call beside it is one.
      {"a die message is text",
       "--- lib/Msg.pm\npackage Msg;\nuse Carp;\nsub che<|>ck { 1 }\ncheck() or croak \"check() failed\";\n1;\n",
       "verify",
       "--- lib/Msg.pm\npackage Msg;\nuse Carp;\nsub verify { 1 }\nverify() or croak \"check() failed\";\n1;\n"},
  };
  for (const auto& row : rows) {
    const auto blocks = FileBlocks::parse(row.before);
    CoreWorkspace ws(blocks);
    const auto answer = ws.core().rename({ws.at_cursor(), row.new_name}, base::CancelToken::create());
    ASSERT_TRUE(answer && answer->has_value()) << row.name;
    const auto& o = answer->value().outcome;
    ASSERT_EQ(o.status, ide::rename::RenameStatus::Edits) << row.name << ": " << o.reason << " " << o.message;
    EXPECT_EQ(renamed(blocks, o, ws), row.after) << row.name;
  }
}

} // namespace
} // namespace vandrel::server
