#include "workspace/discovery/module_names.hpp"

#include <gtest/gtest.h>

namespace vandrel::workspace {
namespace {

TEST(ModuleNames, PathToModuleName) {
  const std::pair<const char*, const char*> cases[] = {
      {"file:///w/lib/Foo/Bar.pm", "Foo::Bar"},
      {"file:///w/bin/script.pl", "script"},
      {"file:///w/t/test.t", "test.t"},
      {"file:///w/lib/x/lib/Deep/Mod.pm", "Deep::Mod"},
      {"not a uri", ""},
      {"vscode-remote://file:///lib/A.pm", "A"},
  };
  for (const auto& [uri, name] : cases) EXPECT_EQ(path_to_module_name(uri), name) << uri;
}

TEST(ModuleNames, ShortUri) {
  EXPECT_EQ(short_uri("file:///w/lib/Foo/Bar.pm"), "Bar.pm");
  EXPECT_EQ(short_uri("file:///w/my%20file.pm"), "my%20file.pm");
  EXPECT_EQ(short_uri("file:///w/dir/"), "file:///w/dir/");
  EXPECT_EQ(short_uri("not a url"), "not a url");
  EXPECT_EQ(short_uri("untitled:Untitled-1"), "untitled:Untitled-1");
}

} // namespace
} // namespace vandrel::workspace
