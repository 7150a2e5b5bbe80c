// Subs a module's compiled code calls by name: the loader calls read from
// a module's text, and the shared objects and C sources looked in, on small
// fixture trees (a fake object holding names between NULs) and on the
// installed Encode, whose Encode.so calls `Encode::define_encoding`.
#include "ide/rename/compiled_callers.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace vandrel::ide::rename {
namespace {

using namespace std::string_view_literals;

TEST(CompiledCallers, LoaderCallsNameTheModuleAndTheCallingPackage) {
  struct Row {
    const char* text;
    std::vector<std::pair<std::string, std::string>> loads; // (module, caller)
  };
  const std::vector<Row> rows = {
      {"package Foo::Bar;\nrequire XSLoader;\nXSLoader::load('Foo::Bar', $VERSION);\n", {{"Foo::Bar", "Foo::Bar"}}},
      {"package Encode;\nXSLoader::load(__PACKAGE__, $XS_VERSION);\n", {{"Encode", "Encode"}}},
      {"package Foo;\nXSLoader::load();\n", {{"Foo", "Foo"}}},
      {"package Foo;\nXSLoader::load;\n", {{"Foo", "Foo"}}},
      {"package Foo;\nour @ISA = ('DynaLoader');\nbootstrap Foo $VERSION;\n", {{"Foo", "Foo"}}},
      {"package Foo;\n__PACKAGE__->bootstrap($VERSION);\n", {{"Foo", "Foo"}}},
      {"package Foo;\nDynaLoader::bootstrap('Foo::XS');\n", {{"Foo::XS", "Foo"}}},
      {"package A;\n1;\npackage B;\nXSLoader::load('Other');\n", {{"Other", "B"}}},
      {"package Foo;\nsub bootstrapped { 1 }\nmy $x = $o->my_bootstrap;\n", {}},
  };
  for (const auto& row : rows) {
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& l : compiled_loads(row.text)) got.emplace_back(l.module, l.caller);
    EXPECT_EQ(got, row.loads) << row.text;
  }
}

TEST(CompiledCallers, AnObjectOrSourceNamingTheSubInsideTheRoots) {
  test_support::TempDir dir("vandrel-compiled");
  const std::string module = "package Foo::Bar;\nrequire XSLoader;\nXSLoader::load('Foo::Bar', $VERSION);\n1;\n";
  const auto pm = dir.write("lib/Foo/Bar.pm", module);
  // Names as a linker lays them out: each ended by NUL; `other` stands only
  // in longer words, `tail` only as the end of a longer name merged in.
  dir.write("lib/auto/Foo/Bar/Bar.so",
            "\x7f" "ELF\x02\x01\0\0Foo::Bar::cb\0Foo::Bar::otherwise\0NotFoo::Bar::other\0X::Foo::Bar::tail\0"sv);
  // A distribution's C source calling back by a quoted name.
  const auto dist = dir.write("Baz/lib/Baz.pm", "package Baz;\nour @ISA = ('DynaLoader');\nbootstrap Baz;\n1;\n");
  dir.write("Baz/Baz.xs", "void f() { call_pv(\"Baz::hook\", G_DISCARD); /* Baz::comment */ }\n");
  // A workspace copy of a module whose object perl finds on its search path.
  const auto copy = dir.write("ws/lib/Foo/Bar.pm", module);
  const auto installed = dir.path() / "lib";

  struct Row {
    const char* name;
    std::filesystem::path module_path;
    const char* package;
    const char* sub;
    std::vector<std::filesystem::path> roots;
    std::optional<std::filesystem::path> found;
  };
  const auto so = installed / "auto/Foo/Bar/Bar.so";
  const std::vector<Row> rows = {
      {"the name between NULs", pm, "Foo::Bar", "cb", {installed}, so},
      {"a name only inside longer words", pm, "Foo::Bar", "other", {installed}, std::nullopt},
      {"a name merged into a longer one's tail", pm, "Foo::Bar", "tail", {installed}, so},
      {"the object outside the roots", pm, "Foo::Bar", "cb", {dir.path() / "ws"}, std::nullopt},
      {"the object on the search path of a workspace copy", copy, "Foo::Bar", "cb", {dir.path() / "ws", installed}, so},
      {"a quoted name in the distribution's source", dist, "Baz", "hook", {dir.path() / "Baz"},
       dir.path() / "Baz/Baz.xs"},
      {"a name in a comment of the source", dist, "Baz", "comment", {dir.path() / "Baz"}, std::nullopt},
  };
  for (const auto& row : rows) {
    const auto text = row.module_path == dist ? std::string("package Baz;\nbootstrap Baz;\n1;\n") : module;
    const auto got =
        compiled_code_naming(row.module_path, text, row.package, row.sub, base::PathRoots(row.roots));
    EXPECT_EQ(got, row.found) << row.name;
  }
  // A module that loads nothing compiled reads nothing.
  EXPECT_EQ(compiled_code_naming(pm, "package Foo::Bar;\nsub cb { 1 }\n1;\n", "Foo::Bar", "cb",
                                 base::PathRoots(std::vector{installed})),
            std::nullopt);
}

TEST(CompiledCallers, TheInstalledEncodeCallsDefineEncodingByName) {
  std::optional<std::filesystem::path> pm;
  std::error_code ec;
  for (const auto& base : {"/usr/lib/x86_64-linux-gnu/perl", "/usr/lib/perl"})
    for (const auto& entry : std::filesystem::directory_iterator(base, ec))
      if (std::filesystem::is_regular_file(entry.path() / "Encode.pm", ec) &&
          std::filesystem::is_regular_file(entry.path() / "auto/Encode/Encode.so", ec))
        pm = entry.path() / "Encode.pm";
  if (!pm) GTEST_SKIP() << "no installed Encode with its shared object";
  const auto text = base::read_regular_file(*pm);
  ASSERT_TRUE(text);
  const base::PathRoots roots(std::vector{pm->parent_path()});
  const auto found = compiled_code_naming(*pm, *text, "Encode", "define_encoding", roots);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->filename(), "Encode.so");
  // A Perl sub C never calls.
  EXPECT_EQ(compiled_code_naming(*pm, *text, "Encode", "encodings", roots), std::nullopt);
}

} // namespace
} // namespace vandrel::ide::rename
