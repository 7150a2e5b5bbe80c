// `use lib` / `no lib`: statement forms, FindBin-relative paths, the state
// in force at an offset and the cancelled directories.
#include "perl/modules/use_lib.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vandrel::perl {
namespace {
namespace fs = std::filesystem;
using List = std::vector<std::string>;

// Runs small Perl snippets through the `use lib` resolver and compares the directory lists it
// gives back. Most tests go through in_force, which fixes the workspace root at /w and by default
// passes no document directory and scans the whole text, with SIZE_MAX standing for the end of
// src. The later tests call the cancelled-path, extraction and path-conversion functions directly,
// so a break in one of those steps shows apart from the resolver. No state is shared, so the tests
// can run in any order.
List in_force(std::string_view src, std::optional<fs::path> doc_dir = std::nullopt, std::size_t offset = SIZE_MAX) {
  return resolve_use_lib_paths_from_source_at_offset(src, offset == SIZE_MAX ? src.size() : offset, "/w", doc_dir);
}

TEST(UseLib, StatementForms) {
  // Each row is a whole source text and the list in force at its end. Rows with an empty list are
  // statements that add nothing. The last row shows that naming a directory again moves it instead
  // of repeating it: lib, then b, then lib gives lib, b.
  const std::pair<std::string, List> cases[] = {
      {"use lib 'lib';", {"lib"}},
      {"use lib \"lib\";", {"lib"}},
      {"use lib qw(lib t/lib);", {"lib", "t/lib"}},
      {"use lib qw[a b] ;", {"a", "b"}},
      {"use lib qw{a}", {"a"}},
      {"use lib qw<a>;", {"a"}},
      {"use lib qw/a b/;", {"a", "b"}},
      {"use lib qw!a!;", {"a"}},
      {"use lib qw (a);", {"a"}},
      {"use lib qw(a b", {"a", "b"}}, // no closing delimiter: to the end
      {"use lib qw|a|;", {}},         // not a delimiter this reads
      {"use lib ('a', 'b');", {"a", "b"}},
      {"use lib 'a', \"b\";", {"a", "b"}},
      {"use  lib ('x')", {"x"}},
      {"use\tlib\n'x';", {"x"}},
      {"use lib(\"x\");", {"x"}},
      {"use lib '';", {""}},
      {"use lib 'a\\'b';", {"a\\'b"}}, // escapes stay unprocessed
      {"use lib 'lib', 'lib';", {"lib"}},
      {"use lib\n  # the tests\n  't/lib';", {"t/lib"}},
      {"use lib $dir;", {}},
      {"use lib Cwd::abs_path('x');", {}},
      {"use lib 'a', $dir, 'b';", {"a"}}, // a non-string item ends the list
      {"use lib 'unclosed;", {}},
      {"use lib;", {}},
      {"use lib", {}},
      {"use lib::relative 'lib';", {}},
      {"use libfoo 'lib';", {}},
      {"use strict; use lib 'a'; use warnings;", {"a"}},
      {"# use lib 'x';\nuse lib 'y';", {"y"}},
      {"my $s = 'use lib \"x\";';", {}},
      {"my $s = q{ ; use lib 'x'; };", {"x"}}, // only quote characters are tracked
      {"use lib 'lib';\nuse lib 'b';\nuse lib 'lib';", {"lib", "b"}},
  };
  // The source is streamed into the message because a failed EXPECT does not stop the loop and
  // does not say which row it was.
  for (const auto& [src, expected] : cases) EXPECT_EQ(in_force(src), expected) << src;
}

TEST(UseLib, LaterStatementsGoToTheFront) {
  // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
  // two macro arguments.
  EXPECT_EQ(in_force("use lib 'a';\nuse lib 'b';"), (List{"b", "a"}));
  // A statement goes to the front as one block with its own order kept, so a, b followed by c
  // gives c, a, b.
  EXPECT_EQ(in_force("use lib ('a', 'b');\nuse lib 'c';"), (List{"c", "a", "b"}));
}

TEST(UseLib, FindBinRelativePaths) {
  const fs::path bin = "/w/bin";
  // The marker stands for the document directory and the result is given relative to the root:
  // /w/bin/../lib becomes /w/lib, then lib. A path that ends outside /w is dropped from the list.
  const std::pair<std::string, List> with_doc[] = {
      {"use lib '$FindBin::Bin/../lib';", {"lib"}},
      {"use lib \"$FindBin::RealBin/../lib\";", {"lib"}},
      {"use lib '${FindBin::Bin}/../lib';", {"lib"}},
      {"use lib '${FindBin::RealBin}/../lib';", {"lib"}},
      {"use lib \"$Bin/../lib\";", {"lib"}},
      {"use lib \"$RealBin/lib\";", {"bin/lib"}},
      {"use lib \"${Bin}/../t/lib\";", {"t/lib"}},
      {"use lib \"${RealBin}\";", {"bin"}},
      {"use lib '$FindBin::Bin';", {"bin"}},
      {"use lib '$FindBin::Bin/./x/../y';", {"bin/y"}},
      {"use lib '$FindBin::Bin/..';", {"."}},
      {"use lib '$FindBin::Bin/../../elsewhere';", {}}, // leaves the workspace
      {"use lib '$FindBin::Bin/../../../../..';", {}},   // climbs above the root
      {"use lib '$FindBin::Bin//abs';", {}},             // an absolute component
      {"use lib '$Binder/lib';", {"$Binder/lib"}},      // not the $Bin form
      {"use lib '$FindBin::Bin' . '/../lib';", {"bin"}}, // concatenation ends the list
  };
  for (const auto& [src, expected] : with_doc) EXPECT_EQ(in_force(src, bin), expected) << src;

  // Without a document directory the start is the workspace root.
  EXPECT_EQ(in_force("use lib '$FindBin::Bin/../lib';"), List{});
  // Starting from /w, `/lib` stays inside the root, while `/../lib` in the line above climbs out
  // of it and gives nothing.
  EXPECT_EQ(in_force("use lib '$FindBin::Bin/lib';"), List{"lib"});
}

TEST(UseLib, AbsoluteAndRelativeDirectories) {
  EXPECT_EQ(in_force("use lib '/w/vendor/lib';"), List{"vendor/lib"});
  EXPECT_EQ(in_force("use lib '/w';"), List{"."});
  // The text begins with the root, but the `..` leads to /etc, so the path has to be resolved
  // before it is compared with /w.
  EXPECT_EQ(in_force("use lib '/w/../etc';"), List{});
  EXPECT_EQ(in_force("use lib '/opt/perl/lib';"), List{});
  EXPECT_EQ(in_force("use lib '/wx/lib';"), List{}); // a name prefix is not a directory prefix
  EXPECT_EQ(in_force("use lib '../shared';"), List{"../shared"}); // confinement comes later
}

TEST(UseLib, OffsetLimitsTheScan) {
  const std::string src = "use lib 'a';\nuse lib 'b';\n";
  EXPECT_EQ(in_force(src, std::nullopt, 0), List{});
  // The first statement takes bytes 0 to 11 and its line feed is byte 12, so 13 is where the
  // second statement starts and only a is in force.
  EXPECT_EQ(in_force(src, std::nullopt, 13), List{"a"});
  EXPECT_EQ(in_force(src, std::nullopt, src.size()), (List{"b", "a"}));
  EXPECT_EQ(in_force(src, std::nullopt, src.size() + 10), (List{"b", "a"})); // past the end: all

  // Inside a multi-byte character the whole text counts.
  const std::string utf = "use lib 'a'; my $x = '\xC3\xA9'; use lib 'b';";
  // \xA9 is the second byte of a two-byte character, so mid falls between character boundaries.
  const std::size_t mid = utf.find('\xA9');
  EXPECT_EQ(in_force(utf, std::nullopt, mid), (List{"b", "a"}));
  // One byte earlier is the lead byte, a valid boundary, so the offset counts again and the second
  // `use lib` lies beyond it.
  EXPECT_EQ(in_force(utf, std::nullopt, mid - 1), List{"a"});
}

TEST(UseLib, NoLibCancelsAndUseLibRestores) {
  const std::string src = "use lib 'lib';\nno lib 'lib';\nno lib 'other', 'lib';\nuse lib 'lib';\n";
  // Searching from 1 skips the identical statement at offset 0 and finds the last one, so after_no
  // lies just behind both `no lib` lines.
  const std::size_t after_no = src.find("use lib 'lib';\n", 1);
  EXPECT_EQ(in_force(src, std::nullopt, after_no), List{});
  // lib is cancelled by two statements but listed once.
  EXPECT_EQ(no_lib_cancelled_paths_at_offset(src, after_no, "/w", std::nullopt), (List{"lib", "other"}));
  EXPECT_EQ(in_force(src), List{"lib"});
  // The last `use lib` takes lib off the cancelled list, while other, never added back, stays on
  // it.
  EXPECT_EQ(no_lib_cancelled_paths_at_offset(src, src.size(), "/w", std::nullopt), List{"other"});
}

TEST(UseLib, ExtractedActions) {
  const auto actions = extract_use_lib_operations("use lib '$Bin/x', 'y';\nno lib qw(z);\nuse lib $x;\n");
  // The third statement has no string to read and yields no action. ASSERT stops the test here,
  // since the lines below index the vector.
  ASSERT_EQ(actions.size(), 2u);
  // The flag marks a path that began with a FindBin variable. The variable and its slash are cut
  // off, so `$Bin/x` is kept as x with true.
  EXPECT_EQ(actions[0], (UseLibAction{UseLibAction::Kind::Add, {{"x", true}, {"y", false}}}));
  EXPECT_EQ(actions[1], (UseLibAction{UseLibAction::Kind::Remove, {{"z", false}}}));
}

TEST(UseLib, PathToRelativeString) {
  EXPECT_EQ(path_to_relative_string("/w/a/b", "/w"), "a/b");
  EXPECT_EQ(path_to_relative_string("/w/", "/w"), ".");
  // /w/a/../b would resolve to a place inside /w, yet a path with `..` is refused here: this
  // function does not resolve it.
  EXPECT_EQ(path_to_relative_string("/w/a/../b", "/w"), std::nullopt);
  // A path that is already relative is not checked against the root; its backslashes become
  // slashes.
  EXPECT_EQ(path_to_relative_string("rel\\dir", "/w"), "rel/dir");
  EXPECT_EQ(path_to_relative_string("", "/w"), "");
  EXPECT_EQ(path_to_relative_string("/elsewhere", "/w"), std::nullopt);
}

TEST(UseLib, HostileTextNeverBreaksTheScan) {
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "use lib 'a" + std::to_string(i % 7) + "'; # x\n";
  // i % 7 yields seven different names, so 20000 statements must collapse to seven entries.
  EXPECT_EQ(in_force(big).size(), 7u);
  std::string binary;
  // 131 is odd, so each run of 256 steps produces every byte value once, in scattered order.
  for (int i = 0; i < 65536; ++i) binary += static_cast<char>(i * 131 % 256);
  (void)in_force(binary);
  (void)in_force("use lib '" + std::string(100000, '\\'));
  (void)in_force(std::string(100000, '"'));
  // The three scans before this have no expected list. Coming back from them is the whole check.
  SUCCEED();
}

} // namespace
} // namespace vandrel::perl
