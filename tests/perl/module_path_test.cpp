// Module name <-> relative path conversion and separator normalisation.
#include "perl/modules/module_path.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace vandrel::perl {
namespace {

// Plain text replacement: each separator of either style becomes a slash and ".pm" is appended, so
// "Foo::" turns into "Foo/" plus ".pm".
TEST(ModulePath, NameToPath) {
  const std::pair<std::string, std::string> cases[] = {
      {"Foo::Bar::Baz", "Foo/Bar/Baz.pm"},
      {"Foo'Bar::Baz", "Foo/Bar/Baz.pm"},
      {"Foo'Bar", "Foo/Bar.pm"},
      {"strict", "strict.pm"},
      {"Foo::", "Foo/.pm"}, // nothing is validated
      {"", ".pm"},
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(module_name_to_path(name), path) << name;
}

// Only a final ".pm" or ".pl" in lower case is removed. ".PM" and ".pmc" stay part of the name,
// and "pm" has no dot to match.
TEST(ModulePath, PathToName) {
  const std::pair<std::string, std::string> cases[] = {
      {"Foo/Bar.pm", "Foo::Bar"},
      {"Foo\\Bar.pm", "Foo::Bar"},
      {"Foo/Bar.PM", "Foo::Bar.PM"},
      {"script.pl", "script"},
      {"Foo/Bar.pmc", "Foo::Bar.pmc"},
      {"pm", "pm"},
      {".pm", ""},
      {"lib/Foo.pm", "lib::Foo"}, // no include root is stripped
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(module_path_to_name(path), name) << path;
}

TEST(ModulePath, NormalizeSeparatorCopiesOnlyWhenNeeded) {
  std::string storage;
  const std::string_view plain = "Foo::Bar";
  const auto same = normalize_package_separator(plain, storage);
  // Compares addresses, because the text would be equal even if a copy had been made.
  EXPECT_EQ(same.data(), plain.data()); // the input itself, no copy
  EXPECT_TRUE(storage.empty());

  EXPECT_EQ(normalize_package_separator("A'B'C", storage), "A::B::C");
  // The storage still holds the previous result here, and none of it may show up in the new one.
  EXPECT_EQ(normalize_package_separator("'", storage), "::");
}

} // namespace
} // namespace vandrel::perl
