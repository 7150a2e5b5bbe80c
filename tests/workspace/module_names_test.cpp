/*
 * Tables of inputs and expected results pin down how a document URI becomes a module name or a
 * short label, including what malformed input yields.
 */
#include "workspace/discovery/module_names.hpp"

#include <gtest/gtest.h>

namespace vandrel::workspace {
namespace {

TEST(ModuleNames, PathToModuleName) {
  const std::pair<const char*, const char*> cases[] = {
      {"file:///w/lib/Foo/Bar.pm", "Foo::Bar"},
      {"file:///w/bin/script.pl", "script"},
      {"file:///w/t/test.t", "test.t"},
      {"file:///w/lib/x/lib/Deep/Mod.pm", "Deep::Mod"}, // the last "/lib/" counts
      {"not a uri", ""},
      {"untitled:Untitled-1", ""},
      {"vscode-remote://file:///lib/A.pm", "A"},
      {"relative/file://lib/A.pm", "A"},
  };
  for (const auto& [uri, name] : cases) EXPECT_EQ(path_to_module_name(uri), name) << uri;
}

// Query and fragment are cut, so "a.pl?x#y" gives "a.pl"; input with no usable segment comes back
// whole, not empty.
TEST(ModuleNames, ShortUri) {
  const std::pair<const char*, const char*> cases[] = {
      {"file:///w/lib/Foo/Bar.pm", "Bar.pm"},
      {"file:///w/my%20file.pm", "my%20file.pm"}, // still percent-encoded
      {"file:///w/dir/", "file:///w/dir/"},       // no segment after the last "/"
      {"not a url", "not a url"},
      {"untitled:Untitled-1", "untitled:Untitled-1"},
      {"file://host/share/a.pl?x#y", "a.pl"},
  };
  for (const auto& [uri, name] : cases) EXPECT_EQ(short_uri(uri), name) << uri;
}

} // namespace
} // namespace vandrel::workspace
