// The naming helpers of the delete warning, and the workspace handlers run
// on a server without an editor attached.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lsp/workspace/workspace_handlers.hpp"

namespace {

using vandrel::lsp::path_to_module_name;
using vandrel::lsp::short_uri;

TEST(DeleteWarningNames, ModuleNameFromTheFileLocation) {
  const std::pair<const char*, const char*> cases[] = {
      {"file:///w/lib/Foo/Bar.pm", "Foo::Bar"},
      {"file:///w/bin/script.pl", "script"},
      {"file:///w/t/test.t", "test.t"},
      {"file:///w/lib/x/lib/Inner/Mod.pm", "Inner::Mod"}, // the last "/lib/" counts
      {"untitled:Untitled-1", ""},
      {"relative/file://lib/A.pm", "A"},
  };
  for (const auto& [uri, name] : cases) EXPECT_EQ(path_to_module_name(uri), name) << uri;
}

TEST(DeleteWarningNames, ShortNameIsTheLastPathSegment) {
  const std::pair<const char*, const char*> cases[] = {
      {"file:///w/lib/Foo/Bar.pm", "Bar.pm"},
      {"file:///w/My%20File.pm", "My%20File.pm"}, // still percent-encoded
      {"file:///w/dir/", "file:///w/dir/"},       // no segment after the last "/"
      {"not a url", "not a url"},
      {"file://host/share/a.pl?x#y", "a.pl"},
  };
  for (const auto& [uri, name] : cases) EXPECT_EQ(short_uri(uri), name) << uri;
}

} // namespace
